/*
 * Carries requests to open a file from one instance to another over a named pipe. The serving end
 * calls CreateLinkServer and then ServeLink, which admits one client and answers its requests in
 * turn until a transfer fails. The asking end connects with ConnectLink or PollLink and then uses
 * SendLinkRequest. Both ends keep their pipe in LinkHandle, where INVALID_HANDLE_VALUE means no
 * link. A request is a numeric code, lowest byte first, followed by a text; the reply is a single
 * number in the same byte order.
 */
#include "startup/link.h"

#include "install/build_constants.h"
#include "base/text_util.h"
#include "base/process_values.h"
#include "base/system_library.h"
#include "startup/task.h"

HANDLE LinkHandle = INVALID_HANDLE_VALUE;

namespace {

const char LINK_PREFIX[] = "\\\\.\\pipe\\";
// Overlapped mode lets WaitForClient watch the peer while a connect is pending. The first-instance
// flag makes creation fail if a pipe of this name already exists.
constexpr DWORD SERVER_OPEN_MODE = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
// In message mode one read returns one whole request, so the protocol needs no length field.
constexpr DWORD SERVER_PIPE_MODE = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
static_assert(SERVER_OPEN_MODE == 0x40080003, "open mode of the server end");
static_assert(SERVER_PIPE_MODE == 6, "pipe mode of the server end");
constexpr unsigned HELPER_ATTEMPTS = 16;

HMODULE KernelModule() { return GetModuleHandleA("kernel32.dll"); }

typedef BOOL(WINAPI* GetNamedPipeClientProcessIdFn)(HANDLE, PULONG);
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

// Compares the files themselves rather than their paths, so two spellings of one path still match.
// Every failure on the way counts as no match.
bool RunsOwnImage(DWORD processId) {
  auto imageName = LookUpFunction<QueryFullProcessImageNameWFn>(KernelModule(), "QueryFullProcessImageNameW");
  if (imageName == nullptr) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  wchar_t image[PATH_CAPACITY];
  DWORD length = PATH_CAPACITY;
  BOOL named = imageName(process, 0, image, &length);
  CloseHandle(process);
  if (!named) return false;
  wchar_t own[PATH_CAPACITY];
  DWORD ownLength = GetModuleFileNameW(Process.ModuleHandle, own, PATH_CAPACITY);
  // A length equal to the capacity means the path was cut off, so it cannot be used.
  if (ownLength == 0 || ownLength >= PATH_CAPACITY) return false;
  FileIdentity theirs;
  FileIdentity ours;
  return FileIdentityOf(image, &theirs) && FileIdentityOf(own, &ours) && SameFile(theirs, ours);
}

// One overlapped transfer on the server end, waited for until it completes.
bool Transfer(bool write, void* buffer, DWORD size, DWORD* done, HANDLE event) {
  OVERLAPPED overlapped;
  FillBytes(sizeof overlapped, &overlapped, 0);
  overlapped.hEvent = event;
  *done = 0;
  BOOL ok = write ? WriteFile(LinkHandle, buffer, size, nullptr, &overlapped)
                  : ReadFile(LinkHandle, buffer, size, nullptr, &overlapped);
  // ERROR_IO_PENDING is the normal case of a transfer still under way; any other error ends it.
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  // Waits for completion, because the system writes to the local overlapped record until then.
  return GetOverlappedResult(LinkHandle, &overlapped, done, TRUE) != FALSE;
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

// The client's process id; 0 when the system cannot tell.
DWORD ClientProcessId() {
  auto clientId = LookUpFunction<GetNamedPipeClientProcessIdFn>(KernelModule(), "GetNamedPipeClientProcessId");
  if (clientId == nullptr) return 0;
  ULONG id = 0;
  return clientId(LinkHandle, &id) ? DWORD(id) : 0;
}

// Whether the connected client may be served. Before Windows Vista the client's
// process cannot be told; every client is served there, as the link was designed.
bool MayServeConnectedClient(HANDLE peer) {
  if (LookUpFunction<GetNamedPipeClientProcessIdFn>(KernelModule(), "GetNamedPipeClientProcessId") == nullptr) return true;
  DWORD client = ClientProcessId();
  return client != 0 && IsServedClient(client, peer);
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
    // A known peer id decides alone; the comparison of program files serves only when there is no
    // peer or its id cannot be read.
    if (peerId != 0) return peerId == client;
  }
  return RunsOwnImage(client);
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
  // Manual-reset, as one event serves the connect and all transfers.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return;
  bool serving = false;
  while (!serving) {
    if (!WaitForClient(peer, event)) break;
    serving = MayServeConnectedClient(peer);
    // A client that is not the one this helper serves is sent away; the wait goes on.
    if (!serving) DisconnectNamedPipe(LinkHandle);
  }
  char workingFolder[LINK_TEXT_CAPACITY] = {};
  while (serving) {
    uint8_t message[LINK_MESSAGE_SIZE];
    FillBytes(sizeof message, message, 0);
    DWORD bytes = 0;
    // Fails when the client closes its end, which is the usual way out. LinkHandle stays open
    // until CloseLink.
    if (!Transfer(false, message, LINK_MESSAGE_SIZE, &bytes, event)) break;
    uint32_t reply = AnswerLinkRequest(message, bytes, workingFolder, OpenWithShell);
    uint8_t answer[LINK_CODE_SIZE];
    for (DWORD i = 0; i < LINK_CODE_SIZE; ++i) answer[i] = uint8_t(reply >> (8 * i));
    DWORD written = 0;
    if (!Transfer(true, answer, LINK_CODE_SIZE, &written, event) || written != LINK_CODE_SIZE) break;
  }
  CloseHandle(event);
}

void ConnectLink() {
  char name[PATH_CAPACITY];
  BuildLinkName(name);
  LinkHandle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // LinkHandle is still invalid after this, so the caller has to try again, as PollLink does on
  // each call.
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
  // The terminator is sent too, so the longest text is one character below the capacity.
  if (length >= LINK_TEXT_CAPACITY) return false;
  uint8_t message[LINK_MESSAGE_SIZE];
  for (DWORD i = 0; i < LINK_CODE_SIZE; ++i) message[i] = uint8_t(code >> (8 * i));
  CopyBytes(length + 1u, text, message + LINK_CODE_SIZE);
  // Only the used part is sent: "a.pdf" with a 4-byte code makes 4 + 5 + 1 = 10 bytes.
  DWORD size = LINK_CODE_SIZE + length + 1;
  DWORD written = 0;
  if (!WriteFile(LinkHandle, message, size, &written, nullptr) || written != size) return false;
  uint8_t answer[LINK_MESSAGE_SIZE];
  DWORD read = 0;
  // Blocks until the other end has handled the request. True means only that a reply came; whether
  // the open worked is in the reply.
  if (!ReadFile(LinkHandle, answer, LINK_MESSAGE_SIZE, &read, nullptr) || read < LINK_CODE_SIZE) return false;
  *reply = uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 | uint32_t(answer[3]) << 24;
  return true;
}
