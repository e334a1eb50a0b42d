// Helpers of the publication-in-use scenarios (see driver_in_use.h).
#include "driver_in_use.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "setup_dialog.h"

using namespace install_driver;

namespace in_use_driver {

std::string InstalledFolder() {
  std::string folder;
  ReadRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Folder", &folder);
  return folder;
}

// A recorded folder alone is not enough: the program file and the uninstall key must exist too,
// otherwise a setup is run. An empty result means that the setup did not start or one of its steps
// failed, so callers must check it before building paths from it.
std::string Installation() {
  std::string folder = InstalledFolder();
  if (!folder.empty() && FileExists(folder + "\\" + PUBLICATION) &&
      RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)) {
    return folder;
  }
  SetupSession setup;
  if (setup.Start(setup_dialog::SETUP_CAPTION) == nullptr) return "";
  // Each step needs the one before it, and && ends the chain at the first that fails. The folder
  // is read back only after the setup has closed.
  if (!InstallAndAccept(setup) || !WaitForInstalled(setup) || !CloseSetup(setup)) return "";
  return InstalledFolder();
}

// The initializers must keep the member order of InstallationState: files and group share one
// type, settings and uninstallEntry another, so a swapped pair would still compile. The group is
// read from the default group folder, whatever `folder` is.
InstallationState StateOf(const std::string& folder) {
  return {SnapshotFolder(folder), SnapshotFolder(DefaultGroupFolder()),
          SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY), SnapshotValues(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)};
}

// EXPECT rather than ASSERT, so a difference in the files does not hide one in the registry.
void ExpectUnchanged(const InstallationState& before, const std::string& folder) {
  InstallationState after = StateOf(folder);
  EXPECT_EQ("", CompareSnapshots(before.files, after.files)) << "in " << folder;
  EXPECT_EQ("", CompareSnapshots(before.group, after.group)) << "in " << DefaultGroupFolder();
  EXPECT_EQ(before.settings, after.settings) << "settings now:\n" << DescribeValues(after.settings);
  EXPECT_EQ(before.uninstallEntry, after.uninstallEntry) << "uninstall entry now:\n"
                                                         << DescribeValues(after.uninstallEntry);
}

bool PutStandInPlace(const std::string& folder, std::string* original) {
  const std::string program = folder + "\\" + PUBLICATION;
  const char* target = std::getenv("TARGET_DIR");
  if (target == nullptr) {
    ADD_FAILURE() << "TARGET_DIR is not set";
    return false;
  }
  // Read before the copy below replaces the program; when this fails, the installed file is still
  // untouched.
  if (!ReadWholeFile(program, original)) {
    ADD_FAILURE() << "cannot read " << program;
    return false;
  }
  const std::string standIn = HostToWindowsPath(std::string(target) + "/tests/programs/stubborn_publication.exe");
  // FALSE lets the copy overwrite the existing program. Windows refuses this while that program is
  // running, so it must have ended first.
  if (!CopyFileA(standIn.c_str(), program.c_str(), FALSE)) {
    ADD_FAILURE() << "cannot copy " << standIn << " over " << program << " (error " << GetLastError() << ")";
    return false;
  }
  return true;
}

Program::~Program() { EndProcess(process_); }

bool Program::Start(const std::string& path, const std::string& folder) {
  if (!StartProgram(process_, path, folder.c_str())) {
    ADD_FAILURE() << "could not start " << path;
    return false;
  }
  // A program that shows no window in time stays in process_, so the destructor still ends it.
  if (!WaitUntil([&] { return Window() != nullptr; })) {
    ADD_FAILURE() << path << " shows no window";
    return false;
  }
  return true;
}

HWND Program::Window() const { return FindProcessWindow(process_.info.dwProcessId, nullptr, nullptr); }

bool Program::Running() const { return IsRunning(process_); }

DWORD Program::ExitCode(DWORD timeoutMs) {
  DWORD code = STILL_ACTIVE;
  // STILL_ACTIVE is 259, so a program that itself exits with 259 looks as if it were still
  // running.
  if (!WaitForExit(process_, timeoutMs, &code)) return STILL_ACTIVE;
  return code;
}

HWND WaitForClosingDialog(SetupSession& setup, HWND mainDialog) {
  HWND closing = WaitForDialog(setup.Pid(), CLOSING_CAPTION);
  if (closing == nullptr) {
    ADD_FAILURE() << "no closing dialog; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    return nullptr;
  }
  // From here on a mismatch adds a failure but the dialog is still returned, so the caller can go
  // on to answer it.
  EXPECT_EQ(mainDialog, GetWindow(closing, GW_OWNER)) << "the closing dialog is not owned by the main dialog";
  EXPECT_EQ("Do you want the publication closed?", ControlText(closing, QUESTION));
  EXPECT_TRUE(ControlEnabled(closing, YES));
  return closing;
}

// The ASSERTs return from this function only; a caller that must not go on has to check for a
// fatal failure itself.
void StopTheInUseNotice(SetupSession& setup, HWND mainDialog) {
  HWND notice = WaitForDialog(setup.Pid(), IN_USE_CAPTION, FILE_TEST_WAIT_MS);
  ASSERT_NE(nullptr, notice) << "no in-use notice; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  EXPECT_EQ(mainDialog, GetWindow(notice, GW_OWNER));
  EXPECT_EQ(QUIT_BY_HAND, ControlText(notice, 1031));
  EXPECT_EQ("&Stop", ControlText(notice, IDCANCEL));
  ASSERT_TRUE(Click(notice, IDCANCEL));
  // Waits until the notice is gone, so that a later search cannot find this one again.
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(notice); }));
}

}  // namespace in_use_driver
