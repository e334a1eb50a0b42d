#include "startup/launch.h"

#include <shellapi.h>

#include "startup/identity.h"

namespace {
constexpr DWORD READY_FOR_INPUT_TIMEOUT_MS = 60000;
}

bool ShellOpen(HWND owner, const char* file, const char* folder) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = "open";
  info.lpFile = file;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  if (info.hProcess != nullptr) {
    WaitForInputIdle(info.hProcess, READY_FOR_INPUT_TIMEOUT_MS);
    CloseHandle(info.hProcess);
  }
  return true;
}

DWORD LaunchPublication(HWND owner, const char* file, const char* folder) {
  if (!Identity.LaunchViaHelper) return ShellOpen(owner, file, folder) ? 1 : 0;
  // An elevated instance opens the publication through the helper's link, which does
  // not exist in this build yet: the open fails and the caller says so.
  return 0;
}
