// The setup run by an elevated administrator (Wine's own token): it defaults to the
// Program Files folder, makes no link server, asks for a helper through a scheduled task
// and opens the publication only through a helper. Wine's task scheduler never starts
// the task, so no helper appears by itself: Open then says "Launch failed" at once. A
// setup started by the user without administrator rights while the elevated one is on
// the screen becomes its helper, and then the publication opens.
//
// The link as an attacker meets it: a program that took the pipe's name before the
// setup started is left before anything is sent, and gets no more than the
// identification level of the client; a helper that stops answering leaves the dialog
// answering, and its Open ends in "Launch failed" after the reply's time limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "driver_answer_probe.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr char PUBLICATION_EXE[] = "Qa[Atlas-2013].exe";
constexpr char MARKER[] = "Qa[Atlas-2013]done.txt";
constexpr char PUBLICATION_CLASS[] = "QuillmarkAtlasReader";
constexpr DWORD LINK_WAIT_MS = 15000;  // three ticks of the setup's 4097 ms link poll

std::string DefaultFolder() { return ProgramFilesFolder() + "\\" + DEFAULT_SUBPATH; }

// The helper tasks in Wine's task store ("Start" and a number, Task Scheduler 2.0).
std::vector<std::string> HelperTasks() {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((std::string(windows) + "\\system32\\tasks\\Start*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(entry.cFileName);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return names;
}

HWND StartElevated(SetupSession& setup) {
  HWND dialog = setup.Start(SETUP_CAPTION, WAIT_MS, ACCOUNT_ELEVATED_ADMIN);
  if (dialog != nullptr) {
    EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }));
  }
  return dialog;
}

// Starts the user's setup while the elevated one is on the screen and waits until the
// elevated one's link poll has connected to it (the helper task is deleted then).
bool StartHelper(SetupSession& helper) {
  if (!StartSetup(helper.Process(), ACCOUNT_STANDARD_USER)) {
    ADD_FAILURE() << "cannot start the helper";
    return false;
  }
  if (!WaitUntil([] { return HelperTasks().empty(); }, LINK_WAIT_MS)) {
    ADD_FAILURE() << "the elevated setup did not connect to the helper; tasks left: " << HelperTasks().size();
    return false;
  }
  EXPECT_TRUE(IsRunning(helper.Process())) << "the helper ended";
  EXPECT_EQ(nullptr, FindProcessWindow(helper.Pid(), nullptr, nullptr)) << "the helper shows a window";
  return true;
}

// Installs, and waits until the installation's last step has returned: the journal's
// discard after "&Open" lets messages through, and an Open clicked inside it only
// closes the dialog. The step shows button 2's hint as its last act.
bool InstallFully(SetupSession& setup, HWND dialog) {
  if (!InstallAndAccept(setup) || !WaitForInstalled(setup)) return false;
  return WaitForControlText(dialog, HINT, "Open proceeds to use the publication");
}

// Makes the default folder look installed: the marker is all the dialog looks for.
void MarkDefaultFolderInstalled() {
  ASSERT_TRUE(CreateFolderChain(DefaultFolder()));
  ASSERT_TRUE(WriteWholeFile(DefaultFolder() + "\\" + MARKER, "installed\r\n"));
}

// Clicks Open and expects "Launch failed" with the program's path as caption, at once;
// after OK the setup ends with 0.
void ExpectLaunchFailed(SetupSession& setup, HWND dialog) {
  ASSERT_EQ("&Open", ControlText(dialog, EXIT));
  ASSERT_TRUE(Click(dialog, EXIT));
  HWND box = WaitForAnyMessageBox(setup.Pid());
  ASSERT_NE(nullptr, box) << "no message box after Open";
  EXPECT_EQ("Launch failed", MessageBoxText(box));
  EXPECT_EQ(DefaultFolder() + "\\" + PUBLICATION_EXE, WindowText(box));
  ASSERT_TRUE(Click(box, IDOK));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Open";
  EXPECT_EQ(0u, code);
}

// The value of `key` in a "key=value" report; "" when absent.
std::string ReportValue(const std::string& report, const std::string& key) {
  size_t at = report.find(key + "=");
  if (at == std::string::npos) return "";
  size_t begin = at + key.size() + 1;
  return report.substr(begin, report.find_first_of("\r\n", begin) - begin);
}

std::string ReadReport(const std::string& path) {
  std::string text;
  ReadWholeFile(path, &text);
  return text;
}

// Whether the platform holds a pipe server to the impersonation level its client asked
// for: a client of the driver's own asks for identification, and the server reads the
// level it got. (Wine gives the impersonation level whatever the client asked.)
bool PlatformLimitsImpersonationLevel() {
  const char name[] = "\\\\.\\pipe\\driver-level-check";
  HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 16, 16, 0,
                                   nullptr);
  HANDLE client = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  DWORD done = 0;
  char byte = 1;
  WriteFile(client, &byte, 1, &done, nullptr);
  ReadFile(server, &byte, 1, &done, nullptr);
  SECURITY_IMPERSONATION_LEVEL level = SecurityDelegation;
  if (ImpersonateNamedPipeClient(server)) {
    HANDLE token = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
      GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &done);
      CloseHandle(token);
    }
    RevertToSelf();
  }
  CloseHandle(client);
  CloseHandle(server);
  return level <= SecurityIdentification;
}

// Starts the squatter (tests/programs/pipe_squatter) and waits until it holds the name.
bool StartSquatter(SetupProcess& squatter, const std::string& report) {
  const char* target = std::getenv("TARGET_DIR");
  if (target == nullptr) {
    ADD_FAILURE() << "TARGET_DIR is not set";
    return false;
  }
  DeleteFileA(report.c_str());
  std::string program = HostToWindowsPath(std::string(target) + "/tests/programs/pipe_squatter.exe");
  if (!StartProgram(squatter, program)) {
    ADD_FAILURE() << "cannot start " << program;
    return false;
  }
  return WaitUntil([&] { return ReportValue(ReadReport(report), "listening") == "1"; });
}

}  // namespace

TEST(Elevated, InstallsUnderProgramFilesAndWithoutAHelperOpenFails) {
  SetupSession setup;
  HWND dialog = StartElevated(setup);
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(DefaultFolder(), ControlText(dialog, FOLDER_FIELD));
  EXPECT_FALSE(ControlVisible(dialog, ADMIN));
  // No helper answered: a task to start one was registered (and is never run by Wine).
  EXPECT_EQ(1u, HelperTasks().size());
  ASSERT_TRUE(InstallFully(setup, dialog));
  EXPECT_TRUE(FileExists(DefaultFolder() + "\\" + PUBLICATION_EXE));
  ExpectLaunchFailed(setup, dialog);
  // The end deletes the task this instance made last.
  EXPECT_TRUE(HelperTasks().empty()) << HelperTasks().size() << " tasks left";
}

TEST(Elevated, AHelperThatEndedGivesLaunchFailed) {
  MarkDefaultFolderInstalled();
  SetupSession setup;
  HWND dialog = StartElevated(setup);
  ASSERT_NE(nullptr, dialog);
  SetupSession helper;
  ASSERT_TRUE(StartHelper(helper));
  // The link is open; the helper goes away. No new helper is asked for.
  EndProcess(helper.Process());
  ExpectLaunchFailed(setup, dialog);
  EXPECT_TRUE(HelperTasks().empty());
}

TEST(Elevated, TheHelperOpensThePublication) {
  SetupSession setup;
  HWND dialog = StartElevated(setup);
  ASSERT_NE(nullptr, dialog);
  SetupSession helper;
  ASSERT_TRUE(StartHelper(helper));
  ASSERT_TRUE(InstallFully(setup, dialog));
  ASSERT_TRUE(Click(dialog, EXIT));  // Open
  HWND publication = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (publication = FindWindowA(PUBLICATION_CLASS, nullptr)) != nullptr; }))
      << "the publication did not open; message boxes of the setup:\n" << DescribeMessageBoxes(setup.Pid());
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Open";
  EXPECT_EQ(0u, code);
  // The helper's client has gone: it ends too.
  EXPECT_TRUE(WaitForExit(helper.Process(), WAIT_MS, &code)) << "the helper did not end";
  EXPECT_EQ(0u, code);
  if (publication != nullptr) {
    // Opened by the helper, so it runs with the user's token, not elevated.
    DWORD pid = 0;
    GetWindowThreadProcessId(publication, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    HANDLE token = nullptr;
    DWORD elevated = 99;
    DWORD size = 0;
    if (process != nullptr && OpenProcessToken(process, TOKEN_QUERY, &token)) {
      GetTokenInformation(token, TokenElevation, &elevated, sizeof elevated, &size);
      CloseHandle(token);
    }
    EXPECT_EQ(0u, elevated) << "TokenElevation of the publication";
    PostMessageA(publication, WM_CLOSE, 0, 0);
    if (process != nullptr) {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, WAIT_MS)) << "the publication did not close";
      CloseHandle(process);
    }
  }
}

// A program took the pipe's name first. The elevated setup opens the link at start,
// finds that its server is not this program, and leaves it before sending anything: a
// helper task is asked for, as when nobody answers. The squatter gets nothing and
// at most the identification level of the setup's token; a helper started by the
// user then opens the publication. (Wine does not hold a second server of the name
// back as Windows does, so the helper gets a server end beside the squatter's.)
TEST(Elevated, ASquatterOfThePipeNameGetsNothing) {
  const std::string report = "C:\\squatter-report.txt";
  SetupProcess squatter;
  ASSERT_TRUE(StartSquatter(squatter, report));
  SetupSession setup;
  HWND dialog = StartElevated(setup);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitUntil([&] { return ReportValue(ReadReport(report), "impersonation") != ""; }))
      << "the squatter did not finish its report:\n" << ReadReport(report);
  std::string got = ReadReport(report);
  EXPECT_EQ("1", ReportValue(got, "connected")) << got;
  EXPECT_EQ("0", ReportValue(got, "bytes")) << "the squatter received a request:\n" << got;
  int level = std::atoi(ReportValue(got, "impersonation").c_str());
  if (PlatformLimitsImpersonationLevel()) {
    EXPECT_LE(level, int(SecurityIdentification)) << got;
  } else {
    std::printf("note: this platform gives a pipe server the impersonation level whatever the client asks "
                "(the squatter got %d); the level is checked only where the platform keeps to it\n", level);
  }
  // Refused like an absent helper: a task to start a helper is registered.
  EXPECT_TRUE(WaitUntil([] { return HelperTasks().size() == 1u; })) << HelperTasks().size() << " tasks";
  SetupSession helper;
  ASSERT_TRUE(StartHelper(helper));
  ASSERT_TRUE(InstallFully(setup, dialog));
  ASSERT_TRUE(Click(dialog, EXIT));  // Open
  HWND publication = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (publication = FindWindowA(PUBLICATION_CLASS, nullptr)) != nullptr; }))
      << "the publication did not open; message boxes of the setup:\n" << DescribeMessageBoxes(setup.Pid());
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Open";
  EXPECT_TRUE(WaitForExit(helper.Process(), WAIT_MS, &code)) << "the helper did not end";
  if (publication != nullptr) PostMessageA(publication, WM_CLOSE, 0, 0);
  EXPECT_EQ("0", ReportValue(ReadReport(report), "bytes"));
  EndProcess(squatter);
}

// The helper stops answering (its thread is suspended) after the link opened. The Open
// command waits for its reply with the dialog answering throughout, and after the
// reply's time limit says "Launch failed".
TEST(Elevated, AHelperThatStopsAnsweringLeavesTheDialogAnswering) {
  MarkDefaultFolderInstalled();
  SetupSession setup;
  HWND dialog = StartElevated(setup);
  ASSERT_NE(nullptr, dialog);
  SetupSession helper;
  ASSERT_TRUE(StartHelper(helper));
  ASSERT_NE(DWORD(-1), SuspendThread(helper.Process().info.hThread));
  ASSERT_EQ("&Open", ControlText(dialog, EXIT));
  AnswerProbe probe(dialog);
  ASSERT_TRUE(Click(dialog, EXIT));
  HWND box = WaitForAnyMessageBox(setup.Pid(), 20000);
  probe.Stop();
  ASSERT_NE(nullptr, box) << "no message box after Open";
  EXPECT_EQ("Launch failed", MessageBoxText(box));
  std::printf("longest time the dialog did not answer during Open: %.1f ms (%d probes)\n", probe.LongestMs(),
              probe.Calls());
  EXPECT_LT(probe.LongestMs(), 100.0) << "at " << probe.LongestAtMs() << " ms after the click";
  ASSERT_TRUE(Click(box, IDOK));
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Open";
  ResumeThread(helper.Process().info.hThread);
  EndProcess(helper.Process());
}
