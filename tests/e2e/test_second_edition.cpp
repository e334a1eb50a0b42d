// A second edition beside the sample one: the 2014 edition, which the pre-step builds
// with scripts/make-setup.sh from a publisher's folder of small files, an edition file
// and an agreement of its own (test-signed, into C:\publisher), is installed in the same
// prefix as the sample edition. Each has its own folder, uninstall entry, settings and
// shortcuts; both setups run their dialogs at the same time (each its own start-up
// mutex and pipe); the 2014 setup shows its own agreement; the 2014 installation writes
// every file of the publisher's folder byte for byte and the signed uninstaller image of
// its build; and uninstalling the sample edition leaves the 2014 one exactly as it was.
// The post-check verifies the 2014 uninstaller's signature against its build's test CA.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

// Made by test_second_edition.pre.sh, with the values of its edition file.
constexpr const char SETUP_2014[] = "C:\\publisher\\QuillmarkAtlasSetup.exe";
constexpr const char FILES_2014[] = "C:\\publisher\\files";
constexpr const char SIGNED_IMAGE_2014[] = "C:\\publisher\\uninstaller-signed.exe";
constexpr const char CAPTION_2014[] = "Setup - Quillmark Atlas (2014)";
constexpr const char PREFIX_2014[] = "Qa[Atlas-2014]";
constexpr const char SHORTCUT_2014[] = "Quillmark Atlas (2014)";
constexpr const char SUBPATH_2014[] = "Quillmark\\Atlas\\Seventh\\2014";
constexpr const char UNINSTALL_KEY_2014[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark Atlas, 7th Edition, 2014";
constexpr const char INSTALLED_SUBKEY_2014[] = "Software\\Leafwork\\Atlas 2014\\Installed";
constexpr const char AGREEMENT_2014[] = "The licence of the 2014 edition: one computer, one reader.";
constexpr const char AGREEMENT_SAMPLE[] = "Licence for a single standalone computer";
constexpr const char NOTICE_2014[] = "\xA9 2014 Quorral Systems. All rights reserved.";

// The installed names of the 2014 edition: the item table's with its prefix.
std::string Name2014(const char* sampleName) { return PREFIX_2014 + std::string(sampleName).substr(14); }

std::string ProgramsFolder(int csidl) {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path))) return "";
  return path;
}

// A file's size and a digest of its bytes.
std::string Digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
}

// Everything of one edition that an installation leaves: the files of its folder, its
// shortcuts in the group under either Programs folder, its uninstall entry and settings
// under either root; as text, so that two snapshots compare with their differences.
std::string SnapshotEdition(const std::string& folder, const std::string& shortcutPrefix, const char* uninstallKey,
                            const char* installedKey) {
  std::string text;
  for (const auto& [name, bytes] : SnapshotFolder(folder)) {
    text += "file " + name + " " + Digest(bytes) + "\n";
  }
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}) {
    const std::string group = ProgramsFolder(csidl) + "\\" + DEFAULT_GROUP;
    for (const auto& [name, bytes] : SnapshotFolder(group)) {
      if (name.compare(0, shortcutPrefix.size(), shortcutPrefix) == 0) {
        text += "shortcut " + group + "\\" + name + " " + Digest(bytes) + "\n";
      }
    }
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const char* rootName = root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU";
    for (const char* key : {uninstallKey, installedKey}) {
      ValueSnapshot values = SnapshotValues(root, key);
      if (!values.empty()) text += std::string(rootName) + "\\" + key + ":\n" + DescribeValues(values);
    }
  }
  return text;
}

// The journal's commit after "&Open" lets messages through; it is done when no backup
// or marker is left in the folder.
void WaitForCommit(const std::string& folder) {
  EXPECT_TRUE(WaitUntil([&] { return MarkedNames(folder).empty(); }))
      << "the installation in " << folder << " was not committed:\n" << ListFolder(folder);
}

}  // namespace

TEST(SecondEdition, InstallsBesideTheSampleEditionAndOutlivesItsUninstall) {
  ASSERT_TRUE(FileExists(SETUP_2014)) << "the pre-step built no setup";

  // The sample edition, installed with its defaults.
  std::string sampleFolder;
  {
    SetupSession sample;
    HWND dialog = sample.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    sampleFolder = ControlText(dialog, FOLDER_FIELD);
    ASSERT_TRUE(InstallAndAccept(sample, dialog));
    ASSERT_TRUE(WaitForInstalled(sample, dialog));
    WaitForCommit(sampleFolder);
    ASSERT_TRUE(CloseSetup(sample, dialog));
  }

  // Both setups at once: the 2014 one, and the sample one started while it shows its
  // dialog, which then finds its own installation and no conflict.
  SetupSession edition;
  HWND dialog = StartCopy(edition, SETUP_2014, CAPTION_2014);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  {
    SetupSession sample;
    HWND sampleDialog = sample.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, sampleDialog) << "the sample setup did not run beside the 2014 one";
    EXPECT_TRUE(WaitForControlText(sampleDialog, STATUS, "Installed")) << ControlText(sampleDialog, STATUS);
    EXPECT_NE(nullptr, FindProcessWindow(edition.Pid(), "#32770", CAPTION_2014)) << "the 2014 dialog went away";
    EXPECT_EQ("", DescribeMessageBoxes(sample.Pid()));
    EXPECT_EQ("", DescribeMessageBoxes(edition.Pid()));
    ASSERT_TRUE(CloseSetup(sample, sampleDialog));
  }

  // The 2014 edition's own values: its default folder, its notice, its agreement.
  const std::string folder = ControlText(dialog, FOLDER_FIELD);
  EXPECT_EQ(std::string::npos, folder.find("Sixth")) << folder;
  ASSERT_EQ(std::string("\\") + SUBPATH_2014, folder.substr(folder.size() - std::string(SUBPATH_2014).size() - 1))
      << "default folder " << folder;
  EXPECT_EQ(std::string(NOTICE_2014), ControlText(dialog, 1022).substr(0, std::string(NOTICE_2014).size()));
  ASSERT_FALSE(FolderExists(folder)) << folder << " exists before the installation";
  ASSERT_TRUE(Click(dialog, INSTALL));
  HWND agreement = WaitForAgreement(edition.Pid());
  ASSERT_NE(nullptr, agreement) << "no agreement dialog";
  EXPECT_EQ(std::string(CAPTION_2014), WindowText(agreement));
  const std::string agreementText = ControlText(agreement, AGREEMENT_TEXT);
  EXPECT_NE(std::string::npos, agreementText.find(AGREEMENT_2014)) << agreementText;
  EXPECT_EQ(std::string::npos, agreementText.find(AGREEMENT_SAMPLE)) << agreementText;
  ASSERT_TRUE(Click(agreement, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(agreement); })) << "the agreement stayed after Accept";
  ASSERT_TRUE(WaitForInstalled(edition, dialog));
  WaitForCommit(folder);

  // Every file of the publisher's folder byte for byte, the uninstaller equal to the
  // signed image of the 2014 build; the sample installation is still complete.
  {
    SCOPED_TRACE(folder + " holds:\n" + ListFolder(folder));
    int compared = 0;
    for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
      if (row->kind != ITEM_FILE) continue;
      const std::string name = Name2014(row->name);
      const std::string expected = row == FirstFileItem() ? SIGNED_IMAGE_2014 : std::string(FILES_2014) + "\\" + name;
      EXPECT_EQ("", CompareFiles(expected, folder + "\\" + name)) << name;
      ++compared;
    }
    EXPECT_EQ(9, compared);
    EXPECT_TRUE(FileExists(folder + "\\" + Name2014(INSTALL_MARKER_NAME)));
  }
  EXPECT_TRUE(FileExists(sampleFolder + "\\" + INSTALL_MARKER_NAME)) << sampleFolder << ":\n" << ListFolder(sampleFolder);
  ASSERT_TRUE(CloseSetup(edition, dialog));

  const std::string before = SnapshotEdition(folder, SHORTCUT_2014, UNINSTALL_KEY_2014, INSTALLED_SUBKEY_2014);
  const std::string sampleBefore = SnapshotEdition(sampleFolder, "Quillmark Atlas (2013)", UNINSTALL_KEY, INSTALLED_SUBKEY);
  EXPECT_NE(std::string::npos, before.find("shortcut ")) << before;
  EXPECT_NE(std::string::npos, before.find("\\" + std::string(UNINSTALL_KEY_2014) + ":\n")) << before;
  EXPECT_NE(std::string::npos, before.find("\\" + std::string(INSTALLED_SUBKEY_2014) + ":\n")) << before;
  EXPECT_NE(std::string::npos, sampleBefore.find("shortcut ")) << sampleBefore;
  EXPECT_NE(std::string::npos, sampleBefore.find("\\" + std::string(UNINSTALL_KEY) + ":\n")) << sampleBefore;

  // Uninstalling the sample edition removes it and nothing of the 2014 one.
  {
    SetupSession sample;
    HWND sampleDialog = sample.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, sampleDialog);
    ASSERT_TRUE(WaitForControlText(sampleDialog, STATUS, "Installed"));
    ASSERT_TRUE(Click(sampleDialog, UNINSTALL));
    ASSERT_TRUE(WaitForControlText(sampleDialog, STATUS, "Not Installed"))
        << "status " << ControlText(sampleDialog, STATUS) << "; message boxes:\n" << DescribeMessageBoxes(sample.Pid());
    ASSERT_TRUE(CloseSetup(sample, sampleDialog));
  }
  EXPECT_EQ("", ItemFilesLeft(sampleFolder)) << sampleFolder << " holds:\n" << ListFolder(sampleFolder);
  const std::string sampleAfter = SnapshotEdition(sampleFolder, "Quillmark Atlas (2013)", UNINSTALL_KEY, INSTALLED_SUBKEY);
  EXPECT_EQ(std::string::npos, sampleAfter.find("shortcut ")) << sampleAfter;
  EXPECT_EQ(std::string::npos, sampleAfter.find(UNINSTALL_KEY)) << sampleAfter;
  EXPECT_EQ(before, SnapshotEdition(folder, SHORTCUT_2014, UNINSTALL_KEY_2014, INSTALLED_SUBKEY_2014));
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE || row == FirstFileItem()) continue;
    EXPECT_EQ("", CompareFiles(std::string(FILES_2014) + "\\" + Name2014(row->name), folder + "\\" + Name2014(row->name)));
  }

  // The 2014 uninstaller starts as the uninstaller of its own installation.
  SetupSession uninstaller;
  ASSERT_TRUE(StartProgram(uninstaller.Process(), folder + "\\" + Name2014(FirstFileItem()->name)));
  HWND window = WaitForDialog(uninstaller.Pid(), "Uninstall - Quillmark Atlas (2014)");
  ASSERT_NE(nullptr, window) << "no dialog of the 2014 uninstaller";
  EXPECT_TRUE(WaitForControlText(window, STATUS, "Installed")) << "status " << ControlText(window, STATUS);
  EXPECT_EQ(folder, ControlText(window, FOLDER_FIELD));
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(uninstaller.Process(), WAIT_MS, &code)) << "the uninstaller did not end";
  EXPECT_EQ(0u, code);
}
