// Opening a file through the shell; see startup/shell_open.h.
#include "startup/shell_open.h"

#include <winnetwk.h>

#include "base/file_util.h"
#include "base/system_library.h"
#include "base/text_util.h"
#include "startup/identity.h"

const ShellCalls SystemShell = {ShellExecuteExA, SystemUniversalNameA};

namespace {
constexpr DWORD READY_FOR_INPUT_TIMEOUT_MS = 60000;
constexpr DWORD SHELL_EXECUTE_INFO_SIZE = 60;  // cbSize of the 32-bit structure
static_assert(sizeof(SHELLEXECUTEINFOA) == SHELL_EXECUTE_INFO_SIZE, "32-bit layout");
}

DWORD WINAPI SystemUniversalNameA(LPCSTR path, DWORD level, LPVOID buffer, LPDWORD size) {
  return CallNetworkProvider("WNetGetUniversalNameA", path, level, buffer, size);
}

void UniversalForm(const char* path, char* out, const ShellCalls& calls) {
  // AppendText adds to what is there, so the buffer must start empty; it also stays the result for
  // a path that is too long.
  out[0] = 0;
  if (path == nullptr || path[0] == 0) return;
  // The structure and the name it points to share this buffer: 4 bytes of pointer leave 260 for
  // the text with its terminator.
  alignas(UNIVERSAL_NAME_INFOA) BYTE universal[UNIVERSAL_NAME_BYTES];
  DWORD size = sizeof universal;
  const char* chosen = path;
  if (calls.getUniversalName(path, UNIVERSAL_NAME_INFO_LEVEL, universal, &size) == NO_ERROR) {
    const char* name = reinterpret_cast<UNIVERSAL_NAME_INFOA*>(universal)->lpUniversalName;
    if (name != nullptr) chosen = name;
  }
  // A name that does not fit gives the empty text, not a shortened path that could name another
  // file.
  if (TextLength(chosen) < PATH_CAPACITY) AppendText(out, chosen);
}

bool ShellOpen(HWND owner, const char* file, const char* folder, const ShellCalls& calls) {
  SHELLEXECUTEINFOA info;
  FillBytes(sizeof info, &info, 0);
  info.cbSize = SHELL_EXECUTE_INFO_SIZE;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = "open";
  info.lpFile = file;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  if (!calls.shellExecuteEx(&info)) return false;
  // The shell can succeed without a new process, for instance when a running program takes the
  // document; there is then nothing to wait for.
  if (info.hProcess != nullptr) {
    // The wait's result is ignored, so a program still busy after 60 s counts as opened.
    WaitForInputIdle(info.hProcess, READY_FOR_INPUT_TIMEOUT_MS);
    CloseHandle(info.hProcess);
  }
  return true;
}
