// Links planted where the setup acts (symbolic links of the host, made by the pre-step
// as another account that can write there would make them, and swapped in by a second
// process after an installation): at item paths, at a folder level, as the all-users
// group folder and at a shortcut's path in the current user's group. The installation
// refuses them with its existing messages, leaving the dialog restores, the uninstall
// leaves them with "File not deleted", and every target outside (C:\Outside) keeps its
// bytes throughout.
// The tests run in this order in one prefix.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "driver.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr char JOURNAL_FAILED[] = "A file operation related to prior state preservation and rollback failed";
constexpr char SHORTCUT_FAILED[] = "A shortcut operation related to prior state preservation and rollback failed";
constexpr char GROUP_FAILED[] = "Unable to alter Items in Program Group";
constexpr char FOLDER_REFUSED[] =
    "Please check the destination folder, use letters and digits without spaces, and not too long";
constexpr char NOT_DELETED[] = "File not deleted";

// Every file of C:\Outside and its sub-folders, path -> bytes, as the pre-step made it.
std::map<std::string, std::string> OutsideFiles() {
  std::map<std::string, std::string> files;
  for (const char* folder : {"C:\\Outside", "C:\\Outside\\level", "C:\\Outside\\group"}) {
    for (const auto& entry : SnapshotFolder(folder)) files[std::string(folder) + "\\" + entry.first] = entry.second;
  }
  return files;
}

// What changed between two listings: a line per file gone, new or of other bytes.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& f : before) {
    auto now = after.find(f.first);
    if (now == after.end()) {
      out += f.first + " is gone\n";
    } else if (now->second != f.second) {
      out += f.first + " now holds other bytes (" + std::to_string(now->second.size()) + " instead of " +
             std::to_string(f.second.size()) + ", beginning \"" + now->second.substr(0, 24) + "\")\n";
    }
  }
  for (const auto& f : after) {
    if (before.find(f.first) == before.end()) out += f.first + " is new\n";
  }
  return out;
}

// What C:\Outside held before the first scenario.
const std::map<std::string, std::string>& OutsideBefore() {
  static const std::map<std::string, std::string> before = OutsideFiles();
  return before;
}

void ExpectOutsideUntouched(const char* when) {
  EXPECT_EQ("", Differences(OutsideBefore(), OutsideFiles())) << when;
}

// Answers OK to every message box of the setup until `done` holds (or the time-out);
// the boxes seen, one "caption: text" line each.
std::string AnswerBoxesUntil(SetupSession& setup, const std::function<bool()>& done, DWORD timeoutMs = INSTALL_WAIT_MS) {
  std::string seen;
  DWORD start = GetTickCount();
  while (!done() && GetTickCount() - start < timeoutMs) {
    HWND box = WaitForAnyMessageBox(setup.Pid(), 100);
    if (box == nullptr) continue;
    seen += WindowText(box) + ": " + MessageBoxText(box) + "\n";
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); });
  }
  return seen;
}

// Leaves the dialog through its close request, answering the restore's messages; the
// messages seen. Adds a failure when the setup does not end with exit code 0.
std::string LeaveAnswering(SetupSession& setup) {
  PostMessageA(setup.Dialog(), WM_CLOSE, 0, 0);
  std::string seen = AnswerBoxesUntil(setup, [&] { return !IsRunning(setup.Process()); });
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
  return seen;
}

// Starts the setup and types the folder into its field, and the group when one is given.
void StartWithFolder(SetupSession& setup, const std::string& folder, const std::string& group = "") {
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (dialog == nullptr) return;
  EXPECT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  EXPECT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), folder));
  if (group.empty()) return;
  EXPECT_TRUE(Click(dialog, OPTIONS) && WaitForControlText(dialog, OPTIONS, "O&ptions <<"));
  EXPECT_TRUE(TypeText(FindWindowExA(GetDlgItem(dialog, GROUP_FIELD), nullptr, "Edit", nullptr), group));
}

}  // namespace

// Links at 1.dat to 5.dat: the preservation of 1.dat refuses to move the link aside
// (the journal's failure), the installation ends there, and leaving restores.
TEST(PlantedLinks, LinksAtItemPathsRefuseTheInstallation) {
  OutsideBefore();
  struct {
    const char* folder;
    const char* refused;  // the item the installation stops at
    const char* left;     // the items in the folder after the restore: the links
  } const cases[] = {
      {"C:\\LinkedItems", "C:\\LinkedItems\\Qa[Atlas-2013]1.dat",
       "Qa[Atlas-2013]1.dat\nQa[Atlas-2013]2.dat\nQa[Atlas-2013]3.dat\nQa[Atlas-2013]4.dat\nQa[Atlas-2013]5.dat\n"},
      {"C:\\LinkedUninstaller", "C:\\LinkedUninstaller\\Qa[Atlas-2013]set.exe", "Qa[Atlas-2013]set.exe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    SetupSession setup;
    StartWithFolder(setup, c.folder);
    ASSERT_NE(nullptr, setup.Dialog());
    ASSERT_TRUE(InstallAndAccept(setup));
    HWND dialog = setup.Dialog();
    std::string seen = AnswerBoxesUntil(setup, [&] { return ControlText(dialog, EXIT) == "E&xit"; });
    EXPECT_EQ(std::string(c.refused) + ": " + JOURNAL_FAILED + "\n", seen);
    EXPECT_EQ("Partially Installed", ControlText(dialog, STATUS));
    ExpectOutsideUntouched("after the refused installation");
    EXPECT_EQ("", LeaveAnswering(setup)) << "the restore complained";
    ExpectOutsideUntouched("after leaving");
    EXPECT_EQ(c.left, ItemFilesLeft(c.folder)) << ListFolder(c.folder);
  }
}

// A folder level that is a link (C:\LinkedLevel): the folder is refused before
// anything is made, and nothing appears in the folder it points to.
TEST(PlantedLinks, ALinkAtAFolderLevelRefusesTheFolder) {
  OutsideBefore();
  SetupSession setup;
  StartWithFolder(setup, "C:\\LinkedLevel\\Atlas");
  ASSERT_NE(nullptr, setup.Dialog());
  ASSERT_TRUE(Click(setup.Dialog(), INSTALL));
  HWND box = WaitForMessageBox(setup.Pid(), "C:\\LinkedLevel\\Atlas");
  ASSERT_NE(nullptr, box) << DescribeMessageBoxes(setup.Pid()) << DescribeWindows(setup.Pid());
  EXPECT_EQ(FOLDER_REFUSED, MessageBoxText(box));
  PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(setup.Dialog()) == GetDlgItem(setup.Dialog(), FOLDER_FIELD); }))
      << "the focus is not in the folder field";
  EXPECT_FALSE(FolderExists("C:\\Outside\\level\\Atlas")) << "a folder was made through the link";
  EXPECT_EQ("Not Installed", ControlText(setup.Dialog(), STATUS));
  ASSERT_TRUE(CloseSetup(setup));
  ExpectOutsideUntouched("after the refused folder");
}

// The all-users group folder is a link: the shortcuts go to the current user's group,
// where the publication's shortcut path is a link too: its preservation and its
// creation are refused with their messages, the uninstall's shortcut is made, and the
// installation completes. The uninstall then leaves both links alone.
TEST(PlantedLinks, LinksAsTheGroupFolderAndAtAShortcutPath) {
  OutsideBefore();
  const std::string folder = "C:\\GroupAtlas";
  {
    SetupSession setup;
    StartWithFolder(setup, folder);
    ASSERT_NE(nullptr, setup.Dialog());
    ASSERT_TRUE(InstallAndAccept(setup));
    HWND dialog = setup.Dialog();
    std::string seen = AnswerBoxesUntil(setup, [&] { return ControlText(dialog, EXIT) == "&Open"; });
    std::string userGroup = AppDataFolder() + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmark";
    EXPECT_EQ(userGroup + "\\Quillmark Atlas (2013).lnk: " + SHORTCUT_FAILED + "\nQuillmark: " + GROUP_FAILED + "\n",
              seen);
    EXPECT_EQ("Installed", ControlText(dialog, STATUS));
    ShortcutInfo uninstall;
    EXPECT_TRUE(ReadShortcut(userGroup + "\\Quillmark Atlas (2013) Uninstall.lnk", &uninstall)) << ListFolder(userGroup);
    ExpectOutsideUntouched("after the installation");
    ASSERT_TRUE(CloseSetup(setup));
  }
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed"));
    ASSERT_TRUE(Click(dialog, UNINSTALL));
    std::string seen = AnswerBoxesUntil(setup, [&] { return ControlText(dialog, STATUS) == "Not Installed"; });
    EXPECT_EQ("", seen);
    EXPECT_EQ("", ItemFilesLeft(folder)) << ListFolder(folder);
    ASSERT_TRUE(CloseSetup(setup));
  }
  ExpectOutsideUntouched("after the uninstall");
}

// After a completed installation a second process swaps 2.dat and the uninstaller for
// links to files of its own: the uninstall (from the setup) deletes every other file
// and leaves those two with "File not deleted"; their targets keep their bytes and no
// clean-up script takes the uninstaller's link over.
TEST(PlantedLinks, LinksSwappedInAfterTheInstallationStayWithTheirTargets) {
  OutsideBefore();
  const std::string folder = "C:\\SwapAtlas";
  {
    SetupSession setup;
    StartWithFolder(setup, folder, "Swap Atlas");  // a group of its own, not the linked one
    ASSERT_NE(nullptr, setup.Dialog());
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(CloseSetup(setup));
  }
  ASSERT_TRUE(WriteWholeFile("C:\\swap-list", folder + "\\Qa[Atlas-2013]2.dat C:\\Outside\\swap2.dat\r\n" + folder +
                                                  "\\Qa[Atlas-2013]set.exe C:\\Outside\\swap1.dat\r\n"));
  ASSERT_TRUE(WriteWholeFile("C:\\swap-now", ""));
  ASSERT_TRUE(WaitUntil([] { return FileExists("C:\\swap-done"); })) << "the second process did not swap";
  std::string swapped;
  ASSERT_TRUE(ReadWholeFile(folder + "\\Qa[Atlas-2013]2.dat", &swapped));
  ASSERT_EQ("swapped-in target 2\r\n", swapped);

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed"));
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  std::string seen = AnswerBoxesUntil(setup, [&] { return ControlText(dialog, STATUS) == "Not Installed"; });
  EXPECT_EQ(folder + "\\Qa[Atlas-2013]set.exe: " + NOT_DELETED + "\n" + folder + "\\Qa[Atlas-2013]2.dat: " +
                NOT_DELETED + "\n",
            seen);
  EXPECT_EQ("Qa[Atlas-2013]set.exe\nQa[Atlas-2013]2.dat\n", ItemFilesLeft(folder)) << ListFolder(folder);
  ASSERT_TRUE(CloseSetup(setup));
  EXPECT_EQ("", CleanupScripts());
  ExpectOutsideUntouched("after the uninstall");
}
