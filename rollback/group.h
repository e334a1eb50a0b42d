// The Start Menu side of an installation: the Programs folder of the current user or
// of all users, the group folder path, its creation, search and removal, and the
// shell's task allocator. The group list of field 999 and the Browse button's folder
// picker are the dialog's (ui/group_list.h). A group folder is a path without a
// trailing backslash that the caller holds and passes; the empty text means that no
// folder is set.
//
//   Programs folder             <Programs>                  (ProgramsFolderPath)
//   group folder                <Programs>\<group>          (GroupFolderPath)
//                               or a Startup folder         (the uninstall's look-ups)
//   shortcut of a row           <group folder>\<name>.lnk   (install/shortcuts.h)
#pragma once
#include <windows.h>
#include <shlobj.h>
#include <cstdint>

#include "base/file_util.h"
#include "base/text_util.h"

// 1 when both the current user's and the all-users Programs folders were found while
// the main dialog initialised (FillStartMenuList's answer, which the dialog records with
// RecordCommonProgramsAvailable), else 0; the install sequence takes it as the scope.
extern uint16_t CommonProgramsAvailable;
void RecordCommonProgramsAvailable(uint16_t available);

// A shortcut search of the group folder, owned by its caller: its handle
// (INVALID_HANDLE_VALUE when no search is open) and the record it fills with the
// shortcut found.
struct ShortcutSearch {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA record;
};

// Frees an item list that the shell returned (through the task allocator).
void FreeItemList(LPITEMIDLIST list);
// The task allocator (ObtainTaskAllocator), or null when there is none.
IMalloc* ShellTaskAllocator();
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

// Writes into buffer (PATH_CAPACITY bytes) the group folder path: the Programs folder
// given, a backslash and the group name. Its length, or 0 (buffer empty) when
// programsLength is 0, the group name is not usable (GroupNameUsable) or the path
// would not fit in 259 characters.
uint16_t GroupFolderPath(const char* programs, uint16_t programsLength, const char* group, char* buffer);
// GroupFolderPath from the Programs folder of the scope (allUsers non-zero: all users).
uint16_t ScopeGroupFolderPath(uint16_t allUsers, const char* group, char* buffer);

// CreateDirectoryA of the group folder (one level; the Programs folder exists); true
// when this call created the folder, false also when no folder is set.
bool CreateGroupFolder(const char* folder);
// RemoveDirectoryA of the group folder: the folder goes only when it is empty.
void RemoveGroupFolder(const char* folder);

// Starts the search of the group folder for "*.LNK", filling search->record; the search
// handle, or INVALID_HANDLE_VALUE when nothing was found or no search was made (no
// folder set, or a folder too long for the pattern to fit in 259 characters). A search
// still open in *search is closed first.
HANDLE FindGroupShortcuts(const char* folder, ShortcutSearch* search);
// The next shortcut of the search into search->record; false when there is none.
bool NextGroupShortcut(ShortcutSearch* search);
// Closes the search if one is open.
void EndGroupShortcutSearch(ShortcutSearch* search);
