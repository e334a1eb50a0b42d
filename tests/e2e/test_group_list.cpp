// The Start Menu list: it offers the existing groups of the Programs folder, and
// choosing an entry (here with the Down key, as a user does) stores the chosen entry,
// not the text the field held before: Reset becomes enabled because the group now
// differs from the default.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <vector>

#include "driver.h"
#include "setup_dialog.h"

using namespace setup_dialog;

namespace {

// Sorts before anything else a fresh prefix's Programs folder holds.
constexpr const char EXISTING_GROUP[] = "Aaa Reference Shelf";

std::string UserProgramsFolder() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, path))) return "";
  return path;
}

std::string Joined(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) out += "\"" + e + "\" ";
  return out;
}

}  // namespace

TEST(GroupList, ChoosingAnEntryStoresTheChosenGroup) {
  std::string programs = UserProgramsFolder();
  ASSERT_FALSE(programs.empty());
  std::string group = programs + "\\" + EXISTING_GROUP;
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << group;

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }));
  ASSERT_TRUE(Click(dialog, OPTIONS));
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions <<"; }));

  HWND combo = GetDlgItem(dialog, GROUP_FIELD);
  std::vector<std::string> entries = ComboEntries(combo);
  ASSERT_FALSE(entries.empty()) << "the Start Menu list is empty";
  EXPECT_EQ(EXISTING_GROUP, entries[0]) << "entries: " << Joined(entries);
  EXPECT_EQ(DEFAULT_GROUP, ControlText(dialog, GROUP_FIELD));
  ASSERT_FALSE(ControlEnabled(dialog, RESET));

  // Down in the closed list selects the first entry; the list tells the dialog before
  // the entry reaches the edit part.
  HWND edit = GetWindow(combo, GW_CHILD);
  ASSERT_NE(nullptr, edit);
  ASSERT_TRUE(PostMessageA(edit, WM_KEYDOWN, VK_DOWN, 1));
  EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, GROUP_FIELD) == EXISTING_GROUP; }))
      << "the field reads " << ControlText(dialog, GROUP_FIELD);
  EXPECT_TRUE(WaitUntil([&] { return ControlEnabled(dialog, RESET); }))
      << "Reset stayed disabled: the group stored is still the default";

  ASSERT_TRUE(Click(dialog, RESET));
  EXPECT_TRUE(WaitUntil([&] { return !ControlEnabled(dialog, RESET); }));
  EXPECT_EQ(DEFAULT_GROUP, ControlText(dialog, GROUP_FIELD));

  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
}
