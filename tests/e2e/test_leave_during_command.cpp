// The user asks to leave while a command lets messages through, over a prior
// installation (tests/e2e/driver_matrix.h); in both cases nothing begins, the setup
// ends, and the machine is exactly as before:
//   - a close request (WM_CLOSE) delivered to the main dialog while the agreement is
//     open, then Accept: no installation begins, so the prior uninstall entry's values
//     and everything else stay where they were. An installation begun and restored by
//     the deferred close would leave the same machine: the test variant of the setup
//     (tests/seam/change_stop.h) logs every change, and the log must hold none;
//   - Exit clicked while the files-in-use test retries a held file: the command ends
//     before the agreement, without the in-use notice, and the setup closes.
#include <gtest/gtest.h>

#include <string>

#include "driver_changes.h"
#include "driver_in_use.h"
#include "driver_matrix.h"
#include "install/item_table.h"
#include "setup_dialog.h"
#include "tests/seam/change_stop.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace in_use_driver;
using namespace setup_dialog;

namespace {

constexpr char TESTING[] = "Testing to ensure that a previously installed file is not in use  ";

// Waits for the setup to end by itself; its exit code, or 1234 when it did not end.
DWORD ExitCodeOf(SetupSession& setup, DWORD timeoutMs) {
  DWORD code = 1234;
  if (!WaitForExit(setup.Process(), timeoutMs, &code)) return 1234;
  return code;
}

}  // namespace

TEST(LeaveDuringCommand, ACloseRequestWhileTheAgreementIsOpenBeginsNothing) {
  ASSERT_TRUE(change_matrix::UseChangesSetup()) << "the test variant of the setup is missing";
  const std::string log = "C:\\leave-changes.log";
  DeleteFileA(log.c_str());
  _putenv((std::string(CHANGE_LOG_VARIABLE) + "=" + log).c_str());
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  const MachineState prior = CaptureMachine();
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(Click(dialog, INSTALL));
  HWND agreement = WaitForAgreement(setup.Pid(), FILE_TEST_WAIT_MS);
  ASSERT_NE(nullptr, agreement) << "message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  // Both go to the setup's one queue, the request first: the agreement's loop
  // dispatches it before the click.
  ASSERT_TRUE(PostMessageA(dialog, WM_CLOSE, 0, 0));
  ASSERT_TRUE(Click(agreement, IDOK));
  EXPECT_EQ(0u, ExitCodeOf(setup, INSTALL_WAIT_MS)) << "message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
  std::string changes;
  ReadWholeFile(log, &changes);
  EXPECT_EQ("", changes) << "the installation began (and the close restored it)";
  _putenv((std::string(CHANGE_LOG_VARIABLE) + "=").c_str());
}

TEST(LeaveDuringCommand, ExitDuringTheFilesInUseRetriesEndsTheCommandAndCloses) {
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  // Without the marker the prior installation is not recognised: button 2 reads Exit.
  // An administrator keeps the recorded folder even so.
  ASSERT_TRUE(DeleteFileA((std::string(PRIOR_FOLDER) + "\\" + INSTALL_MARKER_NAME).c_str()));
  const MachineState prior = CaptureMachine();
  const std::string held = "Qa[Atlas-2013]3.dat";
  HANDLE file = CreateFileA((std::string(PRIOR_FOLDER) + "\\" + held).c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION, WAIT_MS, ACCOUNT_ELEVATED_ADMIN);
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ("E&xit", ControlText(dialog, EXIT));
  EXPECT_EQ(PRIOR_FOLDER, ControlText(dialog, FOLDER_FIELD));
  ASSERT_TRUE(Click(dialog, INSTALL));
  ASSERT_TRUE(WaitForControlText(dialog, HINT, TESTING + held, FILE_TEST_WAIT_MS)) << "hint " << ControlText(dialog, HINT);
  Sleep(800);  // well inside the retries of the held file
  ASSERT_TRUE(Click(dialog, EXIT));
  bool noticeSeen = false;
  bool agreementSeen = false;
  WaitUntil(
      [&] {
        noticeSeen = noticeSeen || FindProcessWindow(setup.Pid(), "#32770", IN_USE_CAPTION) != nullptr;
        agreementSeen = agreementSeen || WaitForAgreement(setup.Pid(), 0) != nullptr;
        return !IsRunning(setup.Process());
      },
      FILE_TEST_WAIT_MS);
  EXPECT_FALSE(noticeSeen) << "the in-use notice showed after Exit";
  EXPECT_FALSE(agreementSeen) << "the agreement showed after Exit";
  EXPECT_EQ(0u, ExitCodeOf(setup, 1000)) << "the setup did not close after Exit";
  CloseHandle(file);
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
}
