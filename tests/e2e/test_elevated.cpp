// The setup run by an elevated administrator (Wine's own token): it defaults to the
// Program Files folder, makes no link server, asks for a helper through a scheduled task
// and opens the publication only through a helper. Wine's task scheduler never starts
// the task, so no helper appears by itself: Open then says "Launch failed" at once. A
// setup started by the user without administrator rights while the elevated one is on
// the screen becomes its helper, and then the publication opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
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
