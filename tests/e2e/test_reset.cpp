// Reset: enabled as soon as either field differs from its default, disabled while both
// hold their defaults; Reset brings back both defaults and puts the focus into the
// Start Menu field.
#include <gtest/gtest.h>

#include "driver.h"
#include "setup_dialog.h"

using namespace setup_dialog;

namespace {

HWND GroupEdit(HWND dialog) { return GetWindow(GetDlgItem(dialog, GROUP_FIELD), GW_CHILD); }

struct ResetCase {
  const char* name;
  const char* group;       // typed into the Start Menu field; null: left alone
  const char* folder;      // typed into the folder field; null: left alone
  const char* folderTail;  // appended to the default folder and typed; null: not used
};

// Reset follows the fields both ways: typing a field back to its default disables it.
void ExpectResetFollows(HWND dialog, HWND edit, const std::string& changed, const std::string& original) {
  ASSERT_TRUE(TypeText(edit, changed)) << "field reads " << WindowText(edit);
  EXPECT_TRUE(WaitUntil([&] { return ControlEnabled(dialog, RESET); })) << "Reset disabled after typing " << changed;
  ASSERT_TRUE(TypeText(edit, original)) << "field reads " << WindowText(edit);
  EXPECT_TRUE(WaitUntil([&] { return !ControlEnabled(dialog, RESET); }))
      << "Reset enabled with both fields typed back to their defaults";
}

const ResetCase CASES[] = {
    {"another folder", nullptr, "C:\\Elsewhere\\Atlas", nullptr},
    {"default folder and one character", nullptr, nullptr, "x"},
    {"another group", "Reference Works", nullptr, nullptr},
    {"group one character longer", "Quillmarks", nullptr, nullptr},
    {"both changed", "Reference Works", "D:\\Pub", nullptr},
};

}  // namespace

TEST(Reset, TypingEnablesResetAndResetRestoresBothDefaults) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }));
  ASSERT_TRUE(Click(dialog, OPTIONS));
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions <<"; }));
  const std::string defaultFolder = ControlText(dialog, FOLDER_FIELD);
  ASSERT_EQ(DEFAULT_GROUP, ControlText(dialog, GROUP_FIELD));
  ASSERT_FALSE(ControlEnabled(dialog, RESET));
  HWND groupEdit = GroupEdit(dialog);
  HWND folderEdit = GetDlgItem(dialog, FOLDER_FIELD);
  ASSERT_NE(nullptr, groupEdit) << "the Start Menu combo box has no edit part";

  for (const ResetCase& c : CASES) {
    SCOPED_TRACE(c.name);
    if (c.group) {
      ASSERT_TRUE(TypeText(groupEdit, c.group)) << "group field reads " << WindowText(groupEdit);
    }
    std::string folder = c.folder ? c.folder : c.folderTail ? defaultFolder + c.folderTail : "";
    if (!folder.empty()) {
      ASSERT_TRUE(TypeText(folderEdit, folder)) << "folder field reads " << WindowText(folderEdit);
    }

    EXPECT_TRUE(WaitUntil([&] { return ControlEnabled(dialog, RESET); })) << "Reset disabled after typing";

    ASSERT_TRUE(Click(dialog, RESET));
    EXPECT_TRUE(WaitUntil([&] { return !ControlEnabled(dialog, RESET); })) << "Reset still enabled after Reset";
    EXPECT_EQ(DEFAULT_GROUP, ControlText(dialog, GROUP_FIELD));
    EXPECT_EQ(defaultFolder, ControlText(dialog, FOLDER_FIELD));
    HWND focus = FocusOf(dialog);
    EXPECT_TRUE(focus == GetDlgItem(dialog, GROUP_FIELD) || focus == groupEdit)
        << "the focus is not in the Start Menu field";
  }

  ExpectResetFollows(dialog, groupEdit, "Quillmarx", DEFAULT_GROUP);
  ExpectResetFollows(dialog, folderEdit, defaultFolder + "\\", defaultFolder);

  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
}
