// The options panel's choices:
//   - the Start Menu list offers the existing groups of the Programs folder, and
//     choosing an entry (here with the Down key, as a user does) stores the chosen
//     entry, not the text the field held before: Reset becomes enabled because the
//     group now differs from the default;
//   - Browse opens the folder picker on the folder that the field shows; Cancel leaves
//     the field as it is, OK puts the folder chosen into it.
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

// The folder picker of the setup process: a visible dialog other than the main one.
HWND FindPicker(DWORD pid, HWND dialog) {
  HWND found = nullptr;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    char name[32] = {};
    GetClassNameA(w, name, sizeof name);
    if (owner == pid && w != dialog && IsWindowVisible(w) && std::string(name) == "#32770") found = w;
  }
  return found;
}

// Texts of a window's children, one per line.
std::string ChildTexts(HWND window) {
  std::string out;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out += WindowText(c) + "\n";
  return out;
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

  // Down opens the closed list; Down in the open list selects the first entry, and the
  // list tells the dialog before the entry reaches the edit part.
  HWND edit = GetWindow(combo, GW_CHILD);
  ASSERT_NE(nullptr, edit);
  ASSERT_TRUE(PostMessageA(edit, WM_KEYDOWN, VK_DOWN, 1));
  EXPECT_TRUE(WaitUntil([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }))
      << "Down did not open the list";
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

TEST(GroupList, BrowseOpensThePickerOnTheFolderShownAndTakesTheChoice) {
  // The field holds the folder in other letter cases than the disk's; the picker's
  // answer carries the disk's own.
  const std::string picked = "C:\\Picked Shelf";
  ASSERT_TRUE(CreateDirectoryA(picked.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string typed = "C:\\PICKED SHELF";

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }));
  ASSERT_TRUE(Click(dialog, OPTIONS));
  ASSERT_TRUE(WaitUntil([&] { return ControlEnabled(dialog, BROWSE); }));
  ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), typed));
  // The field settles (the prior-installation check normalises it) before Browse.
  std::string shown;
  ASSERT_TRUE(WaitUntil([&] {
    shown = ControlText(dialog, FOLDER_FIELD);
    return shown.compare(0, typed.size(), typed) == 0 && shown.size() <= typed.size() + 1;
  })) << "the field reads " << ControlText(dialog, FOLDER_FIELD);
  Sleep(1500);
  shown = ControlText(dialog, FOLDER_FIELD);

  const int actions[] = {IDCANCEL, IDOK};
  for (int action : actions) {
    SCOPED_TRACE(action == IDOK ? "OK" : "Cancel");
    ASSERT_TRUE(Click(dialog, BROWSE));
    HWND picker = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (picker = FindPicker(setup.Pid(), dialog)) != nullptr; }))
        << "no folder picker; windows:\n" << DescribeWindows(setup.Pid());
    EXPECT_EQ(dialog, GetWindow(picker, GW_OWNER)) << "the picker is not owned by the main dialog";
    EXPECT_NE(std::string::npos, ChildTexts(picker).find("Select Destination Path")) << ChildTexts(picker);
    ASSERT_TRUE(PostMessageA(picker, WM_COMMAND, action, 0));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(picker); })) << "the picker stayed";
    if (action == IDCANCEL) {
      EXPECT_EQ(shown, ControlText(dialog, FOLDER_FIELD)) << "Cancel changed the field";
    } else {
      EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, FOLDER_FIELD).compare(0, picked.size(), picked) == 0; }))
          << "the field reads " << ControlText(dialog, FOLDER_FIELD) << " after OK";
    }
  }

  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
  RemoveDirectoryA(picked.c_str());
}
