// The uninstall without a dialog, through a view that records what it shows: an
// installation laid out by the test (the item files, the marker, the group's shortcuts
// beside a user's own, the start-up shortcuts, the uninstall entry, a stale start-up
// shortcut in another profile and a live one) removed against Wine's real file system,
// shell links and registry; the files-in-use test stopping it before the journal is
// discarded; files that stay; and the walk over the profiles' Startup folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "startup/process_state.h"
#include "tests/harness/folder_tree.h"
#include "base/build_constants.h"
#include "base/file_util.h"
#include "install/folder_path.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "install/sequence_view.h"
#include "install/shortcuts.h"
#include "base/text_util.h"
#include "rollback/group.h"
#include "rollback/journal.h"
#include "rollback/cleanup_script.h"
#include "sequence/uninstall.h"
#include "base/process_values.h"
#include "startup/startup.h"

namespace {

constexpr char STARTUP_LINK[] = FULL_TITLE ".lnk";

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void PutFile(const std::string& path, size_t size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  std::string content(size, 'u');
  DWORD written = 0;
  WriteFile(h, content.data(), DWORD(size), &written, nullptr);
  CloseHandle(h);
}

void MakeFolders(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(path.c_str(), nullptr);
}


// A shortcut `linkName` (with ".lnk") in `folder` to `target`.
void PutShortcut(const std::string& folder, const std::string& linkName, const std::string& target) {
  MakeFolders(folder);
  ASSERT_TRUE(CreateShortcut(folder.c_str(), linkName.substr(0, linkName.size() - 4).c_str(), target.c_str(), 0)) << folder;
  ASSERT_TRUE(Exists(folder + "\\" + linkName));
}

// ---------------------------------------------------------------------------------
// The recording view

struct Recording {
  std::vector<std::string> events;  // "text:...", "ask:text|caption|style", "state:N", "pump"
  std::vector<uint32_t> progress;   // BytesDone at every showProgress
};
Recording Rec;

HWND NoOwner() { return nullptr; }
void RecordText(const char* text) { Rec.events.push_back(std::string("text:") + text); }
int RecordAsk(const char* text, const char* caption, UINT style) {
  Rec.events.push_back(std::string("ask:") + text + "|" + caption + "|" + std::to_string(style));
  return IDOK;
}
void RecordPump() { Rec.events.push_back("pump"); }
void RecordRestoreHint() { Rec.events.push_back("restore-hint"); }
void Nothing() {}
void RecordProgress() { Rec.progress.push_back(BytesDone); }
void RecordState(SequenceEvent event) { Rec.events.push_back("state:" + std::to_string(int(event))); }
bool No() { return false; }

std::string State(SequenceEvent event) { return "state:" + std::to_string(int(event)); }

std::string Events() {
  std::string all;
  for (const std::string& e : Rec.events) all += "  " + e + "\n";
  return all;
}

int CountOf(const std::string& prefix) {
  int n = 0;
  for (const std::string& e : Rec.events) n += e.compare(0, prefix.size(), prefix) == 0;
  return n;
}

int AnswerInUse() { return 1; }
int AnswerAllClear() { return 0; }

std::string ReadValue(HKEY root, const char* key, const char* name) {
  char data[PATH_CAPACITY] = "";
  DWORD size = sizeof data;
  if (RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return "(none)";
  return data;
}

// ---------------------------------------------------------------------------------
// The fixture: an installation of the current user's scope in a folder of the test.

class UninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    work_ = std::string(temp) + "uninstall-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveTree(work_);
    folder_ = work_ + "\\Books\\Atlas";
    MakeFolders(folder_);

    ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
    InstallFolder.FolderText[0] = 0;
    AppendText(InstallFolder.FolderText, folder_.c_str());
    ASSERT_TRUE(NormaliseFolder());
    ProcessState.UninstallKeyPath[0] = 0;
    AppendText(ProcessState.UninstallKeyPath, UNINSTALL_KEY_BASE);
    AppendText(ProcessState.UninstallKeyPath, FULL_TITLE);
    AllUsersScope = 0;
    GroupText[0] = 0;
    AppendText(GroupText, "Atlas Test Group");
    char programs[PATH_CAPACITY];
    ASSERT_NE(0, ProgramsFolderPath(0, programs));
    group_ = std::string(programs) + "\\" + GroupText;
    UninstallerLeftBehind = false;
    RollbackPhase = JournalPhase::None;
    UninstallFilesInUseTest = AnswerAllClear;

    Rec = Recording();
    SequenceWindow = {NoOwner, RecordText,  RecordAsk, RecordPump, Nothing, RecordProgress,
                      RecordState, No, Nothing, No, RecordRestoreHint, Nothing, No, Nothing, No};
  }

  void TearDown() override {
    ResetSequenceView();
    RemoveTree(work_);
    RemoveTree(group_);
    for (const std::string& folder : extraFolders_) RemoveTree(folder);
    RegDeleteKeyA(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath);
    UninstallerLeftBehind = false;
    RollbackPhase = JournalPhase::None;
  }

  std::string Item(const char* name) const { return folder_ + "\\" + name; }

  // Every file and ini row with a size of its own, the marker, the installed state and
  // the uninstall entry; BytesDone is the sum of the file rows' sizes plus `extra`.
  void LayOutInstallation(uint32_t extra) {
    uint32_t total = 0;
    uint32_t size = 1000;
    for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
      if (row->kind != ITEM_FILE && row->kind != ITEM_INI_FILE) continue;
      PutFile(Item(row->name), size);
      if (row->kind == ITEM_FILE) total += size;
      size += 117;
    }
    PutFile(Item(INSTALL_MARKER_NAME), 40);
    BytesDone = total + extra;
    Flags.InstallationPresent = true;
    Flags.PublicationInstalled = true;
    Flags.OpenOffered = true;
    Flags.InstallLocked = true;
    WriteUninstallEntry((folder_ + "\\" + FirstFileItem()->name).c_str());
    ASSERT_NE("(none)", ReadValue(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath, "DisplayName"));
  }

  // The group: the publication's two shortcuts to their files, optionally a user's own.
  void LayOutGroup(bool userShortcut) {
    PutShortcut(group_, std::string(InstallItemTable[1].name) + ".lnk", Item(InstallItemTable[0].name));
    PutShortcut(group_, std::string(InstallItemTable[12].name) + ".lnk", Item(InstallItemTable[11].name));
    if (userShortcut) {
      PutFile(work_ + "\\notes.txt", 10);
      PutShortcut(group_, "My Notes.lnk", work_ + "\\notes.txt");
      // A file of the publication's name in another folder: not this installation's.
      MakeFolders(work_ + "\\Elsewhere");
      PutFile(work_ + "\\Elsewhere\\" + InstallItemTable[11].name, 10);
      PutShortcut(group_, "Atlas Elsewhere.lnk", work_ + "\\Elsewhere\\" + InstallItemTable[11].name);
    }
  }

  // The Startup folder of another profile (X replaced by N), registered for clean-up.
  std::string OtherProfileStartup(const std::string& profile) {
    char profiles[PATH_CAPACITY];
    uint16_t lp = ProfilesDirectory(profiles);
    EXPECT_NE(0, lp);
    char startupFolder[PATH_CAPACITY];
    StartupFolderPath(0, startupFolder);
    std::string startup(startupFolder);
    EXPECT_EQ(0, startup.compare(0, lp, profiles)) << startup << " is not below " << profiles;
    size_t e = startup.find('\\', size_t(lp) + 1);
    EXPECT_NE(std::string::npos, e) << startup;
    extraFolders_.push_back(std::string(profiles) + "\\" + profile);
    return std::string(profiles) + "\\" + profile + startup.substr(e);
  }

  std::string work_, folder_, group_;
  std::vector<std::string> extraFolders_;
};

// A whole installation goes: the entry, both start-up shortcuts, the group's shortcuts
// with their targets (the user's own stays, and so does one to a file of the
// publication's name in another folder, and with them the group), the stale start-up
// shortcut of another profile (a live one stays), every item file and the marker, and
// the emptied folder chain; the settings value stays. Every file's size is counted
// down once; the view sees the uninstall begin, the components text with one pump, and
// the end, and is asked nothing.
TEST_F(UninstallTest, RemovesTheInstallationAndCountsItsBytesDown) {
  LayOutInstallation(5);
  LayOutGroup(true);
  char startupFolder[PATH_CAPACITY];
  StartupFolderPath(0, startupFolder);
  std::string userStartup = startupFolder;
  PutShortcut(userStartup, STARTUP_LINK, Item(InstallItemTable[11].name));
  std::string staleStartup = OtherProfileStartup("uninstall-stale");
  PutShortcut(staleStartup, STARTUP_LINK, work_ + "\\gone\\" + InstallItemTable[11].name);
  std::string liveStartup = OtherProfileStartup("uninstall-live");
  PutFile(work_ + "\\live.exe", 10);
  PutShortcut(liveStartup, STARTUP_LINK, work_ + "\\live.exe");
  WriteSettingText(SETTINGS_SUBKEY, "Group", GroupText);
  ASSERT_FALSE(HasFatalFailure());

  RunUninstall();

  ASSERT_FALSE(Rec.events.empty());
  EXPECT_EQ(State(SEQUENCE_UNINSTALL_BEGAN), Rec.events.front()) << Events();
  EXPECT_EQ(State(SEQUENCE_UNINSTALLED), Rec.events.back()) << Events();
  // The messages go through once after the components text (the journal's discard
  // before it lets them through before each item file).
  auto removing = std::find(Rec.events.begin(), Rec.events.end(), std::string("text:") + REMOVING_COMPONENTS_TEXT);
  ASSERT_NE(Rec.events.end(), removing) << Events();
  ASSERT_NE(Rec.events.end(), removing + 1);
  EXPECT_EQ("pump", *(removing + 1)) << Events();
  EXPECT_EQ(0, int(std::count(removing + 2, Rec.events.end(), std::string("pump")))) << Events();
  EXPECT_EQ(0, CountOf("ask:")) << Events();

  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_FILE || row->kind == ITEM_INI_FILE) {
      EXPECT_FALSE(Exists(Item(row->name))) << row->name;
    }
  }
  EXPECT_FALSE(Exists(Item(INSTALL_MARKER_NAME)));
  EXPECT_FALSE(Exists(work_ + "\\Books")) << "the emptied folder chain stays";
  EXPECT_TRUE(Exists(work_)) << "a level that is not empty went";
  EXPECT_FALSE(Exists(group_ + "\\" + InstallItemTable[1].name + ".lnk"));
  EXPECT_FALSE(Exists(group_ + "\\" + InstallItemTable[12].name + ".lnk"));
  EXPECT_TRUE(Exists(group_ + "\\My Notes.lnk")) << "the user's own shortcut went";
  EXPECT_TRUE(Exists(work_ + "\\notes.txt")) << "the user's shortcut's target went";
  EXPECT_TRUE(Exists(group_ + "\\Atlas Elsewhere.lnk")) << "a shortcut to another folder's file went";
  EXPECT_TRUE(Exists(work_ + "\\Elsewhere\\" + InstallItemTable[11].name)) << "a file outside the installation went";
  EXPECT_FALSE(Exists(userStartup + "\\" + STARTUP_LINK));
  EXPECT_FALSE(Exists(staleStartup + "\\" + STARTUP_LINK)) << "the stale start-up shortcut stays";
  EXPECT_TRUE(Exists(liveStartup + "\\" + STARTUP_LINK)) << "a start-up shortcut whose target opens went";
  HKEY entry = nullptr;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath, 0, KEY_READ, &entry))
      << "the uninstall entry stays";
  if (entry != nullptr) RegCloseKey(entry);
  EXPECT_EQ(GroupText, ReadValue(SettingsRoots.Write, (std::string(SETTINGS_KEY) + "\\Installed").c_str(), "Group"));

  ASSERT_GE(Rec.progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(Rec.progress.rbegin(), Rec.progress.rend())) << "the bar went up";
  EXPECT_EQ(5u, Rec.progress[Rec.progress.size() - 2]) << "not every file's size was counted down once";
  EXPECT_EQ(0u, Rec.progress.back());
  EXPECT_EQ(0, Flags.InstallationPresent);
  EXPECT_EQ(0, Flags.PublicationInstalled);
  EXPECT_EQ(0, Flags.OpenOffered);
  EXPECT_EQ(0, Flags.InstallLocked);
  EXPECT_FALSE(UninstallerLeftBehind);
  EXPECT_FALSE(UninstallActive);
}

// A group that holds only the publication's shortcuts goes with them.
TEST_F(UninstallTest, GroupOfOnlyThePublicationsShortcutsGoes) {
  LayOutInstallation(0);
  LayOutGroup(false);
  ASSERT_FALSE(HasFatalFailure());
  RunUninstall();
  EXPECT_FALSE(Exists(group_)) << "the group folder stays";
  EXPECT_EQ(0, CountOf("ask:")) << Events();
}

// An empty group name: the Start Menu and the other profiles are left alone, the files
// still go.
TEST_F(UninstallTest, EmptyGroupNameLeavesStartMenuAndProfilesAlone) {
  LayOutInstallation(0);
  LayOutGroup(false);
  std::string staleStartup = OtherProfileStartup("uninstall-untouched");
  PutShortcut(staleStartup, STARTUP_LINK, work_ + "\\gone\\" + InstallItemTable[11].name);
  ASSERT_FALSE(HasFatalFailure());
  GroupText[0] = 0;
  RunUninstall();
  EXPECT_TRUE(Exists(group_ + "\\" + InstallItemTable[1].name + ".lnk"));
  EXPECT_TRUE(Exists(staleStartup + "\\" + STARTUP_LINK)) << "the profiles were cleaned without a group";
  EXPECT_FALSE(Exists(Item(InstallItemTable[4].name)));
  EXPECT_EQ(State(SEQUENCE_UNINSTALLED), Rec.events.back()) << Events();
}

// The files-in-use test runs before the discard: when it stops the uninstall, an
// unfinished installation keeps its backups (leaving the dialog still restores them),
// nothing is removed, and the view is told to refresh the buttons. All clear, the
// backups are discarded.
TEST_F(UninstallTest, FilesInUseStopKeepsTheUnfinishedInstallationsBackups) {
  LayOutInstallation(0);
  const std::string file = Item(InstallItemTable[4].name);
  char backup[PATH_CAPACITY];
  ASSERT_TRUE(MarkedFileName(file.c_str(), BACKUP_MARK, backup));
  PutFile(backup, 7);
  Flags.PublicationInstalled = false;
  RollbackPhase = JournalPhase::Preserve;
  ASSERT_FALSE(HasFatalFailure());

  UninstallFilesInUseTest = AnswerInUse;
  RunUninstall();
  EXPECT_EQ((std::vector<std::string>{State(SEQUENCE_UNINSTALL_BEGAN), State(SEQUENCE_UNINSTALL_REFUSED)}),
            Rec.events);
  EXPECT_TRUE(Exists(backup)) << "the backup was discarded before the test";
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(JournalPhase::Preserve, RollbackPhase);
  EXPECT_EQ(1, Flags.InstallationPresent);
  EXPECT_NE("(none)", ReadValue(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath, "DisplayName"));

  // Leaving now would restore: the backup comes back in place of the installed file.
  RestorePriorState();
  HANDLE restored = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, restored);
  EXPECT_EQ(7u, GetFileSize(restored, nullptr));
  CloseHandle(restored);

  PutFile(backup, 7);
  RollbackPhase = JournalPhase::Preserve;
  Rec = Recording();
  UninstallFilesInUseTest = AnswerAllClear;
  RunUninstall();
  EXPECT_FALSE(Exists(backup)) << "the uninstall left the backup";
  EXPECT_EQ(JournalPhase::None, RollbackPhase);
  EXPECT_EQ(State(SEQUENCE_UNINSTALLED), Rec.events.back()) << Events();
}

// Files held open without delete sharing stay: a data file and the marker are reported
// once each ("File not deleted", the marker with the warning icon), the uninstaller's
// own file is not reported but left for the clean-up script, and the folder stays.
TEST_F(UninstallTest, FilesThatStayAreReportedExceptTheUninstaller) {
  LayOutInstallation(0);
  ASSERT_FALSE(HasFatalFailure());
  GroupText[0] = 0;
  std::vector<HANDLE> held;
  for (const std::string& path :
       {Item(FirstFileItem()->name), Item(InstallItemTable[6].name), Item(INSTALL_MARKER_NAME)}) {
    held.push_back(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, held.back()) << path;
  }
  RunUninstall();
  for (HANDLE h : held) CloseHandle(h);

  std::vector<std::string> asks;
  for (const std::string& e : Rec.events) {
    if (e.compare(0, 4, "ask:") == 0) asks.push_back(e);
  }
  EXPECT_EQ((std::vector<std::string>{
                std::string("ask:") + FILE_NOT_DELETED_MESSAGE + "|" + Item(InstallItemTable[6].name) + "|" +
                    std::to_string(MB_OK),
                std::string("ask:") + FILE_NOT_DELETED_MESSAGE + "|" + Item(INSTALL_MARKER_NAME) + "|" +
                    std::to_string(MB_OK | MB_ICONWARNING)}),
            asks)
      << Events();
  EXPECT_TRUE(UninstallerLeftBehind);
  EXPECT_TRUE(Exists(Item(FirstFileItem()->name)));
  EXPECT_FALSE(Exists(Item(InstallItemTable[5].name)));
  EXPECT_TRUE(Exists(folder_));
  EXPECT_EQ(State(SEQUENCE_UNINSTALLED), Rec.events.back()) << Events();
}

// An installation cut off while it wrote its settings moved the recorded ones aside
// (the journal works under the write root) and did not write them again. The
// uninstall, which discards the journal, gives them back first, under the write root,
// for every pair of roots: a user who cannot write the machine's settings reads them
// from the machine and writes (and journals) them for himself. The other root is left
// as it was.
TEST_F(UninstallTest, MovedAsideSettingsComeBackUnderTheWriteRootForEveryPairOfRoots) {
  struct Roots {
    const char* what;
    HKEY read;
    HKEY write;
  };
  const Roots cases[] = {
      {"the machine's", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE},
      {"the user's", HKEY_CURRENT_USER, HKEY_CURRENT_USER},
      {"read from the machine, written for the user", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"read from the user, written for the machine", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
  };
  const std::string installed = std::string(SETTINGS_KEY) + "\\" + SETTINGS_SUBKEY;
  auto clearSettings = [] {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegDeleteTreeA(root, SETTINGS_KEY);
      RegDeleteKeyA(root, SETTINGS_KEY);
    }
  };
  const DWORD scope = 1;
  for (const Roots& c : cases) {
    clearSettings();
    MakeFolders(folder_);
    LayOutInstallation(0);
    ASSERT_FALSE(HasFatalFailure()) << c.what;
    Rec = Recording();
    SettingsRoots.Read = c.read;
    SettingsRoots.Write = c.write;
    const std::string group = "Recorded Atlas Group";
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(c.write, installed.c_str(), "Group#", REG_SZ, group.c_str(),
                                             DWORD(group.size() + 1)));
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(c.write, installed.c_str(), "Folder#", REG_SZ, folder_.c_str(),
                                             DWORD(folder_.size() + 1)));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueA(c.write, installed.c_str(), "AllUsers#", REG_DWORD, &scope, sizeof scope));

    RunUninstall();

    EXPECT_EQ(State(SEQUENCE_UNINSTALLED), Rec.events.back()) << c.what << Events();
    EXPECT_EQ(group, ReadValue(c.write, installed.c_str(), "Group")) << c.what;
    EXPECT_EQ(folder_, ReadValue(c.write, installed.c_str(), "Folder")) << c.what;
    DWORD number = 0;
    DWORD size = sizeof number;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(c.write, installed.c_str(), "AllUsers", RRF_RT_REG_DWORD, nullptr, &number,
                                          &size))
        << c.what;
    EXPECT_EQ(scope, number) << c.what;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (const char* name : {"Group#", "Folder#", "AllUsers#", "Group!", "Folder!", "AllUsers!"}) {
        EXPECT_NE(ERROR_SUCCESS, RegGetValueA(root, installed.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr))
            << c.what << ": " << name << " left under " << (root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU");
      }
    }
    if (c.read != c.write) {
      HKEY other = c.write == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
      EXPECT_EQ("(none)", ReadValue(other, installed.c_str(), "Group")) << c.what;
      EXPECT_EQ("(none)", ReadValue(other, installed.c_str(), "Folder")) << c.what;
    }
  }
  clearSettings();
  SettingsRoots.Read = HKEY_LOCAL_MACHINE;
  SettingsRoots.Write = HKEY_LOCAL_MACHINE;
}

// ---------------------------------------------------------------------------------
// The walk over the profiles' Startup folders

std::vector<std::string> Visited;
void RecordFolder(const char* folder) { Visited.push_back(folder); }

TEST(ForEachProfileStartupFolder, CandidatesOfEveryProfileForEachLayout) {
  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
  const std::string p = std::string(temp) + "profiles-walk";
  RemoveTree(p);
  MakeFolders(p + "\\alice");
  MakeFolders(p + "\\bob");
  PutFile(p + "\\not-a-profile", 1);

  struct Case {
    std::string startup, profiles;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      // X below P and a remainder: A keeps X below N, B replaces X by N.
      {p + "\\bob\\Start Menu\\Startup", p,
       {p + "\\alice\\bob\\Start Menu\\Startup", p + "\\alice\\Start Menu\\Startup",
        p + "\\bob\\bob\\Start Menu\\Startup", p + "\\bob\\Start Menu\\Startup"}},
      // X is the last component: A only.
      {p + "\\bob", p, {p + "\\alice\\bob", p + "\\bob\\bob"}},
      // Not below the profiles directory: P is a prefix but not a whole level, the
      // letter case differs, P is empty, S is P itself.
      {p + "x\\bob\\Startup", p, {}},
      {p + "\\bob\\Startup", std::string(temp) + "PROFILES-WALK", {}},
      {p + "\\bob\\Startup", "", {}},
      {p, p, {}},
  };
  for (const Case& c : cases) {
    Visited.clear();
    ForEachProfileStartupFolderIn(c.startup.c_str(), c.profiles.c_str(), RecordFolder);
    EXPECT_EQ(c.expected, std::set<std::string>(Visited.begin(), Visited.end())) << c.startup << " in " << c.profiles;
    EXPECT_EQ(c.expected.size(), Visited.size()) << c.startup;
  }
  RemoveTree(p);
}

}  // namespace
