// Empty folders of the user's above the installation folder (C:\UserEmpty\Docs, made
// before the setup starts): leaving a stopped installation removes only the levels
// that the installation made, and the user's folders stay. The uninstall keeps its walk
// to the root (a later run cannot know who made a level): after a completed
// installation it removes them as well once they are empty.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr char USER_TOP[] = "C:\\UserEmpty";
constexpr char USER_DOCS[] = "C:\\UserEmpty\\Docs";
constexpr char FOLDER[] = "C:\\UserEmpty\\Docs\\Atlas\\Sixth";

void StartInto(SetupSession& setup) {
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), FOLDER));
  ASSERT_TRUE(InstallAndAccept(setup));
}

}  // namespace

TEST(UserFolders, StopThenLeaveKeepsTheUsersEmptyFolders) {
  ASSERT_TRUE(CreateFolderChain(USER_DOCS));
  SetupSession setup;
  StartInto(setup);
  if (HasFatalFailure()) return;
  std::string seen = StopWhenHintStartsWithAny(setup, CopyHintsFrom("2.dat"));
  ASSERT_NE("", seen);
  ASSERT_TRUE(WaitForStopped(setup));
  ASSERT_TRUE(CloseSetup(setup));
  EXPECT_FALSE(FolderExists("C:\\UserEmpty\\Docs\\Atlas")) << ListFolder("C:\\UserEmpty\\Docs\\Atlas");
  EXPECT_TRUE(FolderExists(USER_DOCS)) << "the user's empty folder went with the restore";
  EXPECT_TRUE(FolderExists(USER_TOP));
}

TEST(UserFolders, TheUninstallKeepsItsWalkToTheRoot) {
  ASSERT_TRUE(CreateFolderChain(USER_DOCS));
  {
    SetupSession setup;
    StartInto(setup);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(CloseSetup(setup));
  }
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed"));
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed")) << DescribeMessageBoxes(setup.Pid());
  ASSERT_TRUE(CloseSetup(setup));
  EXPECT_FALSE(FolderExists(USER_TOP)) << ListFolder(USER_TOP);
}
