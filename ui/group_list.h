// The dialog's side of the Start Menu group and the folder: the group list of field
// 999, filled from the Programs folders, and the Browse button's folder picker.
#pragma once
#include <windows.h>
#include <cstdint>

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
// current user's and then the all-users Programs folder; 1 when both were found, else
// 0 (the dialog records it with RecordCommonProgramsAvailable, rollback/group.h).
uint16_t FillStartMenuList(HWND combo);
uint16_t FillStartMenuListWith(HWND combo, const StartMenuFacts& facts);

// The folder picker (SHBrowseForFolderA, owned by owner) opened on the text
// in folder; when the user chooses a file-system folder whose path is shorter than
// capacity, copies it into folder and returns true. False, folder unchanged, when the
// user cancelled, no path could be made or it does not fit. Needs COM initialised on
// the thread (the main dialog initialises OLE for its life).
bool BrowseForFolder(HWND owner, const char* title, char* folder, unsigned capacity);
