#include "startup/link.h"

#include "base/build_constants.h"
#include "base/text_util.h"
#include "base/process_values.h"
#include "base/system_library.h"
#include "startup/identity.h"
#include "startup/task.h"

HANDLE LinkHandle = INVALID_HANDLE_VALUE;

bool WaitForLinkEventOnly(HANDLE event, DWORD milliseconds) {
  return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

namespace {

// The client end's wait; SetLinkWait is its one writer.
LinkWaitFunction LinkWait = WaitForLinkEventOnly;

}  // namespace

void SetLinkWait(LinkWaitFunction wait) { LinkWait = wait != nullptr ? wait : WaitForLinkEventOnly; }

namespace {

const char LINK_PREFIX[] = "\\\\.\\pipe\\";
constexpr DWORD SERVER_OPEN_MODE = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
constexpr DWORD SERVER_PIPE_MODE = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
static_assert(SERVER_OPEN_MODE == 0x40080003, "open mode of the server end");
static_assert(SERVER_PIPE_MODE == 6, "pipe mode of the server end");
constexpr unsigned HELPER_ATTEMPTS = 16;
// The client end: overlapped, so that every transfer has a time limit, and with the
// identification level of impersonation alone, so that a server can tell who the client
// is but never act as it.
constexpr DWORD CLIENT_FLAGS =
    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

HMODULE KernelModule() { return GetModuleHandleA("kernel32.dll"); }

typedef BOOL(WINAPI* GetNamedPipeEndProcessIdFn)(HANDLE, PULONG);
typedef DWORD(WINAPI* GetProcessIdFn)(HANDLE);
typedef BOOL(WINAPI* QueryFullProcessImageNameWFn)(HANDLE, DWORD, LPWSTR, PDWORD);

bool OpenWithShell(const char* file, const char* folder) { return ShellOpen(nullptr, file, folder); }

// The identity of the file at path; false when it cannot be opened or told.
bool FileIdentityOf(const wchar_t* path, FileIdentity* identity) {
  // Asking for attributes only and sharing all access lets this succeed on the file of a running
  // program.
  HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = ReadFileIdentity(file, identity);
  CloseHandle(file);
  return known;
}

// Whether `process` runs this program's own file (volume and file index).
bool ProcessRunsOwnImage(HANDLE process) {
  auto imageName = LookUpFunction<QueryFullProcessImageNameWFn>(KernelModule(), "QueryFullProcessImageNameW");
  if (imageName == nullptr) return false;
  wchar_t image[PATH_CAPACITY];
  DWORD length = PATH_CAPACITY;
  if (!imageName(process, 0, image, &length)) return false;
  wchar_t own[PATH_CAPACITY];
  DWORD ownLength = GetModuleFileNameW(Process.ModuleHandle, own, PATH_CAPACITY);
  if (ownLength == 0 || ownLength >= PATH_CAPACITY) return false;
  FileIdentity theirs;
  FileIdentity ours;
  return FileIdentityOf(image, &theirs) && FileIdentityOf(own, &ours) && SameFile(theirs, ours);
}

// One overlapped transfer on the link, started and then waited for by `wait` (the
// event of `overlapped` and the time it may take). A transfer that does not end in
// time is cancelled, and waited for until the cancel has taken: the record and the
// buffer must outlive it. True when it completed.
bool Transfer(bool write, void* buffer, DWORD size, DWORD* done, HANDLE event,
              const LinkWaitFunction wait, DWORD milliseconds) {
  OVERLAPPED overlapped;
  FillBytes(sizeof overlapped, &overlapped, 0);
  overlapped.hEvent = event;
  ResetEvent(event);
  *done = 0;
  BOOL ok = write ? WriteFile(LinkHandle, buffer, size, nullptr, &overlapped)
                  : ReadFile(LinkHandle, buffer, size, nullptr, &overlapped);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  if (!wait(event, milliseconds)) {
    CancelIo(LinkHandle);
    DWORD ignored = 0;
    GetOverlappedResult(LinkHandle, &overlapped, &ignored, TRUE);
    return false;
  }
  return GetOverlappedResult(LinkHandle, &overlapped, done, TRUE) != FALSE;
}

// The client served by ServeLink: the process whose end of the link is open, watched
// while the helper waits for its next request.
HANDLE ServedClient = nullptr;

// The helper's wait for a request: until it arrives or the served client has ended.
bool WaitForRequest(HANDLE event, DWORD) {
  if (ServedClient == nullptr) return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
  HANDLE handles[2] = {event, ServedClient};
  return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0;
}

// Waits until a client is connected (true) or the wait is given up (false).
bool WaitForClient(HANDLE peer, HANDLE event) {
  OVERLAPPED overlapped;
  FillBytes(sizeof overlapped, &overlapped, 0);
  overlapped.hEvent = event;
  // The event is manual-reset and shared by all waits and transfers, so a signal left from an
  // earlier one would look like a new client.
  ResetEvent(event);
  if (ConnectNamedPipe(LinkHandle, &overlapped)) return true;
  DWORD error = GetLastError();
  // The client may connect between the creation of the pipe and this call; that is reported as an
  // error but is a success.
  if (error == ERROR_PIPE_CONNECTED) return true;
  if (error != ERROR_IO_PENDING) return false;
  bool connected = false;
  if (peer != nullptr) {
    // The event comes first, so a connection wins when both are signalled; the end of the peer
    // process alone gives up the wait.
    HANDLE handles[2] = {event, peer};
    connected = WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0;
  } else {
    // Without a process to watch, a window with the setup's title stands in for it: after each
    // timeout the wait goes on only while such a window exists.
    while (FindWindowA(nullptr, SETUP_TITLE) != nullptr) {
      if (WaitForSingleObject(event, LINK_WINDOW_WAIT_MS) == WAIT_OBJECT_0) {
        connected = true;
        break;
      }
    }
  }
  if (!connected) {
    // Nobody came: the pending connect must not outlive the record it writes to.
    CancelIo(LinkHandle);
    DWORD ignored = 0;
    // CancelIo only requests the cancellation; this waits until it has taken effect.
    GetOverlappedResult(LinkHandle, &overlapped, &ignored, TRUE);
  }
  return connected;
}

// The process id of the other end of the link ("GetNamedPipeClientProcessId" on the
// server end, "GetNamedPipeServerProcessId" on the client end); 0 when the system
// cannot tell.
DWORD OtherEndProcessId(const char* function) {
  auto endId = LookUpFunction<GetNamedPipeEndProcessIdFn>(KernelModule(), function);
  if (endId == nullptr) return 0;
  ULONG id = 0;
  return endId(LinkHandle, &id) ? DWORD(id) : 0;
}

bool SystemTellsPipeEnds() {
  return LookUpFunction<GetNamedPipeEndProcessIdFn>(KernelModule(), "GetNamedPipeClientProcessId") != nullptr;
}

// Whether the connected client may be served. Before Windows Vista the client's
// process cannot be told; every client is served there, as the link was designed.
bool MayServeConnectedClient(HANDLE peer) {
  if (!SystemTellsPipeEnds()) return true;
  DWORD client = OtherEndProcessId("GetNamedPipeClientProcessId");
  return client != 0 && IsServedClient(client, peer);
}

// Whether the server end that the client end just opened belongs to a helper: a
// process that runs this program's own file as the interactive user. Before Windows
// Vista the server's process cannot be told; the server is taken as the link was
// designed.
bool ServerIsHelper() {
  if (!SystemTellsPipeEnds()) return true;
  DWORD server = OtherEndProcessId("GetNamedPipeServerProcessId");
  return server != 0 && IsOwnInstance(server, true);
}

// Writes `message` on the client end and reads the reply's code, each within its time.
bool ExchangeOnClientEnd(uint8_t* message, DWORD size, uint32_t* reply, DWORD replyMilliseconds) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  DWORD written = 0;
  bool sent = Transfer(true, message, size, &written, event, LinkWait, LINK_WRITE_WAIT_MS) && written == size;
  uint8_t answer[LINK_MESSAGE_SIZE];
  DWORD read = 0;
  bool answered = sent && Transfer(false, answer, LINK_MESSAGE_SIZE, &read, event, LinkWait, replyMilliseconds) &&
                  read >= LINK_CODE_SIZE;
  CloseHandle(event);
  if (!answered) return false;
  *reply = uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 | uint32_t(answer[3]) << 24;
  return true;
}

}  // namespace

void BuildLinkName(char* name) {
  name[0] = 0;
  // AppendText adds to what is there, hence the empty start. Both ends must build the same name,
  // or they never meet.
  AppendText(name, LINK_PREFIX);
  AppendText(name, SETUP_TITLE);
}

bool CreateLinkServer() {
  char name[PATH_CAPACITY];
  BuildLinkName(name);
  // Only one instance is allowed, so a rejected client has to be disconnected before another can
  // get in.
  LinkHandle = CreateNamedPipeA(name, SERVER_OPEN_MODE, SERVER_PIPE_MODE, 1, LINK_MESSAGE_SIZE, LINK_MESSAGE_SIZE,
                                0, nullptr);
  return LinkHandle != INVALID_HANDLE_VALUE;
}

bool IsServedClient(DWORD client, HANDLE peer) {
  if (peer != nullptr) {
    auto processId = LookUpFunction<GetProcessIdFn>(KernelModule(), "GetProcessId");
    DWORD peerId = processId != nullptr ? processId(peer) : 0;
    if (peerId != 0) return peerId == client;
  }
  return IsOwnInstance(client, false);
}

bool IsOwnInstance(DWORD processId, bool asInteractiveUser) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  bool own = ProcessRunsOwnImage(process) && (!asInteractiveUser || ProcessRunsAsInteractiveUser(process));
  CloseHandle(process);
  return own;
}

bool CanTellProcessImages() {
  return LookUpFunction<QueryFullProcessImageNameWFn>(KernelModule(), "QueryFullProcessImageNameW") != nullptr;
}

HANDLE OpenPeerProcess(DWORD processId) {
  HANDLE process = nullptr;
  if (WindowsMajorVersion() >= MAJOR_VERSION_VISTA) {
    // Waiting on the process needs SYNCHRONIZE, and reading its id needs the query right. If both
    // are refused together, the handle below still allows the wait, and IsServedClient falls back
    // to the program file. The caller closes the handle.
    process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  }
  if (process == nullptr) process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  return process;
}

uint32_t AnswerLinkRequest(uint8_t* message, DWORD bytes, char* workingFolder, LinkOpenFn open) {
  if (bytes > LINK_MESSAGE_SIZE) bytes = LINK_MESSAGE_SIZE;
  uint32_t code = 0;
  // The bytes 2, 1, 0, 0 give 2 + 1 * 256 = 258.
  for (DWORD i = 0; i < LINK_CODE_SIZE && i < bytes; ++i) code |= uint32_t(message[i]) << (8 * i);
  // A message shorter than its code field is no request: it comes back as it came.
  if (bytes < LINK_CODE_SIZE) return code;
  // The text ends at its terminator, and at the latest at the last byte of the message:
  // a request of the full 264 bytes carries no terminator of its own.
  DWORD textBytes = bytes > LINK_CODE_SIZE ? bytes - LINK_CODE_SIZE : 0;
  // The terminator is written into the message itself, so the buffer must have its full size even
  // for a short request. With 4 bytes of code, a 10-byte message holds 6 bytes of text and the
  // terminator goes to index 6.
  char* text = reinterpret_cast<char*>(message + LINK_CODE_SIZE);
  text[textBytes < LINK_TEXT_CAPACITY ? textBytes : LINK_TEXT_CAPACITY - 1] = 0;
  if (code == LINK_SET_FOLDER) {
    // The folder stays in force for later opens until it is set again; an empty text clears it,
    // and the open then gets null.
    workingFolder[0] = 0;
    AppendText(workingFolder, text);
    return LINK_DONE;
  }
  if (code == LINK_OPEN) return open(text, workingFolder[0] != 0 ? workingFolder : nullptr) ? 1 : 0;
  return code;
}

void ServeLink(HANDLE peer) {
  if (LinkHandle == INVALID_HANDLE_VALUE) return;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return;
  bool serving = false;
  while (!serving) {
    if (!WaitForClient(peer, event)) break;
    serving = MayServeConnectedClient(peer);
    // A client that is not the one this helper serves is sent away; the wait goes on.
    if (!serving) DisconnectNamedPipe(LinkHandle);
  }
  // The served client's process, so that the wait for a request ends with it.
  ServedClient = peer;
  HANDLE client = nullptr;
  if (serving && peer == nullptr) {
    DWORD clientId = OtherEndProcessId("GetNamedPipeClientProcessId");
    if (clientId != 0) client = OpenProcess(SYNCHRONIZE, FALSE, clientId);
    ServedClient = client;
  }
  char workingFolder[LINK_TEXT_CAPACITY] = {};
  while (serving) {
    uint8_t message[LINK_MESSAGE_SIZE];
    FillBytes(sizeof message, message, 0);
    DWORD bytes = 0;
    if (!Transfer(false, message, LINK_MESSAGE_SIZE, &bytes, event, WaitForRequest, INFINITE)) break;
    uint32_t reply = AnswerLinkRequest(message, bytes, workingFolder, OpenWithShell);
    uint8_t answer[LINK_CODE_SIZE];
    for (DWORD i = 0; i < LINK_CODE_SIZE; ++i) answer[i] = uint8_t(reply >> (8 * i));
    DWORD written = 0;
    // A client that reads no replies fills the pipe's buffer: the helper gives up.
    if (!Transfer(true, answer, LINK_CODE_SIZE, &written, event, WaitForLinkEventOnly, LINK_WRITE_WAIT_MS) ||
        written != LINK_CODE_SIZE) {
      break;
    }
  }
  ServedClient = nullptr;
  if (client != nullptr) CloseHandle(client);
  CloseHandle(event);
}

void ConnectLink() {
  char name[PATH_CAPACITY];
  BuildLinkName(name);
  LinkHandle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, CLIENT_FLAGS, nullptr);
  // A server end that is no helper of this program is left at once, before anything
  // is sent: this instance goes on as when nobody answers.
  if (LinkHandle != INVALID_HANDLE_VALUE && !ServerIsHelper()) CloseLink();
  if (LinkHandle == INVALID_HANDLE_VALUE) LaunchAsInteractiveUser(HELPER_ATTEMPTS);
}

bool PollLink() {
  if (LinkHandle == INVALID_HANDLE_VALUE) ConnectLink();
  if (LinkHandle == INVALID_HANDLE_VALUE) return false;
  LaunchAsInteractiveUser(0);
  return true;
}

void CloseLink() {
  if (LinkHandle != INVALID_HANDLE_VALUE) CloseHandle(LinkHandle);
  LinkHandle = INVALID_HANDLE_VALUE;
}

bool SendLinkRequest(uint32_t code, const char* text, uint32_t* reply) {
  *reply = 0;
  if (LinkHandle == INVALID_HANDLE_VALUE) return false;
  uint16_t length = TextLength(text);
  if (length >= LINK_TEXT_CAPACITY) return false;
  uint8_t message[LINK_MESSAGE_SIZE];
  for (DWORD i = 0; i < LINK_CODE_SIZE; ++i) message[i] = uint8_t(code >> (8 * i));
  CopyBytes(length + 1u, text, message + LINK_CODE_SIZE);
  DWORD size = LINK_CODE_SIZE + length + 1;
  DWORD replyMilliseconds = code == LINK_OPEN ? LINK_OPEN_REPLY_WAIT_MS : LINK_REPLY_WAIT_MS;
  if (ExchangeOnClientEnd(message, size, reply, replyMilliseconds)) return true;
  // A helper that did not take the request or answer it in time is given up: a late
  // reply would be read as the answer to the next request.
  CloseLink();
  return false;
}
