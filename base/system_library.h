// Loading system libraries: the program's search order and libraries loaded by the
// system directory's full path.
#pragma once
#include <windows.h>

// Keeps libraries that are loaded by bare name out of the folder the program was
// started from: the DLL search goes to the system directory where the platform
// supports it (SetDefaultDllDirectories, looked up at run time) and the current
// directory and the application folder's "DLL directory" slot are emptied.
void RestrictDllSearch();
// Loads the library `name` from the system directory by its full path; null when the
// path does not fit or the library cannot be loaded. The caller frees it with
// FreeLibrary.
//
// A library loaded by path still has its own imports resolved by the loader's search,
// which starts in the folder the program was started from for every name outside the
// known-DLL list, on versions where the search cannot be restricted to the system
// directory (SetDefaultDllDirectories is missing on XP, and on Vista and 7 without the
// update that adds it; SetDllDirectory("") only removes the current folder). So the
// imports of `name` that LIBRARY_IMPORTS lists are loaded first, each the same way, and
// the loader finds them already loaded; and the library is loaded with the altered
// search (LOAD_WITH_ALTERED_SEARCH_PATH), which looks for whatever else it imports in
// its own folder, the system directory, instead of the program's folder.
HMODULE LoadSystemLibrary(const char* name);

// The imports that are not known libraries on every supported version, of a library
// that the program loads by path, and of those in turn (up to two names each).
struct LibraryImports {
  const char* library;     // compared without regard to case
  const char* imports[2];  // null when fewer
};
extern const LibraryImports LIBRARY_IMPORTS[];
extern const unsigned LIBRARY_IMPORT_COUNT;

// The function `name` of `library` as a `Function`; null when the library is null or
// does not export it. The one way the program reaches a function that older versions
// of the platform lack.
template <typename Function>
Function LookUpFunction(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The platform's major version: the low byte of GetVersion.
constexpr unsigned MAJOR_VERSION_WINDOWS_2000 = 5;  // Windows 2000 or later
constexpr unsigned MAJOR_VERSION_VISTA = 6;         // Windows Vista or later
unsigned WindowsMajorVersion();
