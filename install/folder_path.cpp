#include "install/folder_path.h"

#include <shlobj.h>

#include "base/build_constants.h"
#include "base/change_count.h"
#include "base/text_util.h"
#include "base/process_values.h"
#include "base/registry_text.h"
#include "base/system_library.h"

InstallFolderValues InstallFolder;

namespace {

// The character before `end` (stepping with CharPrevA, so a trail byte is never taken
// for a character of its own); text itself when end is at the start.
const char* LastCharacter(const char* text, const char* end) {
  return end == text ? text : CharPrevA(text, end);
}

bool EndsWithBackslash(const char* text) {
  uint16_t length = TextLength(text);
  return length > 0 && *LastCharacter(text, text + length) == '\\';
}

bool IsDriveRoot(const char* text) {
  return TextLength(text) == 3 && IsCharAlphaA(text[0]) && text[1] == ':' && text[2] == '\\';
}

// Removes the spaces at the start and at the end of text, in place.
void TrimSpaces(char* text) {
  const char* start = text;
  while (*start == ' ') ++start;
  const char* end = start;  // one past the last character that is not a space
  for (const char* p = start; *p != 0; p = CharNextA(p)) {
    if (*p != ' ') end = CharNextA(p);
  }
  uint32_t kept = uint32_t(end - start);
  for (uint32_t i = 0; i < kept; ++i) text[i] = start[i];  // forwards: start >= text
  text[kept] = 0;
}

// Turns every "/" into "\", then removes one trailing backslash unless the text is
// "\", "\\" or a drive root.
void CleanSlashes(char* text) {
  for (char* p = text; *p != 0; p = CharNextA(p)) {
    if (*p == '/') *p = '\\';
  }
  uint16_t length = TextLength(text);
  if (length == 0) return;
  char* last = const_cast<char*>(LastCharacter(text, text + length));
  if (*last != '\\') return;
  bool keep = (length == 1) || (length == 2 && text[0] == '\\') || IsDriveRoot(text);
  if (!keep) *last = 0;
}

// The default folder: the fixed sub-path under the application data folder for a user
// who is not an administrator (Windows 2000 or later), else under Program Files; the
// sub-path alone (relative) when neither base is known or the result would not fit.
void PutDefaultFolder(const FolderFacts& facts) {
  char base[PATH_CAPACITY];
  base[0] = 0;
  if (facts.versionMajor >= 5 && !facts.adminMember) facts.appDataFolder(base, sizeof base);
  if (base[0] == 0) facts.programFilesFolder(base, sizeof base);
  InstallFolder.FolderText[0] = 0;
  uint32_t baseLength = TextLength(base);
  if (baseLength > 0 && baseLength + TextLength(DEFAULT_SUBPATH) + 1 < facts.folderCapacity) {
    AppendText(InstallFolder.FolderText, base);
    AppendText(InstallFolder.FolderText, "\\");
  }
  AppendText(InstallFolder.FolderText, DEFAULT_SUBPATH);
}

// Cuts text to at most `limit` bytes without splitting a double-byte character, then
// drops a backslash that the cut leaves at the end. True when anything was cut.
bool CutToLimit(char* text, uint32_t limit) {
  if (TextLength(text) <= limit) return false;
  const char* p = text;
  while (*p != 0) {
    const char* next = CharNextA(p);
    if (uint32_t(next - text) > limit) break;
    p = next;
  }
  char* end = text + (p - text);
  *end = 0;
  if (EndsWithBackslash(text)) *const_cast<char*>(LastCharacter(text, end)) = 0;
  return true;
}

// Length of the root prefix of path: a drive ("C:\") or a share ("\\server\share\").
unsigned MeasureRoot(const char* path) {
  int k = 0;
  const char* p = path;
  while (*p != 0) {
    if (p == path && p[1] == ':') {
      p += 2;
      continue;
    }
    if (*p == '\\') {
      if (p == path + 1 && path[0] == '\\') {
        k = 2;
      } else if (k > 0) {
        --k;
      }
    } else if (k == 0) {
      break;
    }
    p = CharNextA(p);
  }
  return unsigned(p - path);
}

DWORD SystemFullPathName(const char* text, DWORD size, char* buffer) {
  return GetFullPathNameA(text, size, buffer, nullptr);
}

}  // namespace

FolderFacts ProductFolderFacts() {
  FolderFacts facts;
  facts.versionMajor = WindowsMajorVersion();
  facts.adminMember = Process.Identity.AdminMember;
  facts.folderCapacity = Process.FolderCapacity;
  facts.appDataFolder = AppDataFolder;
  facts.programFilesFolder = ProgramFilesFolder;
  facts.fullPathName = SystemFullPathName;
  return facts;
}

bool NormaliseFolder() { return NormaliseFolderWith(ProductFolderFacts()); }

bool NormaliseFolderWith(const FolderFacts& facts) {
  TrimSpaces(InstallFolder.FolderText);
  if (InstallFolder.FolderText[0] != 0) CleanSlashes(InstallFolder.FolderText);
  if (InstallFolder.FolderText[0] == 0) {
    InstallFolder.DefaultFolder[0] = 0;
    PutDefaultFolder(facts);
  }

  bool valid = true;
  DWORD got = facts.fullPathName(InstallFolder.FolderText, PATH_CAPACITY, InstallFolder.FolderPath);
  if (got == 0 || got >= PATH_CAPACITY) {
    // Not expandable: keep the text as it stands.
    InstallFolder.FolderPath[0] = 0;
    AppendText(InstallFolder.FolderPath, InstallFolder.FolderText);
    valid = false;
  } else {
    uint32_t limit = facts.folderCapacity > 0 ? facts.folderCapacity - 1 : 0;
    if (CutToLimit(InstallFolder.FolderPath, limit)) valid = false;
  }

  InstallFolder.FolderText[0] = 0;
  AppendText(InstallFolder.FolderText, InstallFolder.FolderPath);
  if (InstallFolder.DefaultFolder[0] == 0) AppendText(InstallFolder.DefaultFolder, InstallFolder.FolderPath);

  uint16_t length = TextLength(InstallFolder.FolderPath);
  if (!EndsWithBackslash(InstallFolder.FolderPath)) {
    if (length + 1u < PATH_CAPACITY) {
      InstallFolder.FolderPath[length++] = '\\';
      InstallFolder.FolderPath[length] = 0;
    } else {
      valid = false;  // no room for the backslash: the folder cannot hold any item
    }
  }
  InstallFolder.FolderPathLength = length;
  InstallFolder.RootLength = MeasureRoot(InstallFolder.FolderPath);
  return valid && InstallFolder.FolderPathLength <= facts.folderCapacity;
}

void SetFolderText(const char* text, uint32_t length) {
  if (length >= PATH_CAPACITY) length = PATH_CAPACITY - 1;
  CopyBytes(length, text, InstallFolder.FolderText);
  InstallFolder.FolderText[length] = 0;
}

unsigned CreateFolderLevels() {
  unsigned firstCreated = InstallFolder.FolderPathLength;
  unsigned pos = InstallFolder.RootLength;
  while (pos < InstallFolder.FolderPathLength) {
    uint32_t b = FindChar(InstallFolder.FolderPathLength - pos, InstallFolder.FolderPath + pos, '\\');
    unsigned at = pos + b;
    if (at >= InstallFolder.FolderPathLength) break;
    InstallFolder.FolderPath[at] = 0;
    // A level that is a link: nothing is made through it (the caller refuses the folder).
    bool link = !NoLinkAtPath(InstallFolder.FolderPath);
    if (!link) {
      CountChange("create folder", InstallFolder.FolderPath);
      if (CreateDirectoryA(InstallFolder.FolderPath, nullptr) && firstCreated == InstallFolder.FolderPathLength) firstCreated = pos;
    }
    InstallFolder.FolderPath[at] = '\\';
    if (link) break;
    pos = at + 1;
  }
  return firstCreated;
}

bool FolderLevelsLinkFree() { return NoLinkInLevels(InstallFolder.FolderPath, InstallFolder.RootLength); }

bool AppDataFolder(char* buffer, unsigned capacity) {
  if (capacity > 0) buffer[0] = 0;
  char* path = static_cast<char*>(LocalAlloc(LMEM_FIXED, PATH_CAPACITY));
  if (path == nullptr) return false;
  bool found = false;
  LPITEMIDLIST list = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &list)) && list != nullptr) {
    if (SHGetPathFromIDListA(list, path) && TextLength(path) < capacity) {
      CopyBytes(uint32_t(TextLength(path)) + 1, path, buffer);
      found = true;
    }
    // The shell's task allocator owns item lists.
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
      allocator->Free(list);
      allocator->Release();
    }
  }
  LocalFree(path);
  return found;
}

bool ProgramFilesFolder(char* buffer, unsigned capacity) {
  if (capacity == 0) return false;
  buffer[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  bool read = QueryRegistryText(key, "ProgramFilesDir", buffer, capacity);
  RegCloseKey(key);
  if (!read) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool ItemPath(const char* name, char* path) {
  path[0] = 0;
  if (uint32_t(InstallFolder.FolderPathLength) + TextLength(name) >= PATH_CAPACITY) return false;
  CopyBytes(InstallFolder.FolderPathLength, InstallFolder.FolderPath, path);
  path[InstallFolder.FolderPathLength] = 0;
  AppendText(path, name);
  return true;
}

void RemoveFolderChain() { RemoveFolderLevels(InstallFolder.RootLength); }

void RemoveFolderLevels(uint32_t from) {
  uint32_t length = InstallFolder.FolderPathLength;
  uint32_t root = from;
  if (root >= length || length >= PATH_CAPACITY) return;
  // A copy of the folder part, cut level by level; FolderPath stays as it is.
  char level[PATH_CAPACITY];
  CopyBytes(length, InstallFolder.FolderPath, level);
  uint32_t cut = length - 1;
  for (;;) {
    level[cut] = 0;
    CountChange("remove folder", level);
    RemoveDirectoryA(level);  // goes only when empty
    uint32_t parent = FindLastChar(cut - root, level + root, '\\');
    if (parent >= cut - root) return;
    cut = root + parent;
  }
}
