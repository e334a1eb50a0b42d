// The points of the change matrix that showed a window, each kept: the case stopped
// just before the named change, then the restart that showed it, and the machine must
// be exactly the prior or the new state (driver_changes.h).
#include <gtest/gtest.h>

#include "driver_changes.h"
#include "setup_dialog.h"

using namespace change_matrix;
using namespace install_driver;
using namespace setup_dialog;

namespace {

struct FoundPoint {
  const char* what;   // what the window did
  ChangeCase c;
  const char* operation;  // the change the stop prevents: its operation and the end of its object
  const char* object;
  Restart restart;
};

void RunFound(const FoundPoint& point) {
  ASSERT_TRUE(UseChangesSetup()) << "the test variant of the setup is missing";
  std::vector<std::string> changes = CountCaseChanges(point.c);
  unsigned n = FindChange(changes, point.operation, point.object);
  ASSERT_GT(n, 0u) << "no change \"" << point.operation << " ..." << point.object << "\" in the " << CaseName(point.c);
  CaseReference reference = MakeReference(point.c);
  std::string stopLine;
  EXPECT_EQ("", RunPoint(point.c, reference, n, point.restart, &stopLine))
      << point.what << "\nstopped at: " << stopLine << "\nthen " << RestartName(point.restart);
}

}  // namespace

// The settings moved aside and the folder not yet written again: the next run took the
// default folder and installed there, away from the installation it was to replace.
TEST(ChangeFound, SettingsMovedAsideThenComplete) {
  RunFound({"the next run installed into the default folder", CASE_OVER_PRIOR, "set value", "Folder",
            RESTART_COMPLETE});
}

// A current user's installation whose marker was moved aside and not yet written
// again: the next run did not find the per-user installation, read the machine's
// settings, fell back to the default folder, and its restore left the crashed folder
// with its backups.
TEST(ChangeFound, MarkerMovedAsideInAPerUserInstallationThenStopAtOnce) {
  RunFound({"the restore did not reach the crashed folder", CASE_OVER_PER_USER_PRIOR, "create",
            "\\Qa[Atlas-2013]done.txt", RESTART_STOP_AT_ONCE});
}

// A first installation cut off once its uninstall entry's key was made: the restore
// left the empty key.
TEST(ChangeFound, FirstInstallCutOffAfterTheEntryKeyThenStopAtOnce) {
  RunFound({"an empty uninstall key was left", CASE_FIRST, "set value", "DisplayName!", RESTART_STOP_AT_ONCE});
}

// A first installation cut off once its group folder was made: the restore left the
// empty group folder.
TEST(ChangeFound, FirstInstallCutOffAfterTheGroupFolderThenStopAtOnce) {
  RunFound({"an empty group folder was left", CASE_FIRST, "create", "Quillmark Atlas (2013) Uninstall!lnk",
            RESTART_STOP_AT_ONCE});
}

// The commit cut off half way: the next run kept the objects the commit had not reached
// as the prior state and its restore mixed them back in among the committed ones.
TEST(ChangeFound, CommitCutOffHalfWayThenStopAtOnce) {
  RunFound({"some items committed, some restored", CASE_OVER_PRIOR, "delete", "\\Qa[Atlas-2013]3#dat",
            RESTART_STOP_AT_ONCE});
}


// The prior marker moved aside and the new one not yet written, then an uninstall: the
// installation was not recognised, nothing was offered for uninstall, and the files,
// the backups and the journal's values stayed.
TEST(ChangeFound, MarkerMovedAsideThenUninstall) {
  RunFound({"the cut-off installation was not offered for uninstall", CASE_OVER_PRIOR, "create",
            "\\Qa[Atlas-2013]done.txt", RESTART_UNINSTALL});
}

// The restore cut off between deleting the new marker and moving the prior one back,
// then an uninstall: as above, the installation was not recognised.
TEST(ChangeFound, RestoreCutOffBeforeTheMarkerWentBackThenUninstall) {
  RunFound({"the installation whose restore was cut off was not offered for uninstall", CASE_RESTORE, "move",
            "\\Qa[Atlas-2013]done#txt", RESTART_UNINSTALL});
}

// A first installation cut off between the marker's absence marker and the marker:
// the next run shows it partially installed (Install and Uninstall offered, no Open),
// and its uninstall takes the files and every journal object with the folder.
TEST(ChangeFound, FirstInstallCutOffBeforeItsMarkerIsOfferedForUninstall) {
  ASSERT_TRUE(UseChangesSetup()) << "the test variant of the setup is missing";
  std::vector<std::string> changes = CountCaseChanges(CASE_FIRST);
  unsigned n = FindChange(changes, "create", "\\Qa[Atlas-2013]done.txt");
  ASSERT_GT(n, 0u) << "no creation of the marker in the first installation";
  std::vector<std::string> log;
  ASSERT_TRUE(StopCaseAt(CASE_FIRST, n, &log));
  const std::string folder = CaseFolder(CASE_FIRST);
  ASSERT_TRUE(FileExists(folder + "\\Qa[Atlas-2013]done!txt"));
  ASSERT_FALSE(FileExists(folder + "\\Qa[Atlas-2013]done.txt"));

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  EXPECT_EQ("Partially Installed", ControlText(dialog, STATUS));
  EXPECT_EQ("E&xit", ControlText(dialog, EXIT));
  EXPECT_EQ("&Install", ControlText(dialog, INSTALL));
  EXPECT_TRUE(ControlEnabled(dialog, INSTALL));
  ASSERT_TRUE(ControlEnabled(dialog, UNINSTALL));
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  EXPECT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed", INSTALL_WAIT_MS))
      << "message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  EXPECT_TRUE(fault_matrix::ExitSetup(setup, dialog));
  EXPECT_FALSE(FolderExists(folder)) << "the installation folder stayed";
  EXPECT_EQ("", fault_matrix::JournalLeftovers(folder));
}

// A first installation cut off before its first file: nothing in the folder marks it,
// only its journalled values. The next run was not offered its uninstall; it now is,
// and the uninstall leaves the machine as it was before.
TEST(ChangeFound, FirstInstallCutOffBeforeItsFirstFileThenUninstall) {
  RunFound({"the installation cut off before its first file was not offered for uninstall", CASE_FIRST, "create",
            "\\Qa[Atlas-2013]set!exe", RESTART_UNINSTALL});
}

// A first installation for all users cut off after its shortcuts, before its entry:
// the scope was recorded only at the end, so the uninstall took the current user's
// scope and left the all-users group with shortcuts to deleted files. The scope is now
// recorded as the installation begins as well.
TEST(ChangeFound, FirstInstallCutOffBeforeItsEntryThenUninstall) {
  RunFound({"the uninstall of the cut-off installation missed its all-users group", CASE_FIRST, "set value",
            "DisplayName", RESTART_UNINSTALL});
}

// The settings moved aside, then an uninstall: it discarded the journal and with it
// the recorded group and folder that the cut-off run had not written again.
TEST(ChangeFound, SettingsMovedAsideThenUninstall) {
  RunFound({"the recorded settings were lost", CASE_OVER_PRIOR, "set value", "AllUsers#", RESTART_UNINSTALL});
}
