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
