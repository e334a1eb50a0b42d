// Loading system libraries; see base/system_library.h.
#include "base/system_library.h"

#include "base/file_util.h"
#include "base/text_util.h"

void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
  auto setDefault = LookUpFunction<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories");
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto setDirectory = LookUpFunction<SetDllDirectoryFn>(kernel, "SetDllDirectoryA");
  if (setDirectory != nullptr) setDirectory("");
}

HMODULE LoadSystemLibrary(const char* name) {
  char path[PATH_CAPACITY];
  UINT length = GetSystemDirectoryA(path, PATH_CAPACITY);
  // A result above the capacity is the size needed, and the buffer then holds no usable path.
  if (length == 0 || length >= PATH_CAPACITY) return nullptr;
  // Room is kept for the backslash and the terminator: a directory of 19 characters allows a name
  // of at most 239.
  if (length + 1u + TextLength(name) >= PATH_CAPACITY) return nullptr;
  // A root directory already ends in a backslash; other paths come without one.
  if (path[length - 1] != '\\') {
    path[length++] = '\\';
    path[length] = 0;
  }
  AppendText(path, name);
  return LoadLibraryA(path);
}

unsigned WindowsMajorVersion() { return LOBYTE(LOWORD(GetVersion())); }
