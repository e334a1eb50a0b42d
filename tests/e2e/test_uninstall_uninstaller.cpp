// Uninstall from the written uninstaller in its installation folder, a folder whose
// name holds percent signs around a variable that the environment defines: every file
// but the uninstaller goes, with no message for it, and the folder stays; the group, the
// uninstall entry and the start-up shortcuts go, also the stale one of another profile,
// while one whose target opens stays; the settings remain. After Exit the clean-up
// script deletes the uninstaller, the folders and itself, and touches nothing in the
// folder that the variable names. The same when the uninstaller is started with its own
// folder as the current directory (as a double click in Explorer starts it), here with a
// temporary folder whose path has a space. Without a temporary folder the uninstaller
// stays, and the user is told.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr const char PARENT[] = "C:\\%ATLASDECOY%";
constexpr const char FOLDER[] = "C:\\%ATLASDECOY%\\Atlas 100%";
constexpr const char DECOY_FOLDER[] = "C:\\Decoy\\Atlas 100";  // where the expanded text would lead
constexpr const char UNINSTALLER[] = "Qa[Atlas-2013]set.exe";
constexpr const char STARTUP_LINK[] = "Quillmark Atlas, 6th Edition, 2013.lnk";
constexpr const char SHELL_FOLDERS[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The Startup folder of profile `name`: the current user's with the profile folder
// replaced.
std::string ProfileStartup(const std::string& startup, const std::string& name) {
  std::string profile = std::getenv("USERPROFILE") ? std::getenv("USERPROFILE") : "";
  size_t slash = profile.rfind('\\');
  if (slash == std::string::npos || startup.compare(0, profile.size(), profile) != 0) return "";
  return profile.substr(0, slash + 1) + name + startup.substr(profile.size());
}

}  // namespace

TEST(UninstallFromUninstaller, EverythingButItselfThenTheScriptTakesTheRest) {
  ASSERT_TRUE(SetEnvironmentVariableA("ATLASDECOY", "Decoy"));  // inherited by the setups and the script
  ASSERT_TRUE(CreateFolderChain(DECOY_FOLDER));
  ASSERT_TRUE(WriteWholeFile(std::string(DECOY_FOLDER) + "\\" + UNINSTALLER, "someone else's"));

  // The installation.
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), FOLDER));
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(CloseSetup(setup));
  }
  ASSERT_TRUE(FileExists(std::string(FOLDER) + "\\" + INSTALL_MARKER_NAME)) << ListFolder(FOLDER);
  ASSERT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));

  // Start-up shortcuts: the current user's and all users', and two of other profiles.
  std::string userStartup, commonStartup;
  ASSERT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, SHELL_FOLDERS, "Startup", &userStartup));
  ASSERT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, SHELL_FOLDERS, "Common Startup", &commonStartup));
  const std::string program = std::string(FOLDER) + "\\Qa[Atlas-2013].exe";
  const std::string staleStartup = ProfileStartup(userStartup, "stale-user");
  const std::string liveStartup = ProfileStartup(userStartup, "live-user");
  ASSERT_NE("", staleStartup) << userStartup << " is not below the profile " << std::getenv("USERPROFILE");
  ASSERT_TRUE(CreateFolderChain("C:\\Elsewhere\\Atlas"));
  ASSERT_TRUE(WriteWholeFile("C:\\Elsewhere\\Atlas\\Qa[Atlas-2013].exe", "installed for that user"));
  struct {
    std::string folder, target;
  } const startups[] = {{userStartup, program},
                        {commonStartup, program},
                        {staleStartup, "C:\\Gone\\Atlas\\Qa[Atlas-2013].exe"},
                        {liveStartup, "C:\\Elsewhere\\Atlas\\Qa[Atlas-2013].exe"}};
  for (const auto& s : startups) {
    ASSERT_TRUE(CreateFolderChain(s.folder)) << s.folder;
    ASSERT_TRUE(MakeShortcut(s.folder + "\\" + STARTUP_LINK, s.target)) << s.folder;
  }

  // The uninstall from the uninstaller.
  SetupSession uninstaller;
  HWND dialog = StartCopy(uninstaller, std::string(FOLDER) + "\\" + UNINSTALLER, UNINSTALL_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << ControlText(dialog, STATUS);
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  EXPECT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"))
      << "status " << ControlText(dialog, STATUS) << "; message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit"));
  EXPECT_EQ("", DescribeMessageBoxes(uninstaller.Pid()));
  EXPECT_FALSE(ControlEnabled(dialog, INSTALL));
  EXPECT_FALSE(ControlEnabled(dialog, UNINSTALL));

  EXPECT_EQ(std::string(UNINSTALLER) + "\n", ItemFilesLeft(FOLDER)) << FOLDER << " holds:\n" << ListFolder(FOLDER);
  EXPECT_FALSE(FolderExists(DefaultGroupFolder())) << DefaultGroupFolder() << " holds:\n" << ListFolder(DefaultGroupFolder());
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
  std::string recorded;
  EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Folder", &recorded)) << "the settings went";
  EXPECT_EQ(FOLDER, recorded);
  EXPECT_FALSE(FileExists(userStartup + "\\" + STARTUP_LINK));
  EXPECT_FALSE(FileExists(commonStartup + "\\" + STARTUP_LINK));
  EXPECT_FALSE(FileExists(staleStartup + "\\" + STARTUP_LINK)) << "the stale start-up shortcut stays";
  EXPECT_TRUE(FileExists(liveStartup + "\\" + STARTUP_LINK)) << "a start-up shortcut whose target opens went";

  // Exit: no message, and the script finishes the job once the uninstaller has ended.
  ASSERT_TRUE(ExitUninstallerAndWaitForCleanUp(uninstaller, dialog, PARENT, FOLDER));
  EXPECT_EQ("", CleanupScripts());
  std::string decoy;
  EXPECT_TRUE(ReadWholeFile(std::string(DECOY_FOLDER) + "\\" + UNINSTALLER, &decoy));
  EXPECT_EQ("someone else's", decoy) << "the script deleted the folder the variable names";
}

// Started from its own folder, with the temporary folder "C:\Temp Space" and a file
// "C:\Temp" of the user's where a path split at the space would lead: after Exit the
// script removes the uninstaller and the installation folder (it does not sit in it as
// its current directory), deletes itself, ends, and leaves the user's file alone.
TEST(UninstallFromUninstaller, StartedFromItsOwnFolderWithASpaceInTheTemporaryFolder) {
  const std::string folder = "C:\\Atlas Own Folder";
  const std::string temp = "C:\\Temp Space";
  ASSERT_TRUE(CreateFolderChain(temp));
  ASSERT_TRUE(WriteWholeFile("C:\\Temp", "the user's"));
  ASSERT_TRUE(SetEnvironmentVariableA("TMP", temp.c_str()));  // the driver's and the setups'
  ASSERT_TRUE(SetEnvironmentVariableA("TEMP", temp.c_str()));
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), folder));
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(CloseSetup(setup));
  }

  SetupSession uninstaller;
  HWND dialog = StartCopy(uninstaller, folder + "\\" + UNINSTALLER, UNINSTALL_CAPTION, folder.c_str());
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed"));
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"))
      << "message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
  EXPECT_EQ(std::string(UNINSTALLER) + "\n", ItemFilesLeft(folder));
  ASSERT_TRUE(ExitUninstallerAndWaitForCleanUp(uninstaller, dialog, folder, folder));
  std::string decoy;
  EXPECT_TRUE(ReadWholeFile("C:\\Temp", &decoy)) << "the script deleted the user's file C:\\Temp";
  EXPECT_EQ("the user's", decoy);
  EXPECT_TRUE(FolderExists(temp));
}

// Without a usable temporary folder no script can be written: after Exit the user sees
// "File not deleted" with the uninstaller's path (no owner window), and the uninstaller
// and its folder stay.
TEST(UninstallFromUninstaller, NoScriptWithoutATemporaryFolder) {
  const std::string folder = "C:\\Atlas Without Temp";
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), folder));
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(CloseSetup(setup));
  }
  const std::string uninstallerPath = folder + "\\" + UNINSTALLER;
  ASSERT_TRUE(FileExists(uninstallerPath));

  // The uninstaller's temporary folder does not exist.
  char tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
  GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
  GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
  SetEnvironmentVariableA("TMP", "C:\\No Such Temp");
  SetEnvironmentVariableA("TEMP", "C:\\No Such Temp");
  SetupSession uninstaller;
  HWND dialog = StartCopy(uninstaller, uninstallerPath, UNINSTALL_CAPTION);
  SetEnvironmentVariableA("TMP", tmp);
  SetEnvironmentVariableA("TEMP", temp);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed"));
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"));
  ASSERT_TRUE(Click(dialog, EXIT));

  HWND box = WaitForMessageBox(uninstaller.Pid(), uninstallerPath.c_str());
  ASSERT_NE(nullptr, box) << "no message; message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
  EXPECT_EQ("File not deleted", MessageBoxText(box));
  EXPECT_EQ(nullptr, GetWindow(box, GW_OWNER));
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(uninstaller.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
  EXPECT_TRUE(FileExists(uninstallerPath));
  EXPECT_FALSE(FileExists(folder + "\\" + INSTALL_MARKER_NAME));
  EXPECT_FALSE(FolderExists("C:\\No Such Temp"));
}
