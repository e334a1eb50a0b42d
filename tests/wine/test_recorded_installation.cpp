// The installation recorded here, against Wine's real file system and registry: which
// objects in the folder and which recorded values make a completed or a cut-off
// installation, the group, folder and scope read from the settings or from a cut-off
// run's backups, the own folder of the uninstaller copy, and whether the setup can
// install.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/process_state.h"
#include "base/file_util.h"
#include "base/process_values.h"
#include "base/text_util.h"
#include "base/build_constants.h"
#include "install/folder_path.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "rollback/cleanup_script.h"
#include "rollback/journal.h"
#include "rollback/recorded_installation.h"
#include "startup/startup.h"
#include "tests/harness/folder_tree.h"

namespace {

constexpr char UNINSTALL_TEST_PATH[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Recorded installation test";

void PutFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  CloseHandle(h);
}

std::string Marked(const std::string& path, char mark) {
  char marked[PATH_CAPACITY];
  EXPECT_TRUE(MarkedFileName(path.c_str(), mark, marked)) << path;
  return marked;
}

// The first item file of the table (not the marker).
const char* FirstItemFileName() {
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (IsItemFileRow(*row)) return row->name;
  }
  return nullptr;
}

const std::string SETTINGS_PATH = std::string(SETTINGS_KEY) + "\\" + SETTINGS_SUBKEY;

void SetText(const char* name, const char* text) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, SETTINGS_PATH.c_str(), name, REG_SZ, text,
                                           DWORD(lstrlenA(text) + 1)));
}

void SetNumber(const char* name, DWORD number) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, SETTINGS_PATH.c_str(), name, REG_DWORD, &number,
                                           sizeof number));
}

class RecordedInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetModuleFileNameA(nullptr, ProcessState.OwnPath, sizeof ProcessState.OwnPath);
    ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
    ProcessState.UninstallKeyPath[0] = 0;
    AppendText(ProcessState.UninstallKeyPath, UNINSTALL_TEST_PATH);
    SettingsRoots.Read = SettingsRoots.Write = HKEY_CURRENT_USER;
    ClearRegistry();
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    folder_ = std::string(temp) + "recorded-installation";
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    InstallFolder.FolderText[0] = 0;
    AppendText(InstallFolder.FolderText, folder_.c_str());
    ASSERT_TRUE(NormaliseFolder());
    UninstallerLeftBehind = false;
  }
  void TearDown() override {
    RemoveTree(folder_);
    ClearRegistry();
    SettingsRoots.Read = SettingsRoots.Write = HKEY_LOCAL_MACHINE;
    UninstallerLeftBehind = false;
  }
  void ClearRegistry() {
    RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY);
    RegDeleteKeyA(HKEY_CURRENT_USER, SETTINGS_KEY);
    RegDeleteKeyA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH);
  }
  std::string In(const char* name) const { return folder_ + "\\" + name; }
  std::string folder_;
};

// Every object that shows an installation, alone and together, in the folder and at
// start: the first one found decides, the marker before any journal object, and the
// journalled values only at start.
TEST_F(RecordedInstallationTest, WhatTheFolderAndTheRecordedValuesShow) {
  enum Object : unsigned {
    MARKER = 1,           // the marker
    MARKER_BACKUP = 2,    // the marker's backup
    MARKER_ABSENCE = 4,   // the marker's absence marker
    ITEM_BACKUP = 8,      // an item file's backup
    ITEM_ABSENCE = 16,    // an item file's absence marker
    ITEM_ITSELF = 32,     // an item file, not journalled
    SETTINGS_VALUE = 64,  // a settings value's backup
    UNINSTALL_VALUE = 128,  // an uninstall value's absence marker
  };
  struct Case {
    const char* what;
    unsigned objects;
    InstallationFound inFolder;
    InstallationShownBy inFolderBy;
    InstallationFound atStart;
    InstallationShownBy atStartBy;
  };
  using F = InstallationFound;
  using B = InstallationShownBy;
  const Case cases[] = {
      {"nothing", 0, F::NONE, B::NOTHING, F::NONE, B::NOTHING},
      {"an item file alone", ITEM_ITSELF, F::NONE, B::NOTHING, F::NONE, B::NOTHING},
      {"the marker", MARKER, F::COMPLETED, B::MARKER, F::COMPLETED, B::MARKER},
      {"the marker and journal objects", MARKER | MARKER_BACKUP | ITEM_ABSENCE | SETTINGS_VALUE, F::COMPLETED,
       B::MARKER, F::COMPLETED, B::MARKER},
      {"the marker's backup", MARKER_BACKUP, F::CUT_OFF, B::JOURNALLED_MARKER, F::CUT_OFF, B::JOURNALLED_MARKER},
      {"the marker's absence marker", MARKER_ABSENCE, F::CUT_OFF, B::JOURNALLED_MARKER, F::CUT_OFF,
       B::JOURNALLED_MARKER},
      {"an item file's backup", ITEM_BACKUP, F::CUT_OFF, B::JOURNALLED_ITEM, F::CUT_OFF, B::JOURNALLED_ITEM},
      {"an item file's absence marker", ITEM_ABSENCE | ITEM_ITSELF, F::CUT_OFF, B::JOURNALLED_ITEM, F::CUT_OFF,
       B::JOURNALLED_ITEM},
      {"the marker's and an item's journal objects", MARKER_ABSENCE | ITEM_BACKUP, F::CUT_OFF, B::JOURNALLED_MARKER,
       F::CUT_OFF, B::JOURNALLED_MARKER},
      {"a settings value's backup", SETTINGS_VALUE, F::NONE, B::NOTHING, F::CUT_OFF, B::JOURNALLED_VALUES},
      {"an uninstall value's absence marker", UNINSTALL_VALUE, F::NONE, B::NOTHING, F::CUT_OFF,
       B::JOURNALLED_VALUES},
      {"journalled values and an item's journal object", SETTINGS_VALUE | ITEM_ABSENCE, F::CUT_OFF,
       B::JOURNALLED_ITEM, F::CUT_OFF, B::JOURNALLED_ITEM},
  };
  const std::string marker = In(INSTALL_MARKER_NAME);
  const std::string item = In(FirstItemFileName());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    ClearRegistry();
    if (c.objects & MARKER) PutFile(marker);
    if (c.objects & MARKER_BACKUP) PutFile(Marked(marker, BACKUP_MARK));
    if (c.objects & MARKER_ABSENCE) PutFile(Marked(marker, ABSENCE_MARK));
    if (c.objects & ITEM_BACKUP) PutFile(Marked(item, BACKUP_MARK));
    if (c.objects & ITEM_ABSENCE) PutFile(Marked(item, ABSENCE_MARK));
    if (c.objects & ITEM_ITSELF) PutFile(item);
    if (c.objects & SETTINGS_VALUE) SetText("Group#", "Prior group");
    if (c.objects & UNINSTALL_VALUE) {
      ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH, "DisplayName!", REG_SZ, "", 1));
    }
    InstallationHere here = FindInstallationInFolder();
    EXPECT_EQ(c.inFolder, here.found);
    EXPECT_EQ(c.inFolderBy, here.shownBy);
    here = FindInstallationAtStart();
    EXPECT_EQ(c.atStart, here.found);
    EXPECT_EQ(c.atStartBy, here.shownBy);
  }
}

// The recorded group, folder and scope: the values, else a cut-off run's backups of
// them, else the defaults; a group that leads out of the Programs folder is not taken.
TEST_F(RecordedInstallationTest, RecordedSettingsTheirBackupsAndTheDefaults) {
  struct Case {
    const char* what;
    const char* group;        // nullptr: not recorded
    const char* groupBackup;  // nullptr: no backup
    const char* folder;
    const char* folderBackup;
    int scope;  // -1: not recorded
    int scopeBackup;
    const char* expectGroup;
    const char* expectFolder;
    uint16_t expectScope;
  };
  const Case cases[] = {
      {"nothing recorded", nullptr, nullptr, nullptr, nullptr, -1, -1, DEFAULT_GROUP, "", 0},
      {"the values", "Group A", nullptr, "C:\\Folder A", nullptr, 1, -1, "Group A", "C:\\Folder A", 1},
      {"the backups alone", nullptr, "Group B", nullptr, "C:\\Folder B", -1, 1, "Group B", "C:\\Folder B", 1},
      {"values before backups", "Group A", "Group B", "C:\\Folder A", "C:\\Folder B", 0, 1, "Group A",
       "C:\\Folder A", 0},
      {"a group leading out", "..\\Outside", nullptr, nullptr, nullptr, -1, -1, DEFAULT_GROUP, "", 0},
      {"a backup group leading out", nullptr, "..\\Outside", nullptr, nullptr, -1, -1, DEFAULT_GROUP, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRegistry();
    if (c.group) SetText("Group", c.group);
    if (c.groupBackup) SetText("Group#", c.groupBackup);
    if (c.folder) SetText("Folder", c.folder);
    if (c.folderBackup) SetText("Folder#", c.folderBackup);
    if (c.scope >= 0) SetNumber("AllUsers", DWORD(c.scope));
    if (c.scopeBackup >= 0) SetNumber("AllUsers#", DWORD(c.scopeBackup));
    RecordedSettings recorded;
    ReadRecordedSettings(&recorded);
    EXPECT_STREQ(c.expectGroup, recorded.group);
    EXPECT_STREQ(c.expectFolder, recorded.folder);
    EXPECT_EQ(c.expectScope, RecordedScope());
  }
}

// The own folder counts for the uninstaller copy only when it holds the marker; the
// setup can install while its own file reads and no uninstaller waits for the script.
TEST_F(RecordedInstallationTest, OwnFolderAndWhetherTheSetupCanInstall) {
  const std::string own = ProcessState.OwnPath;
  ProcessState.OwnPath[0] = 0;
  AppendText(ProcessState.OwnPath, In("copy.exe").c_str());
  PutFile(In("copy.exe"));
  EXPECT_EQ(0u, OwnFolderWithMarker());
  PutFile(In(INSTALL_MARKER_NAME));
  EXPECT_EQ(uint32_t(folder_.size() + 1), OwnFolderWithMarker());

  EXPECT_TRUE(SetupCanInstall());
  UninstallerLeftBehind = true;
  EXPECT_FALSE(SetupCanInstall());
  UninstallerLeftBehind = false;
  DeleteFileA(In("copy.exe").c_str());
  EXPECT_FALSE(SetupCanInstall());

  ProcessState.OwnPath[0] = 0;
  AppendText(ProcessState.OwnPath, own.c_str());
}

}  // namespace
