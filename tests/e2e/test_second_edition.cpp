// A setup built by scripts/make-setup.sh from a publisher's folder of small files (the
// pre-step builds it, test-signed, into C:\publisher): an installation writes every file
// of the folder byte for byte, and the uninstaller equal to the signed image of that
// build, which then starts as the uninstaller of the installation. The post-check
// verifies the written uninstaller's signature against that build's test CA.
#include <gtest/gtest.h>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

// Made by test_publisher_install.pre.sh.
constexpr const char PUBLISHER_SETUP[] = "C:\\publisher\\QuillmarkAtlasSetup.exe";
constexpr const char PUBLISHER_FILES[] = "C:\\publisher\\files";
constexpr const char SIGNED_IMAGE[] = "C:\\publisher\\uninstaller-signed.exe";

}  // namespace

TEST(PublisherInstall, InstallsThePublishersFilesByteForByte) {
  ASSERT_TRUE(FileExists(PUBLISHER_SETUP)) << "the pre-step built no setup";
  SetupSession setup;
  HWND dialog = StartCopy(setup, PUBLISHER_SETUP, SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  const std::string folder = ControlText(dialog, FOLDER_FIELD);
  ASSERT_FALSE(FolderExists(folder)) << folder << " exists before the installation";
  ASSERT_TRUE(InstallAndAccept(setup, dialog));
  ASSERT_TRUE(WaitForInstalled(setup, dialog));
  EXPECT_EQ("Installed", ControlText(dialog, STATUS));

  SCOPED_TRACE("installation folder " + folder + " holds:\n" + ListFolder(folder) + "the publisher's folder holds:\n" +
               ListFolder(PUBLISHER_FILES));
  int compared = 0;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE) continue;
    std::string expected = row == FirstFileItem() ? SIGNED_IMAGE : std::string(PUBLISHER_FILES) + "\\" + row->name;
    EXPECT_EQ("", CompareFiles(expected, folder + "\\" + row->name)) << row->name;
    ++compared;
  }
  EXPECT_EQ(9, compared);
  EXPECT_TRUE(FileExists(folder + "\\" + INSTALL_MARKER_NAME)) << "no installation marker";
  ASSERT_TRUE(CloseSetup(setup, dialog));

  // The written uninstaller starts as the uninstaller of this installation.
  SetupSession uninstaller;
  ASSERT_TRUE(StartProgram(uninstaller.Process(), folder + "\\" + FirstFileItem()->name));
  HWND window = WaitForDialog(uninstaller.Pid(), UNINSTALL_CAPTION);
  ASSERT_NE(nullptr, window) << "no dialog \"" << UNINSTALL_CAPTION << "\" of the written uninstaller";
  EXPECT_TRUE(WaitForControlText(window, STATUS, "Installed")) << "status " << ControlText(window, STATUS);
  EXPECT_EQ(folder, ControlText(window, FOLDER_FIELD));
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(uninstaller.Process(), WAIT_MS, &code)) << "the uninstaller did not end";
  EXPECT_EQ(0u, code);
}
