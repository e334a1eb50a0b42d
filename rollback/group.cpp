// The Start Menu group folder; see rollback/group.h.
#include "rollback/group.h"

#include "base/change_count.h"
#include "base/text_util.h"

uint16_t CommonProgramsAvailable;  // RecordCommonProgramsAvailable
static IMalloc* TaskAllocator;  // null until ObtainTaskAllocator

namespace {

constexpr unsigned LONGEST_PATH = PATH_CAPACITY - 1;  // characters
constexpr char SHORTCUT_PATTERN[] = "\\*.LNK";
}  // namespace

// Frees an item list that the shell returned.
void FreeItemList(LPITEMIDLIST list) {
  if (ObtainTaskAllocator()) TaskAllocator->Free(list);
}

IMalloc* ShellTaskAllocator() { return ObtainTaskAllocator() ? TaskAllocator : nullptr; }

bool ObtainTaskAllocator() {
  // A failed attempt leaves the pointer null, so the next call tries again; once obtained, the
  // same allocator serves every later call.
  if (TaskAllocator != nullptr) return true;
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  TaskAllocator = allocator;
  return true;
}

void RecordCommonProgramsAvailable(uint16_t available) { CommonProgramsAvailable = available; }

uint16_t ProgramsFolderPath(uint16_t allUsers, char* buffer) {
  buffer[0] = 0;
  LPITEMIDLIST list = nullptr;
  int folder = allUsers != 0 ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list)) || list == nullptr) return 0;
  if (!SHGetPathFromIDListA(list, buffer)) buffer[0] = 0;
  FreeItemList(list);
  uint16_t length = BoundedLength(PATH_CAPACITY, buffer, 0);
  if (length > LONGEST_PATH) {  // unterminated: nothing usable
    buffer[0] = 0;
    length = 0;
  }
  return length;
}

bool GroupNameUsableInCodePage(UINT codePage, const char* group) {
  // One walk over the name, one folder name at a time: `start` is where the current
  // one began.
  const char* start = group;
  bool onlyDotsAndSpaces = true;
  for (const char* p = group;; p = CharNextExA(WORD(codePage), p, 0)) {
    char c = *p;
    if (c == 0 || c == '\\') {
      if (p == group && c == 0) return true;  // no group
      if (p == start) return false;           // leading, doubled or trailing backslash
      if (onlyDotsAndSpaces) return false;  // ".", "..", and what the platform makes of "..."
      if (c == 0) return true;
      start = CharNextExA(WORD(codePage), p, 0);
      onlyDotsAndSpaces = true;
      continue;
    }
    if (uint8_t(c) < 32 || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|') {
      return false;
    }
    if (c != '.' && c != ' ') onlyDotsAndSpaces = false;
  }
}

bool GroupNameUsable(const char* group) { return GroupNameUsableInCodePage(CP_ACP, group); }

uint16_t GroupFolderPath(const char* programs, uint16_t programsLength, const char* group, char* buffer) {
  buffer[0] = 0;
  if (programsLength == 0 || !GroupNameUsable(group)) return 0;
  uint32_t length = uint32_t(programsLength) + 1 + TextLength(group);
  if (length > LONGEST_PATH) return 0;
  CopyBytes(programsLength, programs, buffer);
  buffer[programsLength] = '\\';
  buffer[programsLength + 1] = 0;
  AppendText(buffer, group);
  return uint16_t(length);
}

uint16_t ScopeGroupFolderPath(uint16_t allUsers, const char* group, char* buffer) {
  char programs[PATH_CAPACITY];
  uint16_t length = ProgramsFolderPath(allUsers, programs);
  return GroupFolderPath(programs, length, group, buffer);
}

bool CreateGroupFolder(const char* folder) {
  if (folder[0] == 0) return false;
  CountChange("create folder", folder);
  return CreateDirectoryA(folder, nullptr) != FALSE;
}

void RemoveGroupFolder(const char* folder) {
  if (folder[0] == 0) return;
  CountChange("remove folder", folder);
  RemoveDirectoryA(folder);
}

HANDLE FindGroupShortcuts(const char* folder, ShortcutSearch* search) {
  EndGroupShortcutSearch(search);
  // The pattern must fit with the folder in 259 characters; a folder that long could
  // not hold a shortcut anyway.
  uint16_t length = TextLength(folder);
  if (length == 0 || length + TextLength(SHORTCUT_PATTERN) > LONGEST_PATH) return search->handle;
  char pattern[PATH_CAPACITY];
  CopyBytes(length + 1u, folder, pattern);
  AppendText(pattern, SHORTCUT_PATTERN);
  search->handle = FindFirstFileA(pattern, &search->record);
  return search->handle;
}

bool NextGroupShortcut(ShortcutSearch* search) {
  if (search->handle == INVALID_HANDLE_VALUE) return false;
  // The end of the search does not close the handle; the caller still has to call
  // EndGroupShortcutSearch.
  return FindNextFileA(search->handle, &search->record) != FALSE;
}

void EndGroupShortcutSearch(ShortcutSearch* search) {
  if (search->handle == INVALID_HANDLE_VALUE) return;
  FindClose(search->handle);
  // The reset makes a second call do nothing and lets the structure be used for a new search.
  search->handle = INVALID_HANDLE_VALUE;
}
