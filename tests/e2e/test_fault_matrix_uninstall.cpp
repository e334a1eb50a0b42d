// The fault matrix, (c): an uninstall leaves nothing of the publication but the
// settings key, over a prior installation (tests/e2e/driver_matrix.h) whose folder
// also holds a file of the user's and whose group a shortcut of the user's:
//   - after the setup was ended hard at each point of an installation: started again,
//     Uninstall;
//   - after a completed installation whose uninstall was ended hard at each point of
//     the uninstall: started again, Uninstall.
// Left afterwards: the user's file and shortcut, the settings key; nothing else of the
// publication, no backup or marker, no uninstall entry under either root.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "driver_matrix.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace setup_dialog;

namespace {

// Empty when only the settings key and the user's own file and shortcut are left.
std::string PublicationLeftovers() {
  std::string out;
  const std::string folder = ListFolder(PRIOR_FOLDER);
  if (folder != "my notes.txt\n") out += std::string("the folder holds:\n") + folder;
  const std::string group = ListFolder(CommonGroupFolder());
  if (group != "My notes.lnk\n") out += "the common group holds:\n" + group;
  if (FolderExists(UserGroupFolder())) out += "the user's group holds:\n" + ListFolder(UserGroupFolder());
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (RegistryKeyExists(root, UNINSTALL_KEY))
      out += std::string("an uninstall entry under ") + (root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU") + "\n";
  }
  if (!RegistryKeyExists(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY)) out += "the settings key went\n";
  out += JournalLeftovers();
  return out;
}

// Starts the setup and uninstalls what it finds; true when the setup then ended with 0.
// An installation the setup no longer recognises (its marker went) cannot be
// uninstalled: the setup is left as it is, and what remains is what the check finds.
bool StartAndUninstall(std::string* how) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (!dialog) return false;
  if (!WaitForControlText(dialog, OPTIONS, "O&ptions >>")) return false;
  if (!ControlEnabled(dialog, UNINSTALL)) {
    *how = "nothing to uninstall (status " + ControlText(dialog, STATUS) + ")";
  } else {
    *how = "uninstalled";
    if (!Click(dialog, UNINSTALL)) return false;
    if (!WaitForControlText(dialog, STATUS, "Not Installed", INSTALL_WAIT_MS)) {
      ADD_FAILURE() << "the uninstall did not end; status " << ControlText(dialog, STATUS) << "; message boxes:\n"
                    << DescribeMessageBoxes(setup.Pid());
      return false;
    }
    EXPECT_EQ("", DescribeMessageBoxes(setup.Pid()));
  }
  return ExitSetup(setup, dialog);
}

// A point of the uninstall, as the driver sees it from outside: the condition after
// the Uninstall click at which the setup is ended.
struct UninstallPoint {
  const char* what;
  std::function<bool(HWND dialog)> reached;
};

void CountAndPrint(const std::string& point, const std::string& how, const std::string& left, int* tried, int* clean) {
  ++*tried;
  if (left.empty()) ++*clean;
  EXPECT_EQ("", left) << "after " << point << " and " << how;
  std::printf("matrix (c): %-70s %s: %s\n", point.c_str(), how.c_str(), left.empty() ? "only the settings left" : "LEFT BEHIND");
}

}  // namespace

TEST(FaultMatrixUninstall, EveryHardStopPointOfTheInstallationThenUninstall) {
  int tried = 0, clean = 0;
  for (int i = 0; i < HARD_STOP_POINT_COUNT; ++i) {
    MakePriorInstallation();
    if (HasFatalFailure()) return;
    std::string seen = HardStopAt(HARD_STOP_POINTS[i]);
    if (seen.empty()) continue;
    std::string how;
    EXPECT_TRUE(StartAndUninstall(&how)) << "after the hard stop at " << seen;
    CountAndPrint("install stopped hard at " + seen, how, PublicationLeftovers(), &tried, &clean);
  }
  std::printf("matrix (c): %d install points tried, %d left only the settings\n", tried, clean);
  EXPECT_EQ(HARD_STOP_POINT_COUNT, tried);
}

TEST(FaultMatrixUninstall, EveryHardStopPointOfTheUninstallThenUninstallAgain) {
  auto gone = [](const std::string& path) { return [path](HWND) { return !FileExists(path); }; };
  const std::string folder = std::string(PRIOR_FOLDER) + "\\";
  const UninstallPoint points[] = {
      {"right after the click", [](HWND) { return true; }},
      {"the uninstaller gone", gone(folder + "Qa[Atlas-2013]set.exe")},
      {"the uninstall entry gone", [](HWND) { return !RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY); }},
      {"the publication's shortcut gone", gone(CommonGroupFolder() + "\\Quillmark Atlas (2013).lnk")},
      {"the first data file gone", gone(folder + "Qa[Atlas-2013]1.dat")},
      {"the fifth data file gone", gone(folder + "Qa[Atlas-2013]5.dat")},
      {"the program gone", gone(folder + "Qa[Atlas-2013].exe")},
      {"the marker gone", gone(folder + INSTALL_MARKER_NAME)},
  };
  int tried = 0, clean = 0;
  for (const UninstallPoint& point : points) {
    SCOPED_TRACE(point.what);
    MakePriorInstallation();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InstallToTheEnd());
    {
      SetupSession setup;
      HWND dialog = setup.Start(SETUP_CAPTION);
      ASSERT_NE(nullptr, dialog);
      ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
      ASSERT_TRUE(ControlEnabled(dialog, UNINSTALL));
      ASSERT_TRUE(Click(dialog, UNINSTALL));
      bool reached = WaitUntil([&] { return point.reached(dialog); }, INSTALL_WAIT_MS);
      EndProcess(setup.Process());
      if (!reached) {
        ADD_FAILURE() << "the uninstall never reached the point";
        continue;
      }
    }
    std::string how;
    EXPECT_TRUE(StartAndUninstall(&how));
    CountAndPrint(std::string("uninstall stopped hard at ") + point.what, how, PublicationLeftovers(), &tried, &clean);
  }
  std::printf("matrix (c): %d uninstall points tried, %d left only the settings\n", tried, clean);
  EXPECT_EQ(int(sizeof points / sizeof points[0]), tried);
}
