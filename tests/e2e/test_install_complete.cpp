// A first installation into the default folder, and what it leaves: every file equal to
// its source in the build tree, the marker, both shortcuts, the uninstall entry, the
// settings, no journal backup or marker anywhere, and the dialog in the state
// "installed in this run". The written uninstaller, started from the folder, is the
// uninstaller of that installation. A second setup run then shows the installation.
// The two tests share the installation: the second runs after the first in this
// program's prefix. The post-check verifies the uninstaller's signature on the host.
#include <gtest/gtest.h>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr const char UNINSTALLER[] = "Qa[Atlas-2013]set.exe";
constexpr const char PUBLICATION[] = "Qa[Atlas-2013].exe";
constexpr const char UNINSTALL_SHORTCUT[] = "Quillmark Atlas (2013) Uninstall.lnk";
constexpr const char PUBLICATION_SHORTCUT[] = "Quillmark Atlas (2013).lnk";

// The folder the first test installed into, as the settings record it.
std::string InstalledFolder() {
  std::string folder;
  ReadRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Folder", &folder);
  return folder;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
std::string GroupFolder() { return CommonProgramsFolder() + "\\" + DEFAULT_GROUP; }

// The signed uninstaller image of the build, which the setup must write byte for byte.
std::string SignedUninstallerImage() {
  const char* target = std::getenv("TARGET_DIR");
  return target ? HostToWindowsPath(std::string(target) + "/signing/uninstaller-signed.exe") : "";
}

struct ExpectedValue {
  const char* name;
  std::string data;  // as SnapshotValues shows it: "type:data"
};

// True when no journal backup or marker is left in the folder, the group folder, the
// settings key or the uninstall entry.
bool NoJournalTraces(const std::string& folder) {
  for (const std::string& path : {folder, GroupFolder()}) {
    if (!MarkedNames(path).empty()) return false;
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const std::string& key : {std::string(INSTALLED_SUBKEY), std::string(UNINSTALL_KEY)}) {
      if (!MarkedValueNames(SnapshotValues(root, key.c_str())).empty()) return false;
    }
  }
  return true;
}

void ExpectNoJournalTraces(const std::string& folder) {
  for (const std::string& path : {folder, GroupFolder()}) {
    std::vector<std::string> marked = MarkedNames(path);
    EXPECT_TRUE(marked.empty()) << "journal files left in " << path << ":\n" << ListFolder(path);
  }
  const std::string settingsKey = INSTALLED_SUBKEY;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const std::string& key : {settingsKey, std::string(UNINSTALL_KEY)}) {
      ValueSnapshot values = SnapshotValues(root, key.c_str());
      EXPECT_TRUE(MarkedValueNames(values).empty())
          << "journal values left under " << (root == HKEY_LOCAL_MACHINE ? "HKLM\\" : "HKCU\\") << key << ":\n"
          << DescribeValues(values);
    }
  }
}

}  // namespace

TEST(InstallComplete, FirstInstallationIntoTheDefaultFolder) {
  const std::string source = PublicationSourceFolder();
  ASSERT_FALSE(source.empty()) << "TARGET_DIR is not set";

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  // Which default this user gets (Program Files or the application data folder) is the
  // first-start scenario's concern; this one installs into whichever is shown.
  const std::string folder = ControlText(dialog, FOLDER_FIELD);
  ASSERT_TRUE(EndsWith(folder, std::string("\\") + DEFAULT_SUBPATH)) << "default folder " << folder;
  ASSERT_FALSE(FolderExists(folder)) << folder << " exists before the installation";
  ASSERT_TRUE(InstallAndAccept(setup));
  ASSERT_TRUE(WaitForInstalled(setup));

  // The dialog: installed in this run.
  EXPECT_EQ("Installed", ControlText(dialog, STATUS));
  EXPECT_EQ("Re&install", ControlText(dialog, INSTALL));
  EXPECT_FALSE(ControlEnabled(dialog, INSTALL)) << "Install is enabled after the installation";
  EXPECT_EQ("&Open", ControlText(dialog, EXIT));
  // The hint line explains the button that now has the focus, not the last step.
  EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, HINT) == "Open proceeds to use the publication"; }))
      << "the hint line reads \"" << ControlText(dialog, HINT) << "\"";
  // The commit runs after button 2 reads "&Open" and the focus has moved to it (its hint
  // is shown then too), and it lets messages through after each file: what is on disk
  // and in the registry is checked once it has ended (ExpectNoJournalTraces below fails
  // when it never does).
  WaitUntil([&] { return NoJournalTraces(folder); });

  // The files: each equal to its source; the uninstaller equal to the signed image.
  SCOPED_TRACE("installation folder " + folder + " holds:\n" + ListFolder(folder));
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE) continue;
    std::string installed = folder + "\\" + row->name;
    std::string expected = row == FirstFileItem() ? SignedUninstallerImage() : source + "\\" + row->name;
    EXPECT_EQ("", CompareFiles(expected, installed)) << row->name;
  }
  std::string marker;
  EXPECT_TRUE(ReadWholeFile(folder + "\\" + INSTALL_MARKER_NAME, &marker)) << "no installation marker";
  EXPECT_EQ(INSTALL_MARKER_CONTENT, marker);
  EXPECT_FALSE(FileExists(folder + "\\Qa[Atlas-2013]V.ini")) << "an initialisation file was written";

  // The shortcuts: the uninstaller's with its second icon, the publication's with none
  // stored (the shell shows the target's first icon).
  ShortcutInfo link;
  ASSERT_TRUE(ReadShortcut(GroupFolder() + "\\" + UNINSTALL_SHORTCUT, &link))
      << "no shortcut " << UNINSTALL_SHORTCUT << "; the group holds:\n" << ListFolder(GroupFolder());
  EXPECT_EQ(folder + "\\" + UNINSTALLER, link.target);
  EXPECT_EQ(folder + "\\" + UNINSTALLER, link.iconPath);
  EXPECT_EQ(1, link.iconIndex);
  link = ShortcutInfo();
  ASSERT_TRUE(ReadShortcut(GroupFolder() + "\\" + PUBLICATION_SHORTCUT, &link))
      << "no shortcut " << PUBLICATION_SHORTCUT << "; the group holds:\n" << ListFolder(GroupFolder());
  EXPECT_EQ(folder + "\\" + PUBLICATION, link.target);
  EXPECT_EQ("", link.iconPath);
  EXPECT_EQ(0, link.iconIndex);

  // The registry: both Programs folders exist, so the installation is for all users and
  // the uninstall entry is under HKEY_LOCAL_MACHINE; Wine lets every process write
  // there, so the settings are there too.
  const std::string sz = std::to_string(REG_SZ) + ":";
  const std::string dword = std::to_string(REG_DWORD) + ":";
  const ExpectedValue uninstallValues[] = {
      {"DisplayName", sz + "Quillmark Atlas, 6th Edition, 2013"},
      {"UninstallString", sz + "\"" + folder + "\\" + UNINSTALLER + "\""},
      {"InstallLocation", sz + folder},
      {"Publisher", sz + "Quorral Systems"},
      {"NoModify", dword + "1"},
      {"NoRepair", dword + "1"},
      {"VersionMajor", dword + "2"},
      {"VersionMinor", dword + "202"},
      {"DisplayVersion", sz + "2.202"},
  };
  ValueSnapshot entry = SnapshotValues(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
  EXPECT_EQ(9u, entry.size()) << "uninstall entry:\n" << DescribeValues(entry);
  for (const ExpectedValue& value : uninstallValues) EXPECT_EQ(value.data, entry[value.name]) << value.name;
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, UNINSTALL_KEY)) << "an uninstall entry under HKCU";

  ValueSnapshot settings = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
  const ExpectedValue settingsValues[] = {
      {"Group", sz + DEFAULT_GROUP},
      {"Folder", sz + folder},
      {"AllUsers", dword + "1"},
  };
  for (const ExpectedValue& value : settingsValues)
    EXPECT_EQ(value.data, settings[value.name]) << value.name << "; settings:\n" << DescribeValues(settings);

  ExpectNoJournalTraces(folder);
  ASSERT_TRUE(CloseSetup(setup));

  // The uninstaller copy, started from the folder, shows this installation.
  SetupSession uninstaller;
  ASSERT_TRUE(StartProgram(uninstaller.Process(), folder + "\\" + UNINSTALLER)) << "cannot start the uninstaller";
  HWND window = WaitForDialog(uninstaller.Pid(), UNINSTALL_CAPTION);
  ASSERT_NE(nullptr, window) << "no dialog \"" << UNINSTALL_CAPTION << "\" of the written uninstaller";
  EXPECT_TRUE(WaitForControlText(window, STATUS, "Installed")) << "status " << ControlText(window, STATUS);
  EXPECT_EQ(folder, ControlText(window, FOLDER_FIELD));
  EXPECT_TRUE(ControlEnabled(window, UNINSTALL)) << "Uninstall is disabled in the uninstaller";
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(uninstaller.Process(), WAIT_MS, &code)) << "the uninstaller did not end";
  EXPECT_EQ(0u, code);
}

// Runs after the first installation, in the same prefix.
TEST(InstallComplete, SecondRunShowsTheInstallation) {
  const std::string folder = InstalledFolder();
  ASSERT_TRUE(FileExists(folder + "\\" + INSTALL_MARKER_NAME)) << "no installation to look at (the first test failed)";

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  EXPECT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << "status " << ControlText(dialog, STATUS);
  EXPECT_EQ(folder, ControlText(dialog, FOLDER_FIELD));
  EXPECT_EQ("Re&install", ControlText(dialog, INSTALL));
  EXPECT_TRUE(ControlEnabled(dialog, INSTALL)) << "Reinstall is disabled in a new run";
  EXPECT_TRUE(ControlEnabled(dialog, UNINSTALL));
  EXPECT_EQ("&Open", ControlText(dialog, EXIT));
  ASSERT_TRUE(CloseSetup(setup));
  // Leaving without installing changes nothing.
  EXPECT_TRUE(FileExists(folder + "\\" + INSTALL_MARKER_NAME));
  EXPECT_EQ("", CompareFiles(SignedUninstallerImage(), folder + "\\" + UNINSTALLER));
}
