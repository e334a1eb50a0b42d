// The link between an elevated instance and its helper, between real processes: this
// program starts copies of itself in a role (LinkRole.Run with LINK_ROLE set) that act
// as the other end. The helper answers open requests in the working folder it was sent,
// answers unknown codes unchanged, serves only its peer (or, without one, only a client
// running this program's own file), and a client whose helper is gone gets 0. (A file
// the shell cannot open is not asked for here: the shell then shows its own error box.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "startup/process_state.h"
#include "base/build_constants.h"
#include "base/process_values.h"
#include "startup/identity.h"
#include "startup/launch.h"
#include "startup/link.h"
#include "tests/wine/fake_universal_name.h"

namespace {

const char WORK[] = "C:\\linktest";
const char OPENED[] = "C:\\linktest\\opened.txt";  // written by the batch file the helper opens
const char FOREIGN_DONE_EVENT[] = "LinkTestForeignDone";
const char SERVER_READY_EVENT[] = "LinkTestServerReady";
constexpr DWORD CHILD_WAIT_MS = 30000;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string OwnExe() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// Starts `exe` (a copy of this program) in `role`; the process handle, or null.
HANDLE StartRole(const std::string& role, const std::string& exe = OwnExe()) {
  SetEnvironmentVariableA("LINK_ROLE", role.c_str());
  char parent[16];
  wsprintfA(parent, "%lu", GetCurrentProcessId());
  SetEnvironmentVariableA("LINK_PARENT", parent);
  std::string command = "\"" + exe + "\" --gtest_filter=LinkRole.Run";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  BOOL started = CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &info);
  SetEnvironmentVariableA("LINK_ROLE", nullptr);
  if (!started) return nullptr;
  CloseHandle(info.hThread);
  return info.hProcess;
}

// Waits for the role's end; its exit code (0: its checks passed), or 999 on time-out.
DWORD Finish(HANDLE process) {
  DWORD code = 999;
  if (WaitForSingleObject(process, CHILD_WAIT_MS) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  else TerminateProcess(process, 998);
  CloseHandle(process);
  return code;
}

std::string ReadText(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  char buffer[512] = {};
  DWORD read = 0;
  ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
  CloseHandle(file);
  std::string text(buffer, read);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The text the batch file wrote (its working folder), once it is there.
std::string WaitForOpened() {
  for (int i = 0; i < 500; ++i) {
    std::string text = ReadText(OPENED);
    if (!text.empty()) return text;
    Sleep(20);
  }
  return "(not opened)";
}

// A working folder and a batch file that writes its working folder into OPENED.
void MakeFixture() {
  CreateDirectoryA(WORK, nullptr);
  CreateDirectoryA("C:\\linktest\\work", nullptr);
  DeleteFileA(OPENED);
  HANDLE file = CreateFileA("C:\\linktest\\work\\run.bat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  const char script[] = "@cd > C:\\linktest\\opened.txt\r\n";
  DWORD written = 0;
  WriteFile(file, script, sizeof script - 1, &written, nullptr);
  CloseHandle(file);
}

bool OpenClientEnd() {
  char name[MAX_PATH];
  BuildLinkName(name);
  for (int i = 0; i < 500; ++i) {
    LinkHandle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (LinkHandle != INVALID_HANDLE_VALUE) return true;
    Sleep(20);
  }
  return false;
}

uint32_t Request(uint32_t code, const char* text) {
  uint32_t reply = 0xDEAD;
  EXPECT_TRUE(SendLinkRequest(code, text, &reply)) << "request " << code;
  return reply;
}

// ---- The roles ---------------------------------------------------------------------------

// An elevated-looking client: the working folder, opens, unknown codes, a full-size
// request without terminator.
void RunClient() {
  ASSERT_TRUE(OpenClientEnd());
  EXPECT_EQ(LINK_DONE, Request(LINK_SET_FOLDER, "C:\\linktest\\work"));
  EXPECT_EQ(1u, Request(LINK_OPEN, "C:\\linktest\\work\\run.bat"));
  EXPECT_EQ(99u, Request(99, "C:\\linktest\\work\\run.bat"));
  EXPECT_EQ(0u, Request(0, ""));
  EXPECT_EQ(0xFFFFFFFFu, Request(0xFFFFFFFFu, "x"));
  // 4 + 260 bytes, no terminator anywhere: answered, and the helper goes on.
  uint8_t full[LINK_MESSAGE_SIZE];
  std::memset(full, 'x', sizeof full);
  full[0] = LINK_SET_FOLDER;
  full[1] = full[2] = full[3] = 0;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(LinkHandle, full, sizeof full, &written, nullptr));
  uint8_t reply[LINK_MESSAGE_SIZE];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(LinkHandle, reply, sizeof reply, &read, nullptr));
  EXPECT_EQ(4u, read);
  EXPECT_EQ(LINK_DONE, uint32_t(reply[0]));
  EXPECT_EQ(42u, Request(42, ""));
  CloseLink();
}

// A client the helper must not serve: its request gets no answer.
void RunForeign() {
  HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, FOREIGN_DONE_EVENT);
  ASSERT_TRUE(OpenClientEnd());
  uint32_t reply = 0;
  EXPECT_FALSE(SendLinkRequest(99, "C:\\linktest\\work\\run.bat", &reply));
  CloseLink();
  if (done != nullptr) {
    SetEvent(done);
    CloseHandle(done);
  }
}

// The served client, after the foreign one was sent away.
void RunLateClient() {
  HANDLE done = OpenEventA(SYNCHRONIZE, FALSE, FOREIGN_DONE_EVENT);
  ASSERT_NE(nullptr, done);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, CHILD_WAIT_MS));
  CloseHandle(done);
  ASSERT_TRUE(OpenClientEnd());
  EXPECT_EQ(7u, Request(7, ""));
  CloseLink();
}

// A helper serving the process that started it.
void RunServer() {
  HANDLE parent = OpenPeerProcess(DWORD(std::atol(Env("LINK_PARENT").c_str())));
  ASSERT_NE(nullptr, parent);
  ASSERT_TRUE(CreateLinkServer());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, SERVER_READY_EVENT);
  if (ready != nullptr) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  ServeLink(parent);
  CloseLink();
  CloseHandle(parent);
}

TEST(LinkRole, Run) {
  std::string role = Env("LINK_ROLE");
  if (role.empty()) GTEST_SKIP() << "only in a started role";
  if (role == "client") RunClient();
  else if (role == "foreign") RunForeign();
  else if (role == "late-client") RunLateClient();
  else if (role == "server") RunServer();
  else if (role == "exit") return;
  else FAIL() << "unknown role " << role;
}

// ---- The tests -------------------------------------------------------------------------------

std::string OpenLog;  // the last open the answer asked for: "file|folder"

bool RecordOpen(const char* file, const char* folder) {
  OpenLog = std::string(file) + "|" + (folder ? folder : "(none)");
  return std::strstr(file, "fail") == nullptr;
}

std::string LastOpen() {
  std::string last = OpenLog;
  OpenLog.clear();
  return last;
}

uint32_t Answer(const std::string& message, char* folder) {
  uint8_t buffer[LINK_MESSAGE_SIZE] = {};
  std::memcpy(buffer, message.data(), message.size() < sizeof buffer ? message.size() : sizeof buffer);
  return AnswerLinkRequest(buffer, DWORD(message.size()), folder, RecordOpen);
}

std::string Msg(uint32_t code, const std::string& text) {
  std::string message(reinterpret_cast<const char*>(&code), 4);
  return message + text;
}

TEST(Link, AnswersEachRequest) {
  char folder[LINK_TEXT_CAPACITY] = {};
  EXPECT_EQ(0u, Answer(Msg(LINK_OPEN, std::string("C:\\fail.exe\0", 12)), folder));
  EXPECT_EQ("C:\\fail.exe|(none)", LastOpen());  // no folder kept yet: none
  EXPECT_EQ(LINK_DONE, Answer(Msg(LINK_SET_FOLDER, std::string("C:\\Pub\0", 7)), folder));
  EXPECT_STREQ("C:\\Pub", folder);
  EXPECT_EQ(1u, Answer(Msg(LINK_OPEN, std::string("C:\\Pub\\a.exe\0", 12)), folder));
  EXPECT_EQ("C:\\Pub\\a.exe|C:\\Pub", LastOpen());
  EXPECT_EQ(LINK_DONE, Answer(Msg(LINK_SET_FOLDER, std::string("\0", 1)), folder));
  EXPECT_STREQ("", folder);
  // Unknown codes come back unchanged and touch nothing.
  std::strcpy(folder, "C:\\Kept");
  for (uint32_t code : {0u, 1u, 15u, 18u, 0x110u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(code, Answer(Msg(code, std::string("C:\\x.exe\0", 9)), folder));
    EXPECT_EQ("", LastOpen());
    EXPECT_STREQ("C:\\Kept", folder);
  }
  // A message shorter than the code field carries no request: it comes back as read
  // (the missing bytes zero) and nothing is opened.
  EXPECT_EQ(LINK_OPEN, Answer(std::string("\x11", 1), folder));
  EXPECT_EQ("", LastOpen());
  EXPECT_EQ(0u, Answer("", folder));
  EXPECT_STREQ("C:\\Kept", folder);
}

TEST(Link, ARequestIsTerminatedInsideItsMessage) {
  char folder[LINK_TEXT_CAPACITY] = {};
  // A text without terminator shorter than the message: ends at the message's end.
  EXPECT_EQ(LINK_DONE, Answer(Msg(LINK_SET_FOLDER, "C:\\NoEnd"), folder));
  EXPECT_STREQ("C:\\NoEnd", folder);
  // The full 264 bytes without terminator: the text keeps its first 259 characters.
  std::string full = Msg(LINK_SET_FOLDER, std::string(260, 'y'));
  ASSERT_EQ(LINK_MESSAGE_SIZE, full.size());
  EXPECT_EQ(LINK_DONE, Answer(full, folder));
  EXPECT_EQ(std::string(259, 'y'), std::string(folder));
  // An open of that size: the shell is given 259 characters.
  EXPECT_EQ(1u, Answer(Msg(LINK_OPEN, std::string(260, 'z')), folder));
  EXPECT_EQ(std::string(259, 'z') + "|" + std::string(259, 'y'), LastOpen());
  // A text with its terminator at the last byte is kept whole.
  EXPECT_EQ(LINK_DONE, Answer(Msg(LINK_SET_FOLDER, std::string(259, 'w') + std::string(1, '\0')), folder));
  EXPECT_EQ(std::string(259, 'w'), std::string(folder));
}

TEST(Link, OnlyOneServerEnd) {
  ASSERT_TRUE(CreateLinkServer());
  HANDLE first = LinkHandle;
  EXPECT_FALSE(CreateLinkServer());
  EXPECT_EQ(INVALID_HANDLE_VALUE, LinkHandle);
  LinkHandle = first;
  CloseLink();
  EXPECT_EQ(INVALID_HANDLE_VALUE, LinkHandle);
  char name[MAX_PATH];
  BuildLinkName(name);
  EXPECT_EQ(std::string("\\\\.\\pipe\\") + SETUP_TITLE, name);
}

TEST(Link, HelperServesItsPeer) {
  MakeFixture();
  ASSERT_TRUE(CreateLinkServer());
  HANDLE client = StartRole("client");
  ASSERT_NE(nullptr, client);
  ServeLink(client);  // returns when the client has closed its end
  CloseLink();
  EXPECT_EQ(0u, Finish(client));
  EXPECT_EQ("C:\\linktest\\work", WaitForOpened());
}

TEST(Link, PeerEndingBeforeConnectingEndsTheWait) {
  ASSERT_TRUE(CreateLinkServer());
  HANDLE peer = StartRole("exit");
  ASSERT_NE(nullptr, peer);
  ServeLink(peer);
  CloseLink();
  EXPECT_EQ(0u, Finish(peer));
}

TEST(Link, AForeignClientIsSentAwayAndThePeerServed) {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, FOREIGN_DONE_EVENT);
  ASSERT_TRUE(CreateLinkServer());
  HANDLE foreign = StartRole("foreign");
  HANDLE peer = StartRole("late-client");
  ASSERT_NE(nullptr, foreign);
  ASSERT_NE(nullptr, peer);
  ServeLink(peer);
  CloseLink();
  EXPECT_EQ(0u, Finish(foreign));
  EXPECT_EQ(0u, Finish(peer));
  CloseHandle(done);
}

// Without a peer the helper serves a client whose image is this program's file, found
// by file identity (a hard link to it is the same file), and sends a copy away.
TEST(Link, WithoutAPeerOnlyThisProgramsFileIsServed) {
  MakeFixture();
  std::string copy = std::string(WORK) + "\\copy.exe";
  std::string link = std::string(WORK) + "\\same.exe";
  DeleteFileA(copy.c_str());
  DeleteFileA(link.c_str());
  ASSERT_TRUE(CopyFileA(OwnExe().c_str(), copy.c_str(), FALSE));
  ASSERT_TRUE(CreateHardLinkA(link.c_str(), OwnExe().c_str(), nullptr));
  EXPECT_TRUE(IsServedClient(GetCurrentProcessId(), nullptr));
  // The setup window the helper watches while it waits.
  HWND window = CreateWindowA("STATIC", SETUP_TITLE, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, FOREIGN_DONE_EVENT);
  ASSERT_TRUE(CreateLinkServer());
  HANDLE foreign = StartRole("foreign", copy);
  HANDLE same = StartRole("late-client", link);
  ASSERT_NE(nullptr, foreign);
  ASSERT_NE(nullptr, same);
  ServeLink(nullptr);
  CloseLink();
  EXPECT_EQ(0u, Finish(foreign));
  EXPECT_EQ(0u, Finish(same));
  CloseHandle(done);
  DestroyWindow(window);
  DeleteFileA(copy.c_str());
  DeleteFileA(link.c_str());
}

TEST(Link, WithoutAPeerOrASetupWindowTheHelperGivesUp) {
  ASSERT_EQ(nullptr, FindWindowA(nullptr, SETUP_TITLE));
  ASSERT_TRUE(CreateLinkServer());
  DWORD start = GetTickCount();
  ServeLink(nullptr);
  EXPECT_LT(GetTickCount() - start, 5000u);
  CloseLink();
}

// ---- The client side: LaunchPublication --------------------------------------------------

std::string ShellLog;

BOOL WINAPI FakeShellExecute(SHELLEXECUTEINFOA* info) {
  ShellLog += std::string(info->lpVerb) + " " + info->lpFile + "|" + (info->lpDirectory ? info->lpDirectory : "");
  info->hProcess = nullptr;
  return TRUE;
}

// M: is a redirected drive whose share is the local C:\linktest (so that the helper can
// open what it is sent); everything else is local.
DWORD WINAPI FakeUniversalName(LPCSTR path, DWORD level, LPVOID buffer, LPDWORD size) {
  return RedirectedDriveName("M:\\", "C:\\linktest\\", path, level, buffer, size);
}

const ShellCalls FakeShell = {FakeShellExecute, FakeUniversalName};

TEST(Launch, WithoutAHelperTheShellOpensIt) {
  ProcessState.Identity.LaunchViaHelper = false;
  ShellLog.clear();
  EXPECT_EQ(1u, LaunchPublication(nullptr, "C:\\Pub\\a.exe", "C:\\Pub", FakeShell));
  EXPECT_EQ("open C:\\Pub\\a.exe|C:\\Pub", ShellLog);
}

TEST(Launch, NeedingAHelperWithoutALinkFails) {
  ProcessState.Identity.LaunchViaHelper = true;
  ShellLog.clear();
  ASSERT_EQ(INVALID_HANDLE_VALUE, LinkHandle);
  EXPECT_EQ(0u, LaunchPublication(nullptr, "C:\\Pub\\a.exe", "C:\\Pub", FakeShell));
  EXPECT_EQ("", ShellLog);
  ProcessState.Identity.LaunchViaHelper = false;
}

// This process as the elevated instance, a started helper as the server: the folder and
// the file go in their universal forms; once the helper has ended, opens fail.
TEST(Launch, ThroughTheHelperAndAfterItEnded) {
  MakeFixture();
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, SERVER_READY_EVENT);
  HANDLE helper = StartRole("server");
  ASSERT_NE(nullptr, helper);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, CHILD_WAIT_MS));
  CloseHandle(ready);
  ASSERT_TRUE(OpenClientEnd());
  ProcessState.Identity.LaunchViaHelper = true;
  // On the redirected drive: both sent as universal names, which the helper opens.
  EXPECT_EQ(1u, LaunchPublication(nullptr, "M:\\work\\run.bat", "M:\\work", FakeShell));
  EXPECT_EQ("C:\\linktest\\work", WaitForOpened());
  // Local paths go as they are; no folder goes as the empty text (the helper's own).
  DeleteFileA(OPENED);
  EXPECT_EQ(1u, LaunchPublication(nullptr, "C:\\linktest\\work\\run.bat", "C:\\linktest", FakeShell));
  EXPECT_EQ("C:\\linktest", WaitForOpened());
  DeleteFileA(OPENED);
  EXPECT_EQ(1u, LaunchPublication(nullptr, "C:\\linktest\\work\\run.bat", nullptr, FakeShell));
  EXPECT_NE("C:\\linktest\\work", WaitForOpened());
  TerminateProcess(helper, 0);
  WaitForSingleObject(helper, CHILD_WAIT_MS);
  CloseHandle(helper);
  EXPECT_EQ(0u, LaunchPublication(nullptr, "C:\\linktest\\work\\run.bat", "C:\\linktest", FakeShell));
  CloseLink();
  ProcessState.Identity.LaunchViaHelper = false;
}

}  // namespace
