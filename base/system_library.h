// Loading system libraries: the program's search order and libraries loaded by the
// system directory's full path.
#pragma once
#include <windows.h>

// Keeps libraries that are loaded by bare name out of the folder the program was
// started from: the DLL search goes to the system directory where the platform
// supports it (SetDefaultDllDirectories, looked up at run time) and the current
// directory and the application folder's "DLL directory" slot are emptied.
void RestrictDllSearch();
// LoadLibraryA of the system directory's full path of `name`; null when the path does
// not fit or the library cannot be loaded. The caller frees it with FreeLibrary.
HMODULE LoadSystemLibrary(const char* name);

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
