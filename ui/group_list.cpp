// The group list and the folder picker; see ui/group_list.h.
#include "ui/group_list.h"

#include <shlobj.h>

#include "base/file_util.h"
#include "base/text_util.h"
#include "rollback/group.h"

namespace {

constexpr unsigned LONGEST_PATH = PATH_CAPACITY - 1;  // characters
constexpr unsigned GROUP_NAME_BYTES = 64;             // of a listed sub-folder name
constexpr UINT PICKER_FLAGS =
    BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;  // 0x53
static_assert(PICKER_FLAGS == 0x53, "the picker's flags");

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Selects the folder shown in the folder field as soon as the picker is up.
int CALLBACK PickerCallback(HWND picker, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

}  // namespace

uint32_t GroupNameLength(UINT codePage, const char* name) {
  const char* end = name;
  while (*end != 0) {
    const char* next = CharNextExA(WORD(codePage), end, 0);
    if (next == end || uint32_t(next - name) > GROUP_NAME_BYTES) break;
    end = next;
  }
  return uint32_t(end - name);
}

void FillGroupList(HWND combo, const char* programs, uint16_t programsLength) {
  // Without a Programs folder the pattern would search the current drive's root.
  if (programsLength == 0 || programsLength > LONGEST_PATH - 2) return;
  char pattern[PATH_CAPACITY];
  CopyBytes(programsLength, programs, pattern);
  pattern[programsLength] = 0;
  AppendText(pattern + programsLength, "\\*");
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsDotEntry(entry.cFileName)) continue;
    char name[GROUP_NAME_BYTES + 1];
    uint32_t length = GroupNameLength(CP_ACP, entry.cFileName);
    CopyBytes(length, entry.cFileName, name);
    name[length] = 0;
    SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(name));
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

StartMenuFacts ProductStartMenuFacts() {
  StartMenuFacts facts;
  facts.locatePrograms = ProgramsFolderPath;
  return facts;
}

uint16_t FillStartMenuList(HWND combo) { return FillStartMenuListWith(combo, ProductStartMenuFacts()); }

uint16_t FillStartMenuListWith(HWND combo, const StartMenuFacts& facts) {
  char programs[PATH_CAPACITY];
  uint16_t length = facts.locatePrograms(0, programs);
  if (length == 0) return 0;
  FillGroupList(combo, programs, length);
  length = facts.locatePrograms(1, programs);
  if (length == 0) return 0;
  FillGroupList(combo, programs, length);
  return 1;
}

bool BrowseForFolder(HWND owner, const char* title, char* folder, unsigned capacity) {
  IMalloc* allocator = ShellTaskAllocator();
  if (allocator == nullptr) return false;
  char* path = static_cast<char*>(allocator->Alloc(PATH_CAPACITY));
  if (path == nullptr) return false;
  BROWSEINFOA info;
  FillBytes(sizeof info, &info, 0);
  info.hwndOwner = owner;
  info.lpszTitle = title;
  info.ulFlags = PICKER_FLAGS;
  info.lpfn = PickerCallback;
  // The callback selects the folder text; passing it here keeps the picker free of
  // process-wide state.
  info.lParam = LPARAM(folder);
  bool chosen = false;
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list != nullptr) {
    if (SHGetPathFromIDListA(list, path)) {
      uint16_t length = BoundedLength(PATH_CAPACITY, path, 0);
      if (length < uint16_t(capacity) && length < PATH_CAPACITY) {
        CopyBytes(uint32_t(length) + 1, path, folder);
        chosen = true;
      }
    }
    FreeItemList(list);
  }
  allocator->Free(path);
  return chosen;
}
