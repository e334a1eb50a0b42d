// Process entry of the setup and of its uninstaller copy.
#include <windows.h>

#include "base/system_library.h"
#include "startup/startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything loads a library by bare name: never from the start folder.
  RestrictDllSearch();
  ExitProcess(UINT(RunStartup(GetModuleHandleA(nullptr))));
}
