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

// Read from the import tables of Wine's 32-bit libraries (Wine 8); their other imports
// there are KERNEL32, USER32, GDI32, ADVAPI32, OLE32 and OLEAUT32 (known libraries),
// NTDLL (always loaded first) and Wine's own C runtime. WTSAPI32, SECUR32 and USERENV
// import nothing else there. IMM32 and USP10 are known libraries on later versions
// (Windows 7 lists both), not on 2000 and XP. Whatever a real version's libraries import
// beyond these is left to the altered search.
const LibraryImports LIBRARY_IMPORTS[] = {
    {"RICHED32.DLL", {"RICHED20.DLL", nullptr}},
    {"RICHED20.DLL", {"IMM32.DLL", "USP10.DLL"}},
};
const unsigned LIBRARY_IMPORT_COUNT = sizeof LIBRARY_IMPORTS / sizeof LIBRARY_IMPORTS[0];

namespace {

// How deep LIBRARY_IMPORTS may lead (RICHED32 -> RICHED20 -> IMM32 is 2), so that a
// cycle in the table cannot recurse without end.
constexpr int DEEPEST_IMPORT = 3;

HMODULE LoadFromSystemDirectory(const char* name, int depth);

// Loads the listed imports of `name` (their own first); returns how many it loaded into
// `loaded`, whose references the caller gives back once `name` holds its own.
unsigned LoadListedImports(const char* name, int depth, HMODULE (&loaded)[2]) {
  unsigned count = 0;
  if (depth >= DEEPEST_IMPORT) return 0;
  for (const LibraryImports& row : LIBRARY_IMPORTS) {
    if (lstrcmpiA(row.library, name) != 0) continue;
    for (const char* import : row.imports) {
      if (import == nullptr) continue;
      // A library this version lacks is not imported by its libraries either.
      HMODULE module = LoadFromSystemDirectory(import, depth + 1);
      if (module != nullptr) loaded[count++] = module;
    }
  }
  return count;
}

HMODULE LoadFromSystemDirectory(const char* name, int depth) {
  char path[PATH_CAPACITY];
  UINT length = GetSystemDirectoryA(path, PATH_CAPACITY);
  if (length == 0 || length >= PATH_CAPACITY) return nullptr;
  if (length + 1u + TextLength(name) >= PATH_CAPACITY) return nullptr;
  if (path[length - 1] != '\\') {
    path[length++] = '\\';
    path[length] = 0;
  }
  AppendText(path, name);
  HMODULE imports[2] = {nullptr, nullptr};
  unsigned count = LoadListedImports(name, depth, imports);
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // The library now holds its own references to what it imports.
  for (unsigned i = 0; i < count; ++i) FreeLibrary(imports[i]);
  return module;
}

}  // namespace

HMODULE LoadSystemLibrary(const char* name) { return LoadFromSystemDirectory(name, 0); }

unsigned WindowsMajorVersion() { return LOBYTE(LOWORD(GetVersion())); }
