// The setup at a first start on a machine that has never seen it: what the dialog
// shows, and that Exit ends it cleanly without leaving anything behind.
#include <gtest/gtest.h>

#include "driver.h"
#include "setup_dialog.h"

using namespace setup_dialog;

namespace {

// The default folder at a first start: under Program Files for a member of the
// administrators, under the application data folder otherwise. The driver starts the
// setup as a user without administrator rights (driver.h, SetupAccount); the elevated
// administrator's default is shown in test_elevated.cpp.
std::string ExpectedDefaultFolder() { return AppDataFolder() + "\\" + DEFAULT_SUBPATH; }

struct ButtonExpectation {
  int id;
  const char* text;
  bool visible;
  bool enabled;
};

}  // namespace

TEST(FirstStart, DialogShowsCollapsedPanelAndNotInstalledState) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  // The dialog is complete once the options button carries its collapsed text.
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }))
      << "options button reads " << ControlText(dialog, OPTIONS);

  static const ButtonExpectation buttons[] = {
      {INSTALL, "&Install", true, true},
      {UNINSTALL, "&Uninstall", true, false},
      {EXIT, "E&xit", true, true},
      {OPTIONS, "O&ptions >>", true, true},
      {ADMIN, "&Admin", false, false},
      {RESET, "Rese&t", false, false},
      {BROWSE, "&Browse...", false, false},
  };
  for (const ButtonExpectation& b : buttons) {
    SCOPED_TRACE(testing::Message() << "control " << b.id);
    EXPECT_EQ(b.text, ControlText(dialog, b.id));
    EXPECT_EQ(b.visible, ControlVisible(dialog, b.id));
    // The Admin button is hidden whatever its enabling; only a shown one must match.
    if (b.id != ADMIN) {
      EXPECT_EQ(b.enabled, ControlEnabled(dialog, b.id));
    }
  }
  for (const TemplateControl& c : TEMPLATE_CONTROLS) {
    if (c.inPanel) {
      EXPECT_FALSE(ControlVisible(dialog, c.id)) << "panel control " << c.id << " is shown";
    }
  }

  EXPECT_EQ("Not Installed", ControlText(dialog, STATUS));
  EXPECT_EQ(DEFAULT_GROUP, ControlText(dialog, GROUP_FIELD));
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(dialog) == GetDlgItem(dialog, INSTALL); }))
      << "the focus is not on Install";

  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
}

// The folder field shows the default of a user without administrator rights (see
// ExpectedDefaultFolder).
TEST(FirstStart, FolderFieldShowsTheDefaultFolderOfThisUser) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(ExpectedDefaultFolder(), ControlText(dialog, FOLDER_FIELD))
      << (DriverIsAdministrator() ? "an administrator" : "a user without administrator rights");
  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
}

TEST(FirstStart, ExitEndsWithCodeZeroAndLeavesNothing) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  std::string folder = ControlText(dialog, FOLDER_FIELD);

  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Exit";
  EXPECT_EQ(0u, code);
  // Start-up may create the empty settings key (it checks that it may write there),
  // but only an installation records values in it.
  const std::string installed = std::string(SETTINGS_KEY) + "\\Installed";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (const char* name : {"Group", "Folder"}) {
      std::string value;
      EXPECT_FALSE(ReadRegistryString(root, installed.c_str(), name, &value))
          << name << " recorded without an install: " << value;
    }
    EXPECT_FALSE(RegistryValueExists(root, installed.c_str(), "AllUsers")) << "AllUsers recorded without an install";
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.c_str()))
      << "the folder " << folder << " was created without an install:\n" << ListFolder(folder);
}

// The close box (WM_CLOSE) leaves the same way as Exit.
TEST(FirstStart, CloseBoxEndsWithCodeZero) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(PostMessageA(dialog, WM_CLOSE, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after WM_CLOSE";
  EXPECT_EQ(0u, code);
}
