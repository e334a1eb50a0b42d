// The Start Menu group helpers against Wine's real shell folders and file system: the
// two Programs folders, the group list of a real sorted combo box (names cut to 64
// bytes, files left out, a machine without one of the folders injected), the group
// path at its 260-character boundary, creation, the shortcut search and its length
// limit, removal, and the folder picker driven from a thread timer.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rollback/group.h"
#include "ui/group_list.h"

namespace {

// Exercises the group helpers on real directories, a real combo box and a real dialog, taking
// expected paths from the shell directly. The path, creation, search and removal helpers share the
// globals ShortcutFolder and ShortcutFolderLength, so BuildGroupPath or SetShortcutFolder has to
// run before the others. For the picker, RunPicker stores the wanted answer in globals, starts a
// timer and calls BrowseForFolder, which blocks; the dialog's own message loop then runs
// DrivePicker on the same thread, and that answers the dialog.
std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "";
  return path;
}

// GetTempPathA returns a path that ends in a backslash, so the name is appended directly. A folder
// left by an earlier run is reused, because the result of the creation is ignored.
std::string TempFolder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// A failed ASSERT returns only from this helper; the test that called it is marked as failed but
// carries on.
void PutFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  CloseHandle(h);
}

// True for files and folders alike, as both have attributes.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string LocatedPrograms(uint16_t allUsers, uint16_t* length) {
  char path[PATH_CAPACITY];
  *length = ProgramsFolderPath(allUsers, path);
  return path;
}

// ---------------------------------------------------------------------------------
// Programs folders and the group list

TEST(ProgramsFolder, LocatesTheCurrentUsersAndTheAllUsersFolder) {
  const std::string user = ShellFolder(CSIDL_PROGRAMS);
  const std::string common = ShellFolder(CSIDL_COMMON_PROGRAMS);
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(common.empty());
  // If the two folders were the same, the checks below could not tell which of them was returned.
  ASSERT_NE(user, common);

  uint16_t length = 0;
  EXPECT_EQ(user, LocatedPrograms(0, &length));
  EXPECT_EQ(user.size(), length);
  EXPECT_EQ(common, LocatedPrograms(1, &length));
  EXPECT_EQ(common.size(), length);
}

// A sorted drop-down combo box like field 999, with the strings it holds.
class GroupListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A popup without an owner that stays hidden; the list messages work without it being shown.
    combo_ = CreateWindowA("COMBOBOX", "", WS_POPUP | CBS_DROPDOWN | CBS_SORT, 0, 0, 200, 200, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, combo_);
    user_ = ShellFolder(CSIDL_PROGRAMS);
    common_ = ShellFolder(CSIDL_COMMON_PROGRAMS);
    // The names cover the cases of the list: one folder only in each place, one in both, one
    // longer than the 64-byte cut, and a plain file that must be left out.
    Make(user_ + "\\Atlases");
    Make(user_ + "\\Shared Reference");
    Make(user_ + "\\" + std::string(70, 'L'));
    PutFile(user_ + "\\Loose file.lnk");
    Make(common_ + "\\Shared Reference");
    Make(common_ + "\\Common Books");
  }
  void TearDown() override {
    DestroyWindow(combo_);
    // Removes in the order of creation, and RemoveDirectoryA takes only empty folders. A test that
    // nests folders must therefore record the inner one first.
    for (const std::string& dir : made_) RemoveDirectoryA(dir.c_str());
    DeleteFileA((user_ + "\\Loose file.lnk").c_str());
  }
  void Make(const std::string& dir) {
    CreateDirectoryA(dir.c_str(), nullptr);
    made_.push_back(dir);
  }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    int count = int(SendMessageA(combo_, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // CB_GETLBTEXT takes no buffer size, so the array has to be longer than any name the tests
      // put in the list.
      char text[300] = "";
      SendMessageA(combo_, CB_GETLBTEXT, i, LPARAM(text));
      items.push_back(text);
    }
    return items;
  }
  int CountOf(const std::string& name) {
    std::vector<std::string> items = Items();
    return int(std::count(items.begin(), items.end(), name));
  }
  HWND combo_ = nullptr;
  std::string user_;
  std::string common_;
  std::vector<std::string> made_;
};

TEST_F(GroupListTest, ListHoldsTheSubfoldersOfBothProgramsFolders) {
  EXPECT_EQ(1, FillStartMenuList(combo_)) << "both Programs folders found";
  EXPECT_EQ(1, CountOf("Atlases"));
  EXPECT_EQ(1, CountOf("Common Books"));
  EXPECT_EQ(2, CountOf("Shared Reference")) << "a name in both folders appears twice";
  EXPECT_EQ(1, CountOf(std::string(64, 'L'))) << "cut to 64 bytes";
  EXPECT_EQ(0, CountOf(std::string(70, 'L')));
  EXPECT_EQ(0, CountOf("Loose file.lnk")) << "files are not groups";
  EXPECT_EQ(0, CountOf("."));
  EXPECT_EQ(0, CountOf(".."));
}

std::vector<uint16_t> LocatedScopes;
// Passes the call on to the real look-up, so the list is filled as usual while the order of the
// scopes is noted.
uint16_t RecordingPrograms(uint16_t allUsers, char* buffer) {
  LocatedScopes.push_back(allUsers);
  return ProgramsFolderPath(allUsers, buffer);
}
// An empty buffer together with length 0 stands for a folder that cannot be located; the user's
// own folder is still found.
uint16_t OnlyCurrentUser(uint16_t allUsers, char* buffer) {
  if (allUsers == 0) return ProgramsFolderPath(0, buffer);
  buffer[0] = 0;
  return 0;
}
uint16_t NoProgramsFolder(uint16_t, char* buffer) {
  buffer[0] = 0;
  return 0;
}

TEST_F(GroupListTest, TheAllUsersFolderIsListedAfterTheUsersFolder) {
  LocatedScopes.clear();
  EXPECT_EQ(1, FillStartMenuListWith(combo_, {RecordingPrograms}));
  EXPECT_EQ((std::vector<uint16_t>{0, 1}), LocatedScopes) << "the all-users folder is located last";
}

TEST_F(GroupListTest, MachineWithoutAllUsersFolderListsTheUsersGroupsOnly) {
  EXPECT_EQ(0, FillStartMenuListWith(combo_, {OnlyCurrentUser}));
  EXPECT_EQ(1, CountOf("Atlases"));
  EXPECT_EQ(1, CountOf("Shared Reference"));
  EXPECT_EQ(0, CountOf("Common Books"));

  SendMessageA(combo_, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(0, FillStartMenuListWith(combo_, {NoProgramsFolder}));
  EXPECT_TRUE(Items().empty());
}

TEST_F(GroupListTest, ProgramsFolderTooLongForThePatternIsNotListed) {
  const std::string base = TempFolder("longprograms");
  Make(base + "\\Inside");
  char programs[PATH_CAPACITY];
  lstrcpyA(programs, base.c_str());
  FillGroupList(combo_, programs, uint16_t(base.size()));
  EXPECT_EQ(1, CountOf("Inside"));
  // The array is writable and shared with the helper, so a search pattern left on its end would
  // show here.
  EXPECT_EQ(base, std::string(programs)) << "the folder given is left as it was";

  SendMessageA(combo_, CB_RESETCONTENT, 0, 0);
  // At 258 characters even a two-character pattern such as "\*" would reach 260 and leave no room
  // for the terminator.
  std::string long258 = base + std::string(258 - base.size(), 'p');
  lstrcpyA(programs, long258.c_str());
  FillGroupList(combo_, programs, uint16_t(long258.size()));
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(long258, std::string(programs));
  // Recorded only now, after "Inside", so that TearDown finds it empty when its turn comes.
  made_.push_back(base);
}

// The code page is passed in, so the result does not depend on the machine's own. With 63 letters
// before a double-byte character, a cut at 64 would keep only its first byte, hence 63. In code
// page 1252 the same two bytes are separate characters, and 64 is right.
TEST(GroupList, NamesAreCutAtACharacterBoundaryWithin64Bytes) {
  const std::string hiragana = "\x82\xA0";  // one double-byte character of code page 932
  struct {
    const char* what;
    UINT codePage;
    std::string name;
    uint32_t expected;
  } const cases[] = {
      {"short", CP_ACP, "Atlases", 7},
      {"64 bytes", CP_ACP, std::string(64, 'a'), 64},
      {"65 bytes", CP_ACP, std::string(65, 'a'), 64},
      {"double-byte ending at byte 64", 932, std::string(62, 'a') + hiragana + "b", 64},
      {"double-byte straddling byte 64", 932, std::string(63, 'a') + hiragana, 63},
      {"the same bytes single-byte", 1252, std::string(63, 'a') + hiragana, 64},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, GroupNameLength(c.codePage, c.name.c_str())) << c.what;
}

// ---------------------------------------------------------------------------------
// Group path, creation, search, removal

// A group names a folder inside the Programs folder, or nothing; a name that could lead
// anywhere else (a parent, a drive, a root, a character no name holds) is not usable
// and gives no group path.
TEST(GroupPath, OnlyNamesInsideTheProgramsFolderAreUsable) {
  struct {
    UINT codePage;
    const char* group;
    bool usable;
  } const cases[] = {
      {1252, "", true},
      {1252, "Quillmark", true},
      {1252, "Quillmark\\Atlas", true},
      {1252, "Quorral Systems Inc.", true},
      {1252, "B\xFC" "cher", true},
      {1252, "..\\..\\..\\..\\..\\Decoy", false},
      {1252, "..", false},
      {1252, ".", false},
      {1252, "...", false},
      {1252, " . ", false},
      {1252, "Quillmark\\..\\..\\Decoy", false},
      {1252, "Quillmark\\.", false},
      {1252, "\\Decoy", false},
      {1252, "\\\\server\\share", false},
      {1252, "C:\\Decoy", false},
      {1252, "C:Decoy", false},
      {1252, "Quillmark\\", false},
      {1252, "Quill\\\\mark", false},
      {1252, "../Decoy", false},
      {1252, "Quill*", false},
      {1252, "Quill?", false},
      {1252, "Quill\"", false},
      {1252, "Quill<>", false},
      {1252, "Quill|", false},
      {1252, "Quill\tmark", false},
      // SO (0x83 0x5C) is one character in code page 932; in 1252 its second byte is a
      // trailing backslash.
      {932, "\x83\x5C", true},
      {1252, "\x83\x5C", false},
      {932, "\x83\x5C\\..", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.usable, GroupNameUsableInCodePage(c.codePage, c.group)) << c.codePage << " " << c.group;
  }
  char path[PATH_CAPACITY];
  EXPECT_EQ(0u, GroupFolderPath("C:\\Programs", 11, "..\\Decoy", path));
  EXPECT_EQ("", std::string(path));
  EXPECT_EQ(21u, GroupFolderPath("C:\\Programs", 11, "Quillmark", path));
}

TEST(GroupPath, BuiltUpTo259CharactersAndEmptyBeyond) {
  const std::string programs = "C:\\Programs";
  struct {
    const char* what;
    std::string programsFolder;
    std::string group;
    std::string expected;
  } const cases[] = {
      {"ordinary", programs, "Quillmark", programs + "\\Quillmark"},
      {"259 characters", programs, std::string(259 - programs.size() - 1, 'g'),
       programs + "\\" + std::string(259 - programs.size() - 1, 'g')},
      {"260 characters", programs, std::string(260 - programs.size() - 1, 'g'), ""},
      {"no Programs folder", "", "Quillmark", ""},
  };
  for (const auto& c : cases) {
    char path[PATH_CAPACITY] = "C:\\stale";
    uint16_t length = GroupFolderPath(c.programsFolder.c_str(), uint16_t(c.programsFolder.size()), c.group.c_str(), path);
    EXPECT_EQ(c.expected, std::string(path)) << c.what;
    EXPECT_EQ(c.expected.size(), length) << c.what;
  }
}

TEST(GroupFolder, CreatedSearchedForShortcutsAndRemovedOnlyWhenEmpty) {
  const std::string programs = TempFolder("programs-group");
  char folder[PATH_CAPACITY];
  GroupFolderPath(programs.c_str(), uint16_t(programs.size()), "Quillmark", folder);
  const std::string group = programs + "\\Quillmark";
  ASSERT_EQ(group, std::string(folder));
  CreateGroupFolder(folder);
  ASSERT_TRUE(Exists(group));

  ShortcutSearch search;
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindGroupShortcuts(folder, &search)) << "an empty group";
  EXPECT_FALSE(NextGroupShortcut(&search));
  EndGroupShortcutSearch(&search);

  PutFile(group + "\\Quillmark Atlas (2013).lnk");
  PutFile(group + "\\Uninstall.LNK");
  PutFile(group + "\\Read me.txt");
  std::vector<std::string> found;
  if (FindGroupShortcuts(folder, &search) != INVALID_HANDLE_VALUE) {
    do {
      found.push_back(search.record.cFileName);
    } while (NextGroupShortcut(&search));
  }
  EndGroupShortcutSearch(&search);
  EXPECT_EQ(INVALID_HANDLE_VALUE, search.handle);
  std::sort(found.begin(), found.end());
  EXPECT_EQ((std::vector<std::string>{"Quillmark Atlas (2013).lnk", "Uninstall.LNK"}), found);

  RemoveGroupFolder(folder);
  EXPECT_TRUE(Exists(group)) << "a group with files stays";
  DeleteFileA((group + "\\Quillmark Atlas (2013).lnk").c_str());
  DeleteFileA((group + "\\Uninstall.LNK").c_str());
  DeleteFileA((group + "\\Read me.txt").c_str());
  RemoveGroupFolder(folder);
  EXPECT_FALSE(Exists(group));
  RemoveDirectoryA(programs.c_str());
}

TEST(GroupFolder, FoldersTooLongForThePatternAreNeverSearched) {
  // "\*.LNK" needs six characters: a folder of 253 is the longest searched (and the
  // longest that can hold a shortcut, "x.lnk"); from 254 on there is no search.
  std::string folder = TempFolder("search-limit") + "\\";
  folder += std::string(253 - folder.size(), 's');
  ASSERT_EQ(253u, folder.size());
  // Wine creates folders up to 259 characters (Windows stops at 248).
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
  PutFile(folder + "\\x.lnk");
  ShortcutSearch search;
  EXPECT_NE(INVALID_HANDLE_VALUE, FindGroupShortcuts(folder.c_str(), &search));
  EXPECT_STREQ("x.lnk", search.record.cFileName);
  EndGroupShortcutSearch(&search);
  DeleteFileA((folder + "\\x.lnk").c_str());
  RemoveDirectoryA(folder.c_str());
  for (size_t length = 254; length <= 259; ++length) {
    std::string longer = folder + std::string(length - folder.size(), 's');
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindGroupShortcuts(longer.c_str(), &search)) << length;
    EXPECT_FALSE(NextGroupShortcut(&search)) << length;
    EndGroupShortcutSearch(&search);
  }
}

// ---------------------------------------------------------------------------------
// Folder picker

// What the timer does once the picker is on the screen.
enum class PickerAction { Accept, Cancel };
// Global because the system calls the timer procedure with no argument of the test's own.
PickerAction pickerAction;
bool pickerSeen;

BOOL CALLBACK FindPicker(HWND window, LPARAM result) {
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  // "#32770" is the class Windows gives to dialog boxes. A dialog that is not yet visible is
  // passed over, so the timer does not answer it while it is still being built.
  if (lstrcmpA(name, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(result) = window;
    // FALSE ends the enumeration at the first match; TRUE goes on to the next window.
    return FALSE;
  }
  return TRUE;
}

// The name of the item selected in the picker's folder tree ("" when none yet).
std::string SelectedTreeItem(HWND picker) {
  // Looks only among direct children of the picker. Without a tree the name is "", which the timer
  // treats as not ready yet.
  HWND tree = FindWindowExA(picker, nullptr, WC_TREEVIEWA, nullptr);
  if (tree == nullptr) return "";
  // The caret item is the selected one; null means that nothing is selected so far.
  HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return "";
  char text[MAX_PATH] = "";
  TVITEMA data = {};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
  return text;
}

// Accepting waits until the picker shows the folder it was opened on: it selects it
// after it has appeared, later on a loaded machine.
std::string pickerExpects;
// Counts the ticks on which an accepting run compared the selection, so that waiting comes to an
// end.
int pickerWaits;

void CALLBACK DrivePicker(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND picker = nullptr;
  // The picker belongs to the thread that opened it, and the timer runs on that thread too, so its
  // windows are the only ones to search.
  EnumThreadWindows(GetCurrentThreadId(), FindPicker, LPARAM(&picker));
  // The timer stays alive here, so the search is repeated at the next tick.
  if (picker == nullptr) return;
  // Cancelling needs no particular selection and skips the wait. Otherwise ticks 1 to 49 return
  // while the names differ, and tick 50 answers in any case. Names are compared without regard to
  // case.
  if (pickerAction == PickerAction::Accept && !pickerExpects.empty() && ++pickerWaits < 50 &&
      lstrcmpiA(SelectedTreeItem(picker).c_str(), pickerExpects.c_str()) != 0) {
    return;  // at most 5 s; then the answer shows what was selected
  }
  // Stopped before the answer goes out, so a later tick cannot answer a second time.
  KillTimer(nullptr, timer);
  pickerSeen = true;
  // Posted rather than sent, so this callback returns before the dialog handles the command and
  // closes.
  PostMessageA(picker, WM_COMMAND, pickerAction == PickerAction::Accept ? IDOK : IDCANCEL, 0);
}

// The folder is both the start of the picker and the place of its answer. The name to wait for is
// therefore worked out before the call changes it.
bool RunPicker(PickerAction action, char* folder, unsigned capacity) {
  pickerAction = action;
  std::string shown = folder;
  while (!shown.empty() && shown.back() == '\\') shown.pop_back();
  // The tree shows only the last part of a path: "C:\picker-start\" loses its backslash and gives
  // "picker-start". Without a backslash, find_last_of returns npos, and adding 1 wraps to 0, which
  // keeps the whole text.
  pickerExpects = shown.substr(shown.find_last_of('\\') + 1);
  pickerWaits = 0;
  pickerSeen = false;
  // Without a window the system chooses the timer's number, so the returned value is the one to
  // stop it by.
  UINT_PTR timer = SetTimer(nullptr, 0, 100, DrivePicker);
  bool chosen = BrowseForFolder(nullptr, "Select Destination Path", folder, capacity);
  // If no picker appeared, the timer is still running and would act on a later test; after a
  // normal run this call changes nothing.
  KillTimer(nullptr, timer);
  return chosen;
}

class FolderPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM is set up per thread and the picker runs on this one, so this comes first and is undone
    // in TearDown.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ASSERT_TRUE(ObtainTaskAllocator());
    // Directly on drive C: the tree of the picker shows no hidden folders (the
    // temporary folder lies below one), so it could not select a folder there.
    folder_ = "C:\\picker-start";
    CreateDirectoryA(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    RemoveDirectoryA(folder_.c_str());
    OleUninitialize();
  }
  std::string folder_;
};

TEST_F(FolderPickerTest, OpensOnTheFolderShownAndReturnsTheChoice) {
  char folder[260];
  lstrcpyA(folder, folder_.c_str());
  EXPECT_TRUE(RunPicker(PickerAction::Accept, folder, 260));
  EXPECT_TRUE(pickerSeen);
  // Compared without regard to case, as Windows paths are.
  EXPECT_EQ(0, lstrcmpiA(folder_.c_str(), folder)) << folder;
}

TEST_F(FolderPickerTest, CancelOrAPathThatDoesNotFitLeavesTheFolderUnchanged) {
  // The field's text carries a trailing backslash; the picker's answer does not, so a
  // changed buffer shows.
  const std::string shown = folder_ + "\\";
  char folder[260];
  lstrcpyA(folder, shown.c_str());
  EXPECT_FALSE(RunPicker(PickerAction::Cancel, folder, 260));
  EXPECT_TRUE(pickerSeen);
  EXPECT_EQ(shown, std::string(folder));

  // The chosen path must be shorter than the capacity.
  EXPECT_FALSE(RunPicker(PickerAction::Accept, folder, unsigned(folder_.size())));
  EXPECT_TRUE(pickerSeen);
  EXPECT_EQ(shown, std::string(folder));
  EXPECT_TRUE(RunPicker(PickerAction::Accept, folder, unsigned(folder_.size() + 1)));
  EXPECT_EQ(0, lstrcmpiA(folder_.c_str(), folder)) << folder;
}

}  // namespace
