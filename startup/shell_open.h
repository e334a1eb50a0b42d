// Opening a file through the shell, and the universal (UNC) form of a path: what the
// launch, the relaunch and the helper's side of the link ask of the shell.
#pragma once
#include <windows.h>
#include <shellapi.h>

// The shell and network calls of the launch and relaunch paths; tests pass their own to
// observe what is asked of the shell.
struct ShellCalls {
  BOOL(WINAPI* shellExecuteEx)(SHELLEXECUTEINFOA* info);
  DWORD(WINAPI* getUniversalName)(LPCSTR path, DWORD level, LPVOID buffer, LPDWORD size);
};
extern const ShellCalls SystemShell;  // ShellExecuteExA and SystemUniversalNameA

// WNetGetUniversalNameA of the network provider's library (NETWORK_PROVIDER_LIBRARY,
// startup/identity.h), looked up at run time; the library is freed again before it
// returns. ERROR_NOT_SUPPORTED when the library or the function is missing, so the path
// is taken as it is.
DWORD WINAPI SystemUniversalNameA(LPCSTR path, DWORD level, LPVOID buffer, LPDWORD size);

// Bytes of the buffer a universal name is asked into.
constexpr DWORD UNIVERSAL_NAME_BYTES = 264;

// `path` in its universal (UNC) form when it lies on a redirected network drive, else as
// it is, into `out` (PATH_CAPACITY bytes). An empty or null path gives the empty text.
void UniversalForm(const char* path, char* out, const ShellCalls& calls = SystemShell);

// Opens `file` through the shell ("open", SW_SHOWNORMAL) with `folder` as working folder
// and waits until the started program is ready for input, at most 60 s. False when the
// shell could not start it.
bool ShellOpen(HWND owner, const char* file, const char* folder, const ShellCalls& calls = SystemShell);
