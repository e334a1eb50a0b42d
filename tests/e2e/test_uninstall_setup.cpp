// Uninstall from the setup itself (setup mode), in one prefix, in this order:
//   - an installation without a Start Menu group (empty group name): the uninstall
//     removes the files and the folder and leaves the other profiles' start-up
//     shortcuts alone;
//   - an installation whose group then gets a shortcut of the user's own: the uninstall
//     deletes the uninstaller like any other file, leaves the user's shortcut and the
//     group, keeps the settings, writes no clean-up script; and the same run installs
//     again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr const char STARTUP_LINK[] = "Quillmark Atlas, 6th Edition, 2013.lnk";
constexpr const char SHELL_FOLDERS[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char USER_SHORTCUT[] = "My Atlas Notes.lnk";
constexpr const char USER_FILE[] = "C:\\Notes\\atlas notes.txt";

HWND GroupEdit(HWND dialog) { return GetWindow(GetDlgItem(dialog, GROUP_FIELD), GW_CHILD); }

// Waits until the completed installation's commit has deleted its backups and markers:
// the commit lets messages through, and a click that arrives in it is not carried out.
void WaitForCommit(const std::string& folder) {
  EXPECT_TRUE(WaitUntil([&] {
    return MarkedNames(folder).empty() && MarkedValueNames(SnapshotValues(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)).empty();
  })) << "the installation was not committed; " << folder << " holds:\n" << ListFolder(folder);
}

// Clicks Uninstall and waits for the not-installed state, without a message.
void UninstallAndWait(SetupSession& setup, HWND dialog) {
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"))
      << "status " << ControlText(dialog, STATUS) << "; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit"));
  EXPECT_EQ("", DescribeMessageBoxes(setup.Pid()));
}

void ExpectNoItemFiles(const std::string& folder) {
  EXPECT_EQ("", ItemFilesLeft(folder)) << folder << " holds:\n" << ListFolder(folder);
  EXPECT_FALSE(FolderExists(folder));
}

}  // namespace

TEST(UninstallFromSetup, EmptyGroupNameLeavesTheProfilesAlone) {
  // A start-up shortcut of another profile whose target is gone: only a group's
  // uninstall cleans the profiles.
  std::string userStartup;
  ASSERT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, SHELL_FOLDERS, "Startup", &userStartup));
  std::string profile = std::getenv("USERPROFILE") ? std::getenv("USERPROFILE") : "";
  ASSERT_EQ(0, userStartup.compare(0, profile.size(), profile)) << userStartup;
  const std::string otherStartup =
      profile.substr(0, profile.rfind('\\') + 1) + "other-user" + userStartup.substr(profile.size());
  ASSERT_TRUE(CreateFolderChain(otherStartup));
  ASSERT_TRUE(MakeShortcut(otherStartup + "\\" + STARTUP_LINK, "C:\\Gone\\Qa[Atlas-2013].exe"));

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  ASSERT_TRUE(TypeText(GroupEdit(dialog), ""));
  const std::string folder = ControlText(dialog, FOLDER_FIELD);
  ASSERT_TRUE(InstallAndAccept(setup));
  ASSERT_TRUE(WaitForInstalled(setup));
  ASSERT_TRUE(FileExists(folder + "\\" + INSTALL_MARKER_NAME));
  ASSERT_FALSE(FolderExists(DefaultGroupFolder())) << "a group was made for an empty group name";
  WaitForCommit(folder);

  UninstallAndWait(setup, dialog);
  ExpectNoItemFiles(folder);
  EXPECT_TRUE(FileExists(otherStartup + "\\" + STARTUP_LINK)) << "the profiles were cleaned without a group";
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
  ASSERT_TRUE(CloseSetup(setup));
  EXPECT_EQ("", CleanupScripts());
}

TEST(UninstallFromSetup, UserShortcutStaysAndTheSameRunInstallsAgain) {
  ASSERT_TRUE(CreateFolderChain("C:\\Notes"));
  ASSERT_TRUE(WriteWholeFile(USER_FILE, "mine"));

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  ASSERT_TRUE(TypeText(GroupEdit(dialog), DEFAULT_GROUP));  // the last run recorded none
  const std::string folder = ControlText(dialog, FOLDER_FIELD);
  ASSERT_TRUE(InstallAndAccept(setup));
  ASSERT_TRUE(WaitForInstalled(setup));
  ASSERT_TRUE(MakeShortcut(DefaultGroupFolder() + "\\" + USER_SHORTCUT, USER_FILE));
  WaitForCommit(folder);
  EXPECT_TRUE(ControlEnabled(dialog, UNINSTALL));

  UninstallAndWait(setup, dialog);
  ExpectNoItemFiles(folder);  // the uninstaller too: it is not the running program
  EXPECT_EQ(USER_SHORTCUT + std::string("\n"), ListFolder(DefaultGroupFolder())) << "the group holds more or less";
  EXPECT_TRUE(FileExists(USER_FILE)) << "the user's shortcut's target went";
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
  std::string recorded;
  EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Group", &recorded)) << "the settings went";
  EXPECT_EQ(DEFAULT_GROUP, recorded);
  EXPECT_EQ("&Install", ControlText(dialog, INSTALL));
  EXPECT_TRUE(ControlEnabled(dialog, INSTALL)) << "Install stays disabled after the uninstall";
  EXPECT_FALSE(ControlEnabled(dialog, UNINSTALL));
  EXPECT_EQ("", CleanupScripts());

  // Installing again in the same run.
  ASSERT_TRUE(InstallAndAccept(setup));
  ASSERT_TRUE(WaitForInstalled(setup));
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_FILE) {
      EXPECT_TRUE(FileExists(folder + "\\" + row->name)) << row->name;
    }
  }
  EXPECT_TRUE(FileExists(DefaultGroupFolder() + "\\Quillmark Atlas (2013).lnk"));
  EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
  ASSERT_TRUE(CloseSetup(setup));
  EXPECT_EQ("", CleanupScripts()) << "a clean-up script after a setup run";
  EXPECT_TRUE(FileExists(folder + "\\" + INSTALL_MARKER_NAME));
}
