// The Start Menu side of an installation and the folder picker of the main dialog:
// the Programs folder of the current user or of all users, the group list of field
// 999, the group folder path in ShortcutFolder, its creation, search and removal, and
// the Browse button's folder picker.
//
//   Programs folder             <Programs>                  (ProgramsFolderPath)
//   ShortcutFolder              <Programs>\<group>          (BuildGroupPath)
//                               or a Startup folder         (the uninstall's look-ups)
//   shortcut of a row           ShortcutFolder\<name>.lnk   (install/shortcuts.h)
#pragma once
#include <windows.h>
#include <shlobj.h>
#include <cstdint>

#include "base/file_util.h"
#include "base/text_util.h"

// The folder that the shortcut operations work in, without a trailing backslash; the
// empty text means that no folder is set. Its writers are the functions below: a path
// that does not fit leaves it empty, never the folder set before.
extern char ShortcutFolder[PATH_CAPACITY];
// The length of ShortcutFolder (0: no folder set).
inline uint16_t ShortcutFolderLength() { return TextLength(ShortcutFolder); }

// 1 when both the current user's and the all-users Programs folders were found while
// the main dialog initialised, else 0; the install sequence takes it as the scope.
extern uint16_t CommonProgramsAvailable;

// A shortcut search of the group folder, owned by its caller: its handle
// (INVALID_HANDLE_VALUE when no search is open) and the record it fills with the
// shortcut found.
struct ShortcutSearch {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA record;
};

// Obtains the shell's task allocator once (SHGetMalloc), which frees the item lists the
// shell returns and provides the folder picker's path buffer; true when it is there.
bool ObtainTaskAllocator();

// Locates CSIDL_COMMON_PROGRAMS (allUsers non-zero) or CSIDL_PROGRAMS into buffer
// (PATH_CAPACITY bytes); the length found, 0 (buffer empty) on failure.
uint16_t ProgramsFolderPath(uint16_t allUsers, char* buffer);
// True when the group name names a folder inside the Programs folder, or is empty (no
// group): folder names separated by single backslashes, none of them made of full
// stops and spaces only (".", ".."), no leading backslash, no drive, and none of the characters
// / : * ? " < > | or a control character. Characters are stepped in the code page.
bool GroupNameUsable(const char* group);
bool GroupNameUsableInCodePage(UINT codePage, const char* group);

// Writes into buffer (PATH_CAPACITY bytes) the group folder path that BuildGroupPath
// would build from the Programs folder given and the group name; its length, or 0
// (buffer empty) when programsLength is 0, the group name is not usable
// (GroupNameUsable) or the path would not fit in 259 characters.
uint16_t GroupFolderPath(const char* programs, uint16_t programsLength, const char* group, char* buffer);

// Adds the names of the sub-folders of the Programs folder given to the combo box,
// each cut to at most 64 bytes at a character boundary. Nothing when programsLength
// is 0 or longer than 257.
void FillGroupList(HWND combo, const char* programs, uint16_t programsLength);

// Bytes of a sub-folder name as the group list shows it: up to the end of the last
// whole character that ends within 64 bytes, characters stepped in the code page
// (CP_ACP for the list itself), so a double-byte character is never split.
uint32_t GroupNameLength(UINT codePage, const char* name);

// The facts the Start Menu list is filled from; the product locates the real folders
// (ProductStartMenuFacts), tests may give a machine without one of them.
struct StartMenuFacts {
  uint16_t (*locatePrograms)(uint16_t allUsers, char* buffer);  // ProgramsFolderPath's contract
};
StartMenuFacts ProductStartMenuFacts();

// While the main dialog initialises: fills the combo box with the sub-folders of the
// current user's and then the all-users Programs folder and sets
// CommonProgramsAvailable to 1 when both were found, else 0.
void FillStartMenuList(HWND combo);
void FillStartMenuListWith(HWND combo, const StartMenuFacts& facts);

// ShortcutFolder := the Programs folder given, a backslash and the group name; length 0
// when programsLength is 0 or the path would not fit in 259 characters.
void BuildGroupPath(const char* programs, uint16_t programsLength, const char* group);
// BuildGroupPath from the Programs folder of the scope (allUsers non-zero: all users).
void BuildScopeGroupPath(uint16_t allUsers, const char* group);
// Puts path into ShortcutFolder with its length; true when it fits in 259 characters,
// else ShortcutFolder is left empty (length 0).
bool SetShortcutFolder(const char* path);

// CreateDirectoryA of ShortcutFolder (one level; the Programs folder exists); true
// when this call created the folder.
bool CreateGroupFolder();
// RemoveDirectoryA of ShortcutFolder: the folder goes only when it is empty.
void RemoveGroupFolder();

// Starts the search of ShortcutFolder for "*.LNK", filling search->record; the search
// handle, or INVALID_HANDLE_VALUE when nothing was found or no search was made (no
// folder set, or a folder too long for the pattern to fit in 259 characters). A search
// still open in *search is closed first.
HANDLE FindGroupShortcuts(ShortcutSearch* search);
// The next shortcut of the search into search->record; false when there is none.
bool NextGroupShortcut(ShortcutSearch* search);
// Closes the search if one is open.
void EndGroupShortcutSearch(ShortcutSearch* search);

// The folder picker (SHBrowseForFolderA, owned by owner) opened on the text
// in folder; when the user chooses a file-system folder whose path is shorter than
// capacity, copies it into folder and returns true. False, folder unchanged, when the
// user cancelled, no path could be made or it does not fit. Needs COM initialised on
// the thread (the main dialog initialises OLE for its life).
bool BrowseForFolder(HWND owner, const char* title, char* folder, unsigned capacity);
