// A process that takes the link's pipe name before any setup runs, as a hostile local
// program would: it creates "\\.\pipe\Setup - Quillmark Atlas (2013)" (message mode,
// any number of instances), waits up to 60 s for one client, then waits for its first
// request until the client leaves (at most 60 s), tries to impersonate the client, and writes what it got into the report
// file C:\squatter-report.txt (or the one named on its command line), one "key=value"
// per line:
//   listening=1             written once the pipe exists (the rest follows later)
//   connected=0|1           a client opened the pipe
//   bytes=N                 bytes of the first message received (0: none)
//   impersonation=L         the impersonation level of the client's token (0 anonymous,
//                           1 identification, 2 impersonation, 3 delegation), or -1
//                           when ImpersonateNamedPipeClient or the token read failed
// The connected instance is kept, never listened on again, so that later clients go
// to another server of the name.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const char PIPE_NAME[] = "\\\\.\\pipe\\Setup - Quillmark Atlas (2013)";
constexpr DWORD CONNECT_WAIT_MS = 60000;
constexpr DWORD REQUEST_WAIT_MS = 60000;

void Report(const char* path, const char* text) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, DWORD(std::strlen(text)), &written, nullptr);
  CloseHandle(file);
}

// One overlapped operation's end within `milliseconds`; false (and cancelled) if not.
bool Complete(HANDLE pipe, OVERLAPPED* overlapped, DWORD milliseconds, DWORD* done) {
  if (WaitForSingleObject(overlapped->hEvent, milliseconds) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, overlapped, done, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, overlapped, done, TRUE) != FALSE;
}

int ImpersonationLevel(HANDLE pipe) {
  if (!ImpersonateNamedPipeClient(pipe)) return -1;
  int level = -1;
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    SECURITY_IMPERSONATION_LEVEL value = SecurityAnonymous;
    DWORD size = 0;
    if (GetTokenInformation(token, TokenImpersonationLevel, &value, sizeof value, &size)) level = int(value);
    CloseHandle(token);
  }
  RevertToSelf();
  return level;
}

}  // namespace

int main(int argc, char** argv) {
  const char* report = argc > 1 ? argv[1] : "C:\\squatter-report.txt";
  HANDLE pipe = CreateNamedPipeA(PIPE_NAME, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 264,
                                 264, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 3;
  Report(report, "listening=1\r\n");
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE || GetLastError() == ERROR_PIPE_CONNECTED;
  if (!connected && GetLastError() == ERROR_IO_PENDING) connected = Complete(pipe, &overlapped, CONNECT_WAIT_MS, &done);
  char line[64];
  std::snprintf(line, sizeof line, "connected=%d\r\n", connected ? 1 : 0);
  Report(report, line);
  if (!connected) return 0;
  char message[512];
  DWORD bytes = 0;
  ResetEvent(overlapped.hEvent);
  if (ReadFile(pipe, message, sizeof message, nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING ||
      GetLastError() == ERROR_MORE_DATA) {
    if (!Complete(pipe, &overlapped, REQUEST_WAIT_MS, &bytes)) bytes = GetLastError() == ERROR_MORE_DATA ? 1 : bytes;
  }
  std::snprintf(line, sizeof line, "bytes=%lu\r\n", static_cast<unsigned long>(bytes));
  Report(report, line);
  std::snprintf(line, sizeof line, "impersonation=%d\r\n", ImpersonationLevel(pipe));
  Report(report, line);
  // Stays, holding its instance, until the test ends it.
  Sleep(INFINITE);
  return 0;
}
