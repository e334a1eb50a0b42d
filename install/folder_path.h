// The installation folder: its normalised form, the default folder and the item paths
// inside it. The folder field of the main dialog shows InstallFolder.FolderText
// (ui/folder.h).
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/file_util.h"

// The installation folder: the text of the field and what the last normalisation made
// of it. Its writers are this module's functions: SetFolderText (which the folder
// field's edit-field row calls with the field's text) and NormaliseFolder.
struct InstallFolderValues {
  // The folder as shown in field 1000 and stored in the settings: a full path without
  // a trailing backslash (except a bare drive root), at most Process.FolderCapacity - 1
  // characters in the field.
  char FolderText[PATH_CAPACITY];
  // The folder's full path with a trailing backslash, as of the last normalisation.
  char FolderPath[PATH_CAPACITY];
  // Length of FolderPath's folder part, trailing backslash included.
  uint16_t FolderPathLength;
  // Length of the root prefix of FolderPath (drive, or \\server\share\) that
  // installation never creates and uninstallation never removes.
  unsigned RootLength;
  // FolderText after the last normalisation that had to compute the default.
  char DefaultFolder[PATH_CAPACITY];
};
extern InstallFolderValues InstallFolder;
// FolderText := the first `length` bytes of `text` (at most PATH_CAPACITY - 1): the
// dialog's own folder, a reset, a recorded or a chosen folder.
void SetFolderText(const char* text, uint32_t length);

// The facts the normalisation reads. The product takes them from the system
// (ProductFolderFacts); tests give their own.
struct FolderFacts {
  unsigned versionMajor;   // low byte of GetVersion
  bool adminMember;        // the process is a member of the Administrators group
  unsigned folderCapacity; // Process.FolderCapacity of start-up
  // The current user's application data folder and the Program Files folder; each
  // writes a terminated path into buffer (capacity bytes) and answers true, or empties
  // it and answers false.
  bool (*appDataFolder)(char* buffer, unsigned capacity);
  bool (*programFilesFolder)(char* buffer, unsigned capacity);
  // GetFullPathNameA's contract: the length written, or the size needed, or 0.
  DWORD (*fullPathName)(const char* text, DWORD size, char* buffer);
};

// The facts of this process: GetVersion, Process.Identity.AdminMember, Process.FolderCapacity,
// AppDataFolder, ProgramFilesFolder and GetFullPathNameA (current directory).
FolderFacts ProductFolderFacts();

// Normalises FolderText in place (trim, slashes, trailing backslash, default, full
// path, cut to Process.FolderCapacity - 1) and sets FolderPath, FolderPathLength, RootLength
// and, when it computed the default, DefaultFolder. True when nothing had to be cut and
// FolderPathLength <= Process.FolderCapacity.
bool NormaliseFolder();
bool NormaliseFolderWith(const FolderFacts& facts);

// Creates every level of FolderPath below its root, the outermost first; levels that
// exist stay as they are, and a level that is a link ends the walk (nothing is made
// through it). Returns the offset in FolderPath where the first level that
// this call created begins (FolderPathLength when it created none); RemoveFolderLevels
// takes it back.
unsigned CreateFolderLevels();

// Removes the installation folder and then each parent level down to the first one
// below the root; a level that is not empty stays. The uninstall's walk: a later run
// cannot know which levels an installation created.
void RemoveFolderChain();
// The same down to the level that begins at offset `from` of FolderPath (RootLength
// for the whole chain; CreateFolderLevels' answer for the levels one call created);
// nothing when from is not below FolderPathLength.
void RemoveFolderLevels(uint32_t from);

// True when no level of FolderPath below its root is a link (a symbolic link, a
// junction, a mount point): the installation, the restore and the uninstall act in the
// folder only then.
bool FolderLevelsLinkFree();

// The current user's application data folder into buffer (capacity bytes): true when
// found and shorter than capacity; otherwise the buffer is empty and the answer false.
bool AppDataFolder(char* buffer, unsigned capacity);
// "ProgramFilesDir" of HKLM\Software\Microsoft\Windows\CurrentVersion (REG_SZ) into
// buffer: true when read; otherwise the buffer is empty and the answer false.
bool ProgramFilesFolder(char* buffer, unsigned capacity);

// Writes into path (PATH_CAPACITY bytes) the item's full path: FolderPath's folder part
// followed by name. False, with path empty, when it does not fit; Process.FolderCapacity makes
// every name of the item table and the marker fit.
bool ItemPath(const char* name, char* path);
