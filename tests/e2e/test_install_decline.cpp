// The agreement answered with anything but Accept: Decline, the Escape key and the
// close box each end the agreement dialog and the Install command without starting the
// installation, and leave nothing behind: no folder, no settings or uninstall values.
// (Accept, which starts the installation, is what every other installation scenario
// does.)
#include <gtest/gtest.h>

#include "driver.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

enum Answer {
  ANSWER_DECLINE = 1,    // the Decline button (id 2)
  ANSWER_ESCAPE = 2,     // the Escape key, pressed where the focus is
  ANSWER_CLOSE_BOX = 3,  // the caption's close box (SC_CLOSE)
};

struct AnswerCase {
  Answer answer;
  const char* name;
};

const AnswerCase ANSWERS[] = {
    {ANSWER_DECLINE, "Decline"},
    {ANSWER_ESCAPE, "Escape"},
    {ANSWER_CLOSE_BOX, "close box"},
};

bool Answer(HWND agreement, Answer answer) {
  switch (answer) {
    case ANSWER_DECLINE:
      return Click(agreement, IDCANCEL);
    case ANSWER_ESCAPE: {
      HWND focus = FocusOf(agreement);
      HWND target = focus ? focus : agreement;
      return PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001) &&
             PostMessageA(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    }
    case ANSWER_CLOSE_BOX:
      return PostMessageA(agreement, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  return false;
}

}  // namespace

TEST(InstallDecline, EveryAnswerButAcceptLeavesEverythingUnchanged) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  const std::string folder = ControlText(dialog, FOLDER_FIELD);
  const std::string top = folder.substr(0, folder.size() - std::string(DEFAULT_SUBPATH).size()) + DEFAULT_GROUP;
  ASSERT_FALSE(FolderExists(top)) << top << " exists before the first Install";
  ValueSnapshot settingsBefore = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);

  for (const AnswerCase& c : ANSWERS) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Click(dialog, INSTALL));
    HWND agreement = WaitForAgreement(setup.Pid());
    ASSERT_NE(nullptr, agreement) << "no agreement; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    EXPECT_EQ("&Accept", ControlText(agreement, IDOK));
    EXPECT_EQ("&Decline", ControlText(agreement, IDCANCEL));
    ASSERT_TRUE(Answer(agreement, c.answer));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(agreement); })) << "the agreement is still open";

    // Back in the main dialog, as before the click.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, WAIT_MS, &result);
    EXPECT_EQ("", DescribeMessageBoxes(setup.Pid()));
    EXPECT_EQ("E&xit", ControlText(dialog, EXIT));
    EXPECT_EQ("Not Installed", ControlText(dialog, STATUS));
    EXPECT_EQ("&Install", ControlText(dialog, INSTALL));
    EXPECT_TRUE(ControlEnabled(dialog, INSTALL));
    EXPECT_FALSE(ControlEnabled(dialog, UNINSTALL));
    // The Install command creates the folder chain before it shows the agreement; a
    // declined agreement must take it away again.
    EXPECT_FALSE(FolderExists(top)) << top << " was left after " << c.name << "; the folder holds:\n"
                                    << ListFolder(folder);
    ValueSnapshot settings = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
    EXPECT_EQ(settingsBefore, settings) << "settings now:\n" << DescribeValues(settings);
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, UNINSTALL_KEY));
  }
  ASSERT_TRUE(CloseSetup(setup));
  EXPECT_FALSE(FolderExists(top)) << top << " was left after leaving the dialog";
}
