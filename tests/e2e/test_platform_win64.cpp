// In a 64-bit prefix, as on every current Windows: the setup stays a 32-bit program, so
// an administrator's default folder is under "C:\Program Files (x86)" and the uninstall
// entry and the settings are in the 32-bit registry view (Wow6432Node), not the 64-bit
// one. Wine's own program list, a 64-bit client of the entry, lists the publication
// and removes it: it runs the entry's uninstaller, which uninstalls, and after Exit
// the clean-up script takes the uninstaller and the folders. The shortcuts go, the
// settings stay.
#include <gtest/gtest.h>

#include "driver.h"
#include "driver_install.h"
#include "driver_platform.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;
using namespace platform_driver;

namespace {

constexpr char DISPLAY_NAME[] = "Quillmark Atlas, 6th Edition, 2013";  // also the entry's key name
constexpr char UNINSTALLER[] = "Qa[Atlas-2013]set.exe";
constexpr char PUBLICATION[] = "Qa[Atlas-2013].exe";
constexpr char UNINSTALL_SHORTCUT[] = "Quillmark Atlas (2013) Uninstall.lnk";
constexpr char PUBLICATION_SHORTCUT[] = "Quillmark Atlas (2013).lnk";
// The 64-bit program list: sysnative is the 64-bit system folder to a 32-bit program.
constexpr char PROGRAM_LIST[] = "C:\\windows\\sysnative\\uninstaller.exe";
constexpr DWORD LIST_WAIT_MS = 30000;

// What Wine's program list shows.
std::string ProgramList() {
  std::string output;
  DWORD code = 1234;
  EXPECT_TRUE(RunAndCapture(std::string(PROGRAM_LIST) + " --list", LIST_WAIT_MS, &output, &code))
      << PROGRAM_LIST << " --list did not run";
  EXPECT_EQ(0u, code) << PROGRAM_LIST << " --list";
  return output;
}

// Where the entry and the settings are: "32" and/or "64", the views whose key opens.
std::string Views(HKEY root, const std::string& key) {
  std::string views;
  if (KeyExistsInView(root, key, KEY_WOW64_32KEY)) views += "32";
  if (KeyExistsInView(root, key, KEY_WOW64_64KEY)) views += views.empty() ? "64" : " 64";
  return views;
}

}  // namespace

TEST(PlatformWindows64, InstallThenRemoveThroughTheProgramList) {
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  ASSERT_TRUE(wow64) << "the prefix is not a 64-bit one";
  const std::string folder = std::string("C:\\Program Files (x86)\\") + DEFAULT_SUBPATH;
  const std::string source = PublicationSourceFolder();
  ASSERT_FALSE(source.empty()) << "TARGET_DIR is not set";

  // An administrator's installation into the default folder.
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION, WAIT_MS, ACCOUNT_ELEVATED_ADMIN);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    ASSERT_EQ(folder, ControlText(dialog, FOLDER_FIELD));
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(WaitForControlText(dialog, HINT, "Open proceeds to use the publication"));
    ASSERT_TRUE(CloseSetup(setup));
  }
  SCOPED_TRACE("installation folder " + folder + " holds:\n" + ListFolder(folder));
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE || row == FirstFileItem()) continue;
    EXPECT_EQ("", CompareFiles(source + "\\" + row->name, folder + "\\" + row->name)) << row->name;
  }
  EXPECT_TRUE(FileExists(folder + "\\" + UNINSTALLER));
  EXPECT_TRUE(FileExists(folder + "\\" + INSTALL_MARKER_NAME));
  EXPECT_EQ("32", Views(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)) << "the uninstall entry's registry views";
  EXPECT_EQ("32", Views(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY)) << "the settings' registry views";
  EXPECT_TRUE(KeyExistsInView(HKEY_LOCAL_MACHINE,
                              std::string("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                                  DISPLAY_NAME,
                              KEY_WOW64_64KEY))
      << "the 32-bit view is not Wow6432Node";
  std::string uninstallString;
  EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "UninstallString", &uninstallString));
  EXPECT_EQ("\"" + folder + "\\" + UNINSTALLER + "\"", uninstallString);
  ShortcutInfo link;
  EXPECT_TRUE(ReadShortcut(DefaultGroupFolder() + "\\" + PUBLICATION_SHORTCUT, &link))
      << "the group holds:\n" << ListFolder(DefaultGroupFolder());
  EXPECT_EQ(folder + "\\" + PUBLICATION, link.target);
  link = ShortcutInfo();
  EXPECT_TRUE(ReadShortcut(DefaultGroupFolder() + "\\" + UNINSTALL_SHORTCUT, &link));
  EXPECT_EQ(folder + "\\" + UNINSTALLER, link.target);

  // The program list shows the entry and removes it through our uninstaller.
  std::string listed = ProgramList();
  EXPECT_NE(std::string::npos, listed.find(DISPLAY_NAME)) << "the program list shows:\n" << listed;
  SetupProcess programList;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  std::string commandLine = std::string(PROGRAM_LIST) + " --remove \"" + DISPLAY_NAME + "\"";
  ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &programList.info))
      << commandLine;
  programList.started = true;
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindWindowA("#32770", UNINSTALL_CAPTION)) != nullptr; }))
      << "the program list did not start the uninstaller";
  SetupSession uninstaller;  // the process the program list started
  DWORD pid = 0;
  GetWindowThreadProcessId(dialog, &pid);
  uninstaller.Process().info.hProcess =
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pid);
  uninstaller.Process().info.dwProcessId = pid;
  uninstaller.Process().started = uninstaller.Process().info.hProcess != nullptr;
  ASSERT_TRUE(uninstaller.Process().started);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << ControlText(dialog, STATUS);
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"))
      << "message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
  EXPECT_EQ("", DescribeMessageBoxes(uninstaller.Pid()));
  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(uninstaller.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
  EXPECT_TRUE(WaitForExit(programList, WAIT_MS, &code)) << "the program list did not end with the uninstaller";
  EndProcess(programList);

  EXPECT_TRUE(WaitUntil([&] { return !FolderExists(folder) && CleanupScripts().empty(); }, 20000))
      << folder << " holds:\n" << ListFolder(folder) << "scripts in the temporary folder:\n" << CleanupScripts();
  EXPECT_TRUE(FolderExists("C:\\Program Files (x86)"));
  EXPECT_EQ("", Views(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)) << "the uninstall entry stays";
  EXPECT_EQ("32", Views(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY)) << "the settings' registry views after the uninstall";
  EXPECT_FALSE(FolderExists(DefaultGroupFolder())) << DefaultGroupFolder() << " holds:\n"
                                                   << ListFolder(DefaultGroupFolder());
  listed = ProgramList();
  EXPECT_EQ(std::string::npos, listed.find(DISPLAY_NAME)) << "the program list still shows:\n" << listed;
}
