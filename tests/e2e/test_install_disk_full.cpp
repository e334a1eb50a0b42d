// A disk that fills up during the copy: the pre-step maps a 3 MB disk as drive E:
// (the publication needs about 5 MB). An installation into E:\Atlas, which already
// holds an earlier data file of the publication and a file of the user's, ends with
// "Write error, check disk space" captioned with the file being written; leaving the
// dialog restores the folder as it was, byte for byte, and the registry values.
#include <gtest/gtest.h>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr const char NOTE[] = "C:\\disk-full.txt";  // written by the pre-step
constexpr const char FOLDER[] = "E:\\Atlas";
constexpr const char WRITE_ERROR_TEXT[] = "Write error, check disk space";

}  // namespace

TEST(InstallDiskFull, WriteErrorThenExitRestoresTheFolder) {
  std::string note;
  ASSERT_TRUE(ReadWholeFile(NOTE, &note)) << "the pre-step left no " << NOTE;
  if (note.compare(0, 5, "skip:") == 0) GTEST_SKIP() << "no small disk: " << note;
  ASSERT_EQ(0u, note.find("drive E:")) << note;

  // The folder before the installation: an earlier edition's data file (which the
  // installation replaces, so the journal moves it aside) and the user's own file.
  ASSERT_TRUE(CreateFolderChain(FOLDER));
  ASSERT_TRUE(WriteWholeFile(std::string(FOLDER) + "\\Qa[Atlas-2013]1.dat", std::string(4096, 'e')));
  ASSERT_TRUE(WriteWholeFile(std::string(FOLDER) + "\\my notes.txt", "kept on the small disk\r\n"));
  FolderSnapshot before = SnapshotFolder(FOLDER);

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  ValueSnapshot settingsBefore = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
  ASSERT_TRUE(Click(dialog, OPTIONS));
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions <<"));
  ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), FOLDER));
  ASSERT_TRUE(InstallAndAccept(setup));

  HWND box = WaitForAnyMessageBox(setup.Pid(), INSTALL_WAIT_MS);
  ASSERT_NE(nullptr, box) << "no message; button 2 reads \""
                          << ControlText(dialog, EXIT) << "\"; message boxes:\n" << DescribeMessageBoxes(setup.Pid())
                          << "the folder holds:\n" << ListFolder(FOLDER);
  EXPECT_EQ(WRITE_ERROR_TEXT, MessageBoxText(box)) << "caption " << WindowText(box);
  // The caption is the file being written when the disk filled.
  const std::string caption = WindowText(box);
  EXPECT_EQ(0u, caption.find(std::string(FOLDER) + "\\Qa[Atlas-2013]")) << caption;
  // The earlier data file was moved aside, not lost, while the disk filled.
  EXPECT_TRUE(FileExists(std::string(FOLDER) + "\\Qa[Atlas-2013]1#dat")) << ListFolder(FOLDER);
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0));

  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit")) << "button 2 reads " << ControlText(dialog, EXIT);
  EXPECT_EQ("Partially Installed", ControlText(dialog, STATUS));
  ASSERT_TRUE(CloseSetup(setup));

  EXPECT_EQ("", CompareSnapshots(before, SnapshotFolder(FOLDER))) << "the folder now holds:\n" << ListFolder(FOLDER);
  ValueSnapshot settingsAfter = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
  EXPECT_EQ(settingsBefore, settingsAfter) << "settings before:\n" << DescribeValues(settingsBefore) << "after:\n"
                                           << DescribeValues(settingsAfter);
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)) << "an uninstall entry was left";
}
