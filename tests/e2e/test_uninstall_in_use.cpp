// The publication in use when Uninstall is clicked, in one prefix, in this order:
//   - from the setup, with the publication started from the installation folder: the
//     closing dialog; Stop ends the uninstall at once with nothing removed and the
//     buttons as they were; Yes closes the publication and the uninstall removes
//     everything;
//   - from the written uninstaller, with the stand-in that ignores the quit message in
//     place of the installed program: the hand-quit phase, the dialog gives up by
//     itself, and the in-use notice stops the uninstall with nothing removed;
//   - from the written uninstaller, with a data file held by another process: the
//     notice, nothing removed; once the file is free the same uninstaller goes ahead,
//     its own running file notwithstanding, and leaves only itself for the clean-up
//     script.
#include <gtest/gtest.h>

#include "driver.h"
#include "driver_in_use.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;
using namespace in_use_driver;

namespace {

constexpr char HELD_DATA_FILE[] = "Qa[Atlas-2013]3.dat";

// What the main dialog shows of its command state.
struct ButtonState {
  bool install;
  bool uninstall;
  std::string exit;
  std::string status;
  bool operator==(const ButtonState& other) const {
    return install == other.install && uninstall == other.uninstall && exit == other.exit && status == other.status;
  }
};
std::ostream& operator<<(std::ostream& out, const ButtonState& state) {
  return out << "Install " << (state.install ? "on" : "off") << ", Uninstall " << (state.uninstall ? "on" : "off")
             << ", button 2 \"" << state.exit << "\", status \"" << state.status << "\"";
}
ButtonState ButtonsOf(HWND dialog) {
  return {ControlEnabled(dialog, INSTALL), ControlEnabled(dialog, UNINSTALL), ControlText(dialog, EXIT),
          ControlText(dialog, STATUS)};
}

// Starts `path` (the setup or the written uninstaller) over the installation and waits
// until it shows the installation as installed.
HWND StartOverInstallation(SetupSession& setup, const std::string& path, const char* caption) {
  HWND dialog = StartCopy(setup, path, caption);
  if (dialog == nullptr) return nullptr;
  EXPECT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << "status " << ControlText(dialog, STATUS);
  EXPECT_TRUE(ControlEnabled(dialog, UNINSTALL));
  return dialog;
}

// Clicks Uninstall and waits for the closing dialog; null (and a failure) when either fails.
HWND UninstallIntoClosingDialog(SetupSession& setup, HWND dialog) {
  if (!Click(dialog, UNINSTALL)) {
    ADD_FAILURE() << "the click on Uninstall did not reach the main dialog";
    return nullptr;
  }
  return WaitForClosingDialog(setup, dialog);
}

// The uninstall has returned without removing anything: the buttons are as they were
// before it (Install, which it turns off while it runs, included), and neither the
// closing dialog nor the notice is left, nor the test's progress text in the hint line.
void ExpectUninstallRefused(SetupSession& setup, HWND dialog, const ButtonState& before) {
  EXPECT_TRUE(WaitUntil([&] { return ButtonsOf(dialog) == before; }))
      << "before: " << before << "\nnow:    " << ButtonsOf(dialog);
  EXPECT_EQ(nullptr, FindProcessWindow(setup.Pid(), "#32770", CLOSING_CAPTION));
  EXPECT_EQ(nullptr, FindProcessWindow(setup.Pid(), "#32770", IN_USE_CAPTION));
  // The hint line is back to the hint of the control framed last.
  const std::string hint = ControlText(dialog, HINT);
  EXPECT_TRUE(!hint.empty() && hint.find("Checking for any executing") == std::string::npos &&
              hint.find("Testing to ensure") == std::string::npos)
      << "the test's progress text was left in the hint line: \"" << hint << "\"";
}

// Waits for the end of a completed uninstall: "Not Installed", no message, no notice.
bool WaitForUninstalled(SetupSession& setup, HWND dialog) {
  bool done = WaitForControlText(dialog, STATUS, "Not Installed", FILE_TEST_WAIT_MS);
  EXPECT_TRUE(done) << "status " << ControlText(dialog, STATUS) << "; the in-use notice "
                    << (FindProcessWindow(setup.Pid(), "#32770", IN_USE_CAPTION) ? "shows" : "does not show")
                    << "; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit"));
  EXPECT_EQ("", DescribeMessageBoxes(setup.Pid()));
  return done;
}

// Everything an uninstall removes is gone; `left` names the item files that remain
// (one per line); the settings stay.
void ExpectRemoved(const std::string& folder, const std::string& left) {
  EXPECT_EQ(left, ItemFilesLeft(folder)) << folder << " holds:\n" << ListFolder(folder);
  EXPECT_FALSE(FolderExists(DefaultGroupFolder())) << DefaultGroupFolder() << " holds:\n"
                                                   << ListFolder(DefaultGroupFolder());
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
  EXPECT_EQ(folder, InstalledFolder()) << "the settings went";
}

// One installation shared by the tests of this program.
class UninstallInUse : public InUseScenario {};

}  // namespace

TEST_F(UninstallInUse, StopEndsTheUninstallAtOnceWithNothingChanged) {
  const InstallationState before = StateOf(folder);
  ASSERT_FALSE(before.group.empty()) << "the installation made no shortcuts";
  Program publication;
  ASSERT_TRUE(publication.Start(folder + "\\" + PUBLICATION, folder));
  SetupSession setup;
  HWND dialog = StartOverInstallation(setup, SetupPath(), SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  const ButtonState buttons = ButtonsOf(dialog);
  ASSERT_TRUE(buttons.install);
  HWND closing = UninstallIntoClosingDialog(setup, dialog);
  ASSERT_NE(nullptr, closing);
  ASSERT_TRUE(Click(closing, STOP));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(closing); }));
  // Install comes back only when the uninstall has returned: had it gone on to test the
  // files, the running publication's would have held it in the notice.
  ExpectUninstallRefused(setup, dialog, buttons);
  EXPECT_TRUE(publication.Running());
  ExpectUnchanged(before, folder);
  ASSERT_TRUE(CloseSetup(setup, dialog));
  ExpectUnchanged(before, folder);
}

TEST_F(UninstallInUse, YesClosesThePublicationAndTheUninstallGoesOn) {
  Program publication;
  ASSERT_TRUE(publication.Start(folder + "\\" + PUBLICATION, folder));
  SetupSession setup;
  HWND dialog = StartOverInstallation(setup, SetupPath(), SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  HWND closing = UninstallIntoClosingDialog(setup, dialog);
  ASSERT_NE(nullptr, closing);
  ASSERT_TRUE(Click(closing, YES));
  EXPECT_EQ(2u, publication.ExitCode()) << "the publication did not end on the posted quit";
  ASSERT_TRUE(WaitForUninstalled(setup, dialog));
  ExpectRemoved(folder, "");
  EXPECT_FALSE(FolderExists(folder));
  ASSERT_TRUE(CloseSetup(setup, dialog));
  EXPECT_EQ("", CleanupScripts());
}

TEST_F(UninstallInUse, AnInstanceThatIgnoresTheQuitIsLeftToTheUserAndTheNoticeStopsTheUninstall) {
  const std::string program = folder + "\\" + PUBLICATION;
  std::string original;
  ASSERT_TRUE(PutStandInPlace(folder, &original));
  const InstallationState before = StateOf(folder);
  {
    Program standIn;
    ASSERT_TRUE(standIn.Start(program, folder));
    SetupSession uninstaller;
    HWND dialog = StartOverInstallation(uninstaller, folder + "\\" + UNINSTALLER, UNINSTALL_CAPTION);
    ASSERT_NE(nullptr, dialog);
    const ButtonState buttons = ButtonsOf(dialog);
    HWND closing = UninstallIntoClosingDialog(uninstaller, dialog);
    ASSERT_NE(nullptr, closing);
    ASSERT_TRUE(Click(closing, YES));
    EXPECT_TRUE(WaitForControlText(closing, STATUS_LINE, "Waiting  10"));

    // The hand-quit phase.
    EXPECT_TRUE(WaitForControlText(closing, STATUS_LINE, "The publication was not closed.", PHASE_WAIT_MS))
        << "status " << ControlText(closing, STATUS_LINE);
    EXPECT_EQ(QUIT_BY_HAND, ControlText(closing, INSTRUCTION));
    EXPECT_TRUE(standIn.Running());

    // The dialog gives up by itself with the stand-in still running (result 1): the
    // scan goes on, and the file tests find the stand-in's files in use.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(closing); }, PHASE_WAIT_MS)) << "the closing dialog stayed";
    EXPECT_TRUE(standIn.Running()) << "the uninstaller ended the instance itself";
    StopTheInUseNotice(uninstaller, dialog);
    ExpectUninstallRefused(uninstaller, dialog, buttons);
    ExpectUnchanged(before, folder);
    ASSERT_TRUE(CloseSetup(uninstaller, dialog));
    EXPECT_EQ("", CleanupScripts()) << "a clean-up script after a refused uninstall";
    PostMessageA(standIn.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, standIn.ExitCode());
  }
  ExpectUnchanged(before, folder);
  ASSERT_TRUE(WriteWholeFile(program, original));
}

TEST_F(UninstallInUse, TheRunningUninstallersOwnFileDoesNotCountAHeldDataFileDoes) {
  const std::string uninstallerPath = folder + "\\" + UNINSTALLER;
  const InstallationState before = StateOf(folder);
  // Held the way the publication holds its data files: others may read.
  HANDLE held = CreateFileA((folder + "\\" + HELD_DATA_FILE).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);

  SetupSession uninstaller;
  HWND dialog = StartOverInstallation(uninstaller, uninstallerPath, UNINSTALL_CAPTION);
  ASSERT_NE(nullptr, dialog);
  // The running uninstaller's file is locked, as the files-in-use test finds it.
  HANDLE exclusive = CreateFileA(uninstallerPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, exclusive) << "the running uninstaller's file opens exclusively";
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
  const ButtonState buttons = ButtonsOf(dialog);

  // The held data file counts: the notice, and nothing is removed.
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  StopTheInUseNotice(uninstaller, dialog);
  ExpectUninstallRefused(uninstaller, dialog, buttons);
  ExpectUnchanged(before, folder);
  CloseHandle(held);

  // Free again: the uninstall goes ahead, and only the uninstaller's own file stays.
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  EXPECT_EQ(nullptr, FindProcessWindow(uninstaller.Pid(), "#32770", CLOSING_CAPTION));
  ASSERT_TRUE(WaitForUninstalled(uninstaller, dialog));
  ExpectRemoved(folder, std::string(UNINSTALLER) + "\n");

  // After Exit the clean-up script takes the uninstaller and the folders.
  ASSERT_TRUE(ExitUninstallerAndWaitForCleanUp(uninstaller, dialog, folder, folder));
}
