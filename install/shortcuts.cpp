// Shortcut files through the shell's link object; see install/shortcuts.h.
#include "install/shortcuts.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/change_count.h"
#include "base/file_util.h"
#include "base/text_util.h"

namespace {

// Identifiers published by the platform, defined here so that no SDK's import library
// is needed for them.
const CLSID SHELL_LINK_CLASS = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID SHELL_LINK_A = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID SHELL_LINK_DATA_LIST = {0x45E2B4AE, 0xB1C3, 0x11D0, {0xB9, 0x2F, 0x00, 0xA0, 0xC9, 0x03, 0x12, 0xE1}};
const IID PERSIST_FILE = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr DWORD RUN_IN_SEPARATE = 0x400;  // SLDF_RUN_IN_SEPARATE
constexpr unsigned LONGEST_PATH = SHORTCUT_PATH_UNITS - 1;

bool PathFits(const char* folder, const char* name, const char* suffix) {
  uint32_t length = uint32_t(TextLength(folder)) + 1 + TextLength(name) + TextLength(suffix);
  return length <= LONGEST_PATH;
}

IShellLinkA* NewShellLink() {
  void* link = nullptr;
  if (FAILED(CoCreateInstance(SHELL_LINK_CLASS, nullptr, CLSCTX_INPROC_SERVER, SHELL_LINK_A, &link))) {
    return nullptr;
  }
  return static_cast<IShellLinkA*>(link);
}

// Adds the "run in separate memory space" flag to the flags the link already has. A
// link object without the data list, or a failing call, leaves the link as it is.
void AddRunInSeparateFlag(IShellLinkA* link) {
  void* data = nullptr;
  if (FAILED(link->QueryInterface(SHELL_LINK_DATA_LIST, &data)) || data == nullptr) return;
  IShellLinkDataList* list = static_cast<IShellLinkDataList*>(data);
  DWORD flags = 0;
  if (SUCCEEDED(list->GetFlags(&flags))) list->SetFlags(flags | RUN_IN_SEPARATE);
  list->Release();
}

// Saves the link to widePath; true when the save succeeded.
bool SaveLink(IShellLinkA* link, const WCHAR* widePath) {
  void* persist = nullptr;
  if (FAILED(link->QueryInterface(PERSIST_FILE, &persist)) || persist == nullptr) return false;
  IPersistFile* file = static_cast<IPersistFile*>(persist);
  bool saved = SUCCEEDED(file->Save(widePath, TRUE));
  file->Release();
  return saved;
}

// Loads widePath into the link and reads its stored target; true when both succeeded
// and a path came back.
bool LoadLinkTarget(IShellLinkA* link, const WCHAR* widePath, char* target, WIN32_FIND_DATAA* record) {
  void* persist = nullptr;
  if (FAILED(link->QueryInterface(PERSIST_FILE, &persist)) || persist == nullptr) return false;
  IPersistFile* file = static_cast<IPersistFile*>(persist);
  bool read = false;
  if (SUCCEEDED(file->Load(widePath, STGM_READ))) {
    // S_FALSE: the link holds no file-system path.
    read = link->GetPath(target, PATH_CAPACITY, record, 0) == S_OK;
  }
  file->Release();
  return read;
}

// folder, a backslash, name and suffix into path (PathFits said they fit).
void ComposeShortcutPath(const char* folder, const char* name, const char* suffix, char* path) {
  uint16_t length = TextLength(folder);
  CopyBytes(length, folder, path);
  path[length] = '\\';
  path[length + 1] = 0;
  AppendText(path, name);
  AppendText(path, suffix);
}

}  // namespace

bool BuildShortcutPath(const char* folder, const char* name, const char* suffix, WCHAR* widePath) {
  if (!PathFits(folder, name, suffix)) return false;
  char path[SHORTCUT_PATH_UNITS];
  ComposeShortcutPath(folder, name, suffix, path);
  int units = MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, SHORTCUT_PATH_UNITS);
  return units > 0;
}

bool CreateShortcut(const char* folder, const char* name, const char* target, int iconIndex) {
  WCHAR widePath[SHORTCUT_PATH_UNITS];
  if (!BuildShortcutPath(folder, name, SHORTCUT_SUFFIX_LNK, widePath)) return false;
  // The link object saves by path and would write through a link there.
  char path[SHORTCUT_PATH_UNITS];
  ComposeShortcutPath(folder, name, SHORTCUT_SUFFIX_LNK, path);
  if (!NoLinkAtPath(path)) return false;
  if (FAILED(CoInitialize(nullptr))) return false;
  bool saved = false;
  IShellLinkA* link = NewShellLink();
  if (link != nullptr) {
    if (SUCCEEDED(link->SetPath(target))) {
      AddRunInSeparateFlag(link);
      if (iconIndex != 0) link->SetIconLocation(target, iconIndex);
      CountChange("save shortcut", name);
      saved = SaveLink(link, widePath);
    }
    link->Release();
  }
  CoUninitialize();
  return saved;
}

bool ResolveShortcut(const char* folder, const char* linkFileName, char* target, WIN32_FIND_DATAA* record) {
  WCHAR widePath[SHORTCUT_PATH_UNITS];
  if (!BuildShortcutPath(folder, linkFileName, "", widePath)) return false;
  if (FAILED(CoInitialize(nullptr))) return false;
  bool read = false;
  IShellLinkA* link = NewShellLink();
  if (link != nullptr) {
    read = LoadLinkTarget(link, widePath, target, record);
    link->Release();
  }
  CoUninitialize();
  return read;
}

bool DeleteShortcut(const char* folder, const char* name) {
  if (!PathFits(folder, name, SHORTCUT_SUFFIX_LNK)) return false;
  char path[SHORTCUT_PATH_UNITS];
  ComposeShortcutPath(folder, name, SHORTCUT_SUFFIX_LNK, path);
  return DeleteWithRetry(path);
}
