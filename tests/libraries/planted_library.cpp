// A library that a test plants beside a program under the name of a system library, to
// find out whether the program loads it. It exports nothing and does nothing but record
// that it was loaded: at process attach it appends its own path and a line feed to the
// file that the environment variable PLANTED_LIBRARY_LOG names, or, without that
// variable, creates "<its own path>.loaded".
//
// Built without the C runtime (its entry is DllMain; texts through KERNEL32's own
// functions), so that it imports KERNEL32 alone and loads in any process whatever the
// other libraries of its folder are.
#include <windows.h>

namespace {

constexpr DWORD PATH_ROOM = MAX_PATH + 8;

void RecordLoad(HINSTANCE self) {
  char own[PATH_ROOM];
  DWORD length = GetModuleFileNameA(self, own, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  own[length] = 0;
  char log[PATH_ROOM];
  DWORD logLength = GetEnvironmentVariableA("PLANTED_LIBRARY_LOG", log, MAX_PATH);
  if (logLength == 0 || logLength >= MAX_PATH) {
    // No log named: a marker beside the library itself.
    lstrcpyA(log, own);
    lstrcatA(log, ".loaded");
  }
  HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  lstrcatA(own, "\n");
  DWORD written = 0;
  WriteFile(file, own, DWORD(lstrlenA(own)), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) RecordLoad(self);
  return TRUE;
}
