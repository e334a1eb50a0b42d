// The installation folder: its normalised form, the default folder and the item paths
// inside it.
#pragma once
#include <windows.h>
#include <cstdint>

constexpr unsigned FOLDER_BUFFER = 260;  // bytes of each folder buffer (259 characters + 0)

// The folder as shown in field 1000 and stored in the settings: a full path without a
// trailing backslash (except a bare drive root), at most FolderCapacity - 1 characters
// in the field. The field's edit-field row reads into it.
extern char FolderText[FOLDER_BUFFER];
// The folder's full path with a trailing backslash, as of the last normalisation;
// ItemPath appends an item's name to it in place.
extern char FolderPath[FOLDER_BUFFER];
// Length of FolderPath's folder part, trailing backslash included.
extern uint16_t FolderPathLength;
// Length of the root prefix of FolderPath (drive, or \\server\share\) that installation
// never creates and uninstallation never removes.
extern unsigned RootLength;
// FolderText after the last normalisation that had to compute the default.
extern char DefaultFolder[FOLDER_BUFFER];

// The facts the normalisation reads. The product takes them from the system
// (ProductFolderFacts); tests give their own.
struct FolderFacts {
  unsigned versionMajor;   // low byte of GetVersion
  bool adminMember;        // the process is a member of the Administrators group
  unsigned folderCapacity; // FolderCapacity of start-up
  // The current user's application data folder and the Program Files folder; each
  // writes a terminated path into buffer (capacity bytes) and answers true, or empties
  // it and answers false.
  bool (*appDataFolder)(char* buffer, unsigned capacity);
  bool (*programFilesFolder)(char* buffer, unsigned capacity);
  // GetFullPathNameA's contract: the length written, or the size needed, or 0.
  DWORD (*fullPathName)(const char* text, DWORD size, char* buffer);
};

// The facts of this process: GetVersion, Identity.AdminMember, FolderCapacity,
// AppDataFolder, ProgramFilesFolder and GetFullPathNameA (current directory).
FolderFacts ProductFolderFacts();

// Normalises FolderText in place (trim, slashes, trailing backslash, default, full
// path, cut to FolderCapacity - 1) and sets FolderPath, FolderPathLength, RootLength
// and, when it computed the default, DefaultFolder. True when nothing had to be cut and
// FolderPathLength <= FolderCapacity.
bool NormaliseFolder();
bool NormaliseFolderWith(const FolderFacts& facts);
// NormaliseFolder, then shows FolderText in field 1000 and stops the prior-installation
// timer of the main dialog. Returns NormaliseFolder's validity.
bool RefreshFolder();
// NormaliseFolder, then shows FolderText in field 1000.
void ShowFolder();

// The current user's application data folder into buffer (capacity bytes): true when
// found and shorter than capacity; otherwise the buffer is empty and the answer false.
bool AppDataFolder(char* buffer, unsigned capacity);
// "ProgramFilesDir" of HKLM\Software\Microsoft\Windows\CurrentVersion (REG_SZ) into
// buffer: true when read; otherwise the buffer is empty and the answer false.
bool ProgramFilesFolder(char* buffer, unsigned capacity);

// Cuts FolderPath back to FolderPathLength and appends name: the item's full path,
// which stays in the FolderPath buffer until the next ItemPath. Returns FolderPath, or
// null (FolderPath left as the folder alone) when the name does not fit; FolderCapacity
// makes every name of the item table and the marker fit.
const char* ItemPath(const char* name);
