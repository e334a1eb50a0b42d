// The registry records against Wine's real registry: the choice of the settings roots
// (the right to write under HKEY_LOCAL_MACHINE injected, since Wine grants every
// access), the type, size and default rules of the settings values, where the writes
// go, and the uninstall entry's nine values under the root of the scope.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "startup/process_state.h"
#include "base/build_constants.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "base/process_values.h"
#include "startup/startup.h"
#include "ui/folder.h"
#include "ui/main_dialog.h"

namespace {

// The tests reach the values by this full path through raw registry calls, while the functions
// under test take SETTINGS_SUBKEY alone. The two have to name the same key, or the stored values
// are not the ones read.
const std::string INSTALLED_PATH = std::string(SETTINGS_KEY) + "\\" + SETTINGS_SUBKEY;

bool MachineWritable() { return true; }
bool MachineNotWritable() { return false; }

// A value as it stands in the registry: its type and bytes, or absent.
struct StoredValue {
  // When this is false, type and data carry no meaning for a comparison.
  bool present;
  DWORD type;
  // The raw bytes as stored, with any terminator counted, so a text compares equal to Sz(text) and
  // not to the bare text.
  std::string data;
};

// A missing key and a missing value both come back with present false. So does a value of more
// than 1024 bytes, because the query then fails for lack of room.
StoredValue ReadStored(HKEY root, const std::string& path, const char* name) {
  StoredValue value{false, 0, ""};
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
  char data[1024];
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS) {
    value.present = true;
    // The size is taken from the query and not from a terminator, so zero bytes inside or at the
    // end of the data survive.
    value.data.assign(data, size);
  }
  RegCloseKey(key);
  return value;
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Creates the missing keys along the path, or opens the existing one, and overwrites a value of
// the same name. Type and data are passed on unchecked, which lets a case store a wrong type or a
// number of two bytes. A failed assertion leaves this helper but not the calling test.
void Store(HKEY root, const std::string& path, const char* name, DWORD type, const std::string& data) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                           &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type,
                                          reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())));
  RegCloseKey(key);
}

// A text with its terminator, as the setup stores it.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }
// The four bytes in memory order: 1 becomes 01 00 00 00 on a little-endian machine.
std::string Dword(uint32_t number) { return std::string(reinterpret_cast<const char*>(&number), 4); }

// RegDeleteKeyA refuses a key that still has subkeys, so the tree goes first. The results are
// ignored because the key is often not there.
void RemoveKeyTree(HKEY root, const char* path) { RegDeleteTreeA(root, path); RegDeleteKeyA(root, path); }

// GetTempPathA ends its result with a backslash, so the name follows directly. A folder left by an
// earlier run is simply used again, since the result of the creation is ignored.
std::string TempFolder(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// Every test starts without the settings key and the uninstall entry in either root,
// with the start-up values that the registry code reads.
class RegistryTest : public ::testing::Test {
 protected:
  // The uninstall key path has to be complete before Clean runs, because Clean deletes by that
  // path.
  void SetUp() override {
    ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
    // The tests build texts of FolderCapacity - 1 characters, which would wrap around at a
    // capacity of 0. A fatal failure here keeps the test body from running.
    ASSERT_GT(ProcessState.FolderCapacity, 12u);
    lstrcpyA(ProcessState.UninstallKeyPath, UNINSTALL_KEY_BASE);
    lstrcatA(ProcessState.UninstallKeyPath, FULL_TITLE);
    Clean();
  }
  // The roots, the scope and the folder are global to the process, so they are put back for
  // whichever test follows.
  void TearDown() override {
    Clean();
    SettingsRoots.Read = HKEY_LOCAL_MACHINE;
    SettingsRoots.Write = HKEY_LOCAL_MACHINE;
    AllUsersScope = 0;
    InstallFolder.FolderText[0] = 0;
  }
  // Both roots are cleared whatever the current scope or roots are, since a test may fill either
  // one. The table tests also call this before each case, so that no case sees the values of the
  // one before.
  static void Clean() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RemoveKeyTree(root, SETTINGS_KEY);
      RemoveKeyTree(root, ProcessState.UninstallKeyPath);
    }
  }
};

// ---------------------------------------------------------------------------------
// Choice of the roots

struct RootsCase {
  const char* situation;
  bool userRecord;       // HKCU holds a "Folder" value
  DWORD folderType;      // its type
  bool markerThere;      // that folder holds the installation marker
  bool machineWritable;  // the injected right to write under HKLM
  HKEY readRoot;
  HKEY writeRoot;
};

// The table pins two rules. The read root is HKCU when a REG_SZ folder is recorded there and that
// folder holds the marker, otherwise HKLM. The write root is HKCU when the read root is, or when
// the machine is not writable. So an emptied folder with a standard user gives the split pair:
// read from HKLM, write to HKCU.
TEST_F(RegistryTest, RootsFollowThePerUserRecordAndTheRightToWriteTheMachine) {
  const std::string folder = TempFolder("roots-folder");
  const std::string marker = folder + "\\" + INSTALL_MARKER_NAME;
  const RootsCase cases[] = {
      {"per-user installation, administrator", true, REG_SZ, true, true, HKEY_CURRENT_USER, HKEY_CURRENT_USER},
      {"per-user installation, standard user", true, REG_SZ, true, false, HKEY_CURRENT_USER, HKEY_CURRENT_USER},
      {"per-user record, folder emptied by hand", true, REG_SZ, false, false, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"per-user record, folder emptied, administrator", true, REG_SZ, false, true, HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE},
      {"per-user record of another type", true, REG_EXPAND_SZ, true, false, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"never installed, administrator", false, REG_SZ, true, true, HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE},
      {"never installed, standard user", false, REG_SZ, true, false, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
  };
  for (const RootsCase& c : cases) {
    Clean();
    // Clean covers just the registry, so the marker file of the previous case has to go
    // separately.
    DeleteFileA(marker.c_str());
    // In the rows without a record the marker still exists, which shows that a marker alone does
    // not make a per-user installation.
    if (c.userRecord) Store(HKEY_CURRENT_USER, INSTALLED_PATH, "Folder", c.folderType, Sz(folder));
    if (c.markerThere) {
      HANDLE h = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, h);
      CloseHandle(h);
    }
    SettingsRoots.Read = HKEY_CURRENT_USER;  // stale values from an earlier choice
    SettingsRoots.Write = HKEY_CURRENT_USER;
    ChooseSettingsRootsWith({c.machineWritable ? MachineWritable : MachineNotWritable});
    EXPECT_EQ(c.readRoot, SettingsRoots.Read) << c.situation;
    EXPECT_EQ(c.writeRoot, SettingsRoots.Write) << c.situation;
  }
  DeleteFileA(marker.c_str());
  // RemoveDirectoryA works on an empty folder only, hence the marker is deleted first.
  RemoveDirectoryA(folder.c_str());
}

TEST_F(RegistryTest, RecordedFolderAtTheCapacityLimitIsStillTested) {
  // The longest folder the field accepts (ProcessState.FolderCapacity - 1 characters) still has
  // room for the marker name; one character more is not a recorded folder at all.
  const std::string base = TempFolder("cap");
  std::string folder = base + "\\";
  // Pads the name to the exact length: with a capacity of 200 and 30 characters so far, 169 are
  // added to reach 199. The temporary path must be shorter than the limit, or the unsigned
  // subtraction wraps.
  folder += std::string(ProcessState.FolderCapacity - 1 - folder.size(), 'f');
  ASSERT_EQ(ProcessState.FolderCapacity - 1, folder.size());
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  const std::string marker = folder + "\\" + INSTALL_MARKER_NAME;
  HANDLE h = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << marker;
  CloseHandle(h);

  // With its terminator this value takes exactly FolderCapacity bytes.
  Store(HKEY_CURRENT_USER, INSTALLED_PATH, "Folder", REG_SZ, Sz(folder));
  ChooseSettingsRootsWith({MachineNotWritable});
  EXPECT_EQ(HKEY_CURRENT_USER, SettingsRoots.Read);

  // Replaces the value in place; with its terminator it now takes FolderCapacity + 1 bytes.
  Store(HKEY_CURRENT_USER, INSTALLED_PATH, "Folder", REG_SZ, Sz(folder + "x"));
  ChooseSettingsRootsWith({MachineNotWritable});
  EXPECT_EQ(HKEY_LOCAL_MACHINE, SettingsRoots.Read);

  DeleteFileA(marker.c_str());
  RemoveDirectoryA(folder.c_str());
  RemoveDirectoryA(base.c_str());
}

TEST_F(RegistryTest, AdministratorStartCreatesTheEmptyMachineSubkey) {
  // Without this check a key left from before would pass for one created by the call below.
  ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, INSTALLED_PATH));
  ChooseSettingsRoots();  // the product's own facts: Wine's user may write HKLM
  EXPECT_EQ(HKEY_LOCAL_MACHINE, SettingsRoots.Read);
  EXPECT_EQ(HKEY_LOCAL_MACHINE, SettingsRoots.Write);
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, INSTALLED_PATH.c_str(), 0, KEY_READ, &key));
  // Both counts start at a value that cannot pass, so a failed query is not mistaken for an empty
  // key.
  DWORD values = 99;
  DWORD subkeys = 99;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(key);
  EXPECT_EQ(0u, values);
  EXPECT_EQ(0u, subkeys);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SETTINGS_KEY));
}

// ---------------------------------------------------------------------------------
// Settings values

struct TextReadCase {
  const char* what;
  const char* name;
  bool stored;
  DWORD type;
  std::string data;
  std::string expected;
};

TEST_F(RegistryTest, TextValuesOfTheWrongTypeOrSizeGiveTheDefault) {
  // No such folder has to exist: these cases read the text and do not look at the disk.
  const std::string longest(ProcessState.FolderCapacity - 1, 'f');
  // No bytes at all and a lone terminator differ: the first counts as not recorded and gives the
  // default group, the second is a recorded empty group and is returned as such. For the folder
  // the default is itself empty, so a text that is too long is expected as "".
  const TextReadCase cases[] = {
      {"group as text", "Group", true, REG_SZ, Sz("Reference"), "Reference"},
      {"group expandable", "Group", true, REG_EXPAND_SZ, Sz("Reference"), DEFAULT_GROUP},
      {"group binary", "Group", true, REG_BINARY, Sz("Reference"), DEFAULT_GROUP},
      {"group missing", "Group", false, REG_SZ, "", DEFAULT_GROUP},
      {"group empty data", "Group", true, REG_SZ, "", DEFAULT_GROUP},
      {"group stored empty", "Group", true, REG_SZ, Sz(""), ""},
      {"group without terminator", "Group", true, REG_SZ, "Atlases", "Atlases"},
      {"folder at the limit", "Folder", true, REG_SZ, Sz(longest), longest},
      {"folder one too long", "Folder", true, REG_SZ, Sz(longest + "f"), ""},
      {"folder filling the buffer without terminator", "Folder", true, REG_SZ, longest + "f", ""},
  };
  for (const TextReadCase& c : cases) {
    Clean();
    SettingsRoots.Read = HKEY_CURRENT_USER;
    if (c.stored) Store(HKEY_CURRENT_USER, INSTALLED_PATH, c.name, c.type, c.data);
    char buffer[PATH_CAPACITY];
    // The filler exposes a buffer that was left untouched or a text that was not terminated.
    FillMemory(buffer, sizeof buffer, 'z');
    bool group = std::string(c.name) == "Group";
    // Both sizes count the terminator. GROUP_LIMIT is a number of characters, so one is added;
    // FolderCapacity already includes it, so the longest folder has FolderCapacity - 1 characters.
    ReadSettingText(SETTINGS_SUBKEY, c.name, group ? DEFAULT_GROUP : "", buffer,
                    group ? GROUP_LIMIT + 1 : ProcessState.FolderCapacity);
    EXPECT_EQ(c.expected, std::string(buffer)) << c.what;
  }
}

TEST_F(RegistryTest, ScopeValueMustBeANumber) {
  struct {
    const char* what;
    DWORD type;
    // The two-byte row gives its length explicitly, because a string built from the bare literal
    // would stop at the zero and hold one byte.
    std::string data;
    uint32_t expected;
  } const cases[] = {
      {"all users", REG_DWORD, Dword(1), 1},
      {"current user", REG_DWORD, Dword(0), 0},
      {"as text", REG_SZ, Sz("1"), 0},
      {"four bytes of binary", REG_BINARY, Dword(1), 0},
      {"two bytes", REG_DWORD, std::string("\1\0", 2), 0},
  };
  for (const auto& c : cases) {
    Clean();
    SettingsRoots.Read = HKEY_LOCAL_MACHINE;
    Store(HKEY_LOCAL_MACHINE, INSTALLED_PATH, "AllUsers", c.type, c.data);
    // The default is 0, so a 1 can come from nothing but the stored value, and a wrong type or
    // size shows as 0.
    EXPECT_EQ(c.expected, ReadSettingNumber(SETTINGS_SUBKEY, "AllUsers", 0)) << c.what;
  }
  Clean();
  // A default other than 0 shows that the caller's number is handed back, not a fixed zero.
  EXPECT_EQ(7u, ReadSettingNumber(SETTINGS_SUBKEY, "AllUsers", 7)) << "no key";
}

TEST_F(RegistryTest, ReadsComeFromTheReadRootOnly) {
  Store(HKEY_CURRENT_USER, INSTALLED_PATH, "Group", REG_SZ, Sz("Mine"));
  Store(HKEY_LOCAL_MACHINE, INSTALLED_PATH, "Group", REG_SZ, Sz("Everyone's"));
  char buffer[GROUP_LIMIT + 1];
  SettingsRoots.Read = HKEY_LOCAL_MACHINE;
  // The write root points at the other key on purpose: a read that used it would return "Mine".
  SettingsRoots.Write = HKEY_CURRENT_USER;
  ReadSettingText(SETTINGS_SUBKEY, "Group", DEFAULT_GROUP, buffer, sizeof buffer);
  EXPECT_STREQ("Everyone's", buffer);
  // Changing the root takes effect at the next read, with no new choice of the roots in between.
  SettingsRoots.Read = HKEY_CURRENT_USER;
  ReadSettingText(SETTINGS_SUBKEY, "Group", DEFAULT_GROUP, buffer, sizeof buffer);
  EXPECT_STREQ("Mine", buffer);
}

TEST_F(RegistryTest, WritesGoToTheWriteRootWithTerminatorAndFourBytes) {
  SettingsRoots.Read = HKEY_LOCAL_MACHINE;
  SettingsRoots.Write = HKEY_CURRENT_USER;
  WriteSettingText(SETTINGS_SUBKEY, "Group", "Quillmark Books");
  // An empty text is stored as a value of one zero byte; it does not remove the value or leave it
  // unwritten.
  WriteSettingText(SETTINGS_SUBKEY, "Folder", "");
  WriteSettingNumber(SETTINGS_SUBKEY, "AllUsers", 1);

  StoredValue group = ReadStored(HKEY_CURRENT_USER, INSTALLED_PATH, "Group");
  ASSERT_TRUE(group.present);
  EXPECT_EQ(DWORD(REG_SZ), group.type);
  // The 15 characters are stored as 16 bytes, the terminator included.
  EXPECT_EQ(Sz("Quillmark Books"), group.data);
  StoredValue folder = ReadStored(HKEY_CURRENT_USER, INSTALLED_PATH, "Folder");
  ASSERT_TRUE(folder.present);
  EXPECT_EQ(Sz(""), folder.data);
  StoredValue scope = ReadStored(HKEY_CURRENT_USER, INSTALLED_PATH, "AllUsers");
  ASSERT_TRUE(scope.present);
  EXPECT_EQ(DWORD(REG_DWORD), scope.type);
  EXPECT_EQ(Dword(1), scope.data);
  // Tests the parent key, so not even an empty part of the path may appear under the read root.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, SETTINGS_KEY));
}

// ---------------------------------------------------------------------------------
// Uninstall entry

TEST_F(RegistryTest, UninstallEntryHoldsNineValuesUnderTheScopeRoot) {
  const char* uninstaller = "C:\\Books\\Atlas\\" FILE_PREFIX "set.exe";
  // InstallLocation is taken from this global, while the uninstaller's path is handed over as an
  // argument.
  lstrcpyA(InstallFolder.FolderText, "C:\\Books\\Atlas");
  // The uninstall command is stored in quotes, so a path with spaces stays one program name. The
  // version stands there twice, as the numbers 2 and 202 and as the text "2.202", and the two have
  // to agree.
  struct {
    const char* name;
    DWORD type;
    std::string data;
  } const expected[] = {
      {"DisplayName", REG_SZ, Sz(FULL_TITLE)},
      {"UninstallString", REG_SZ, Sz(std::string("\"") + uninstaller + "\"")},
      {"InstallLocation", REG_SZ, Sz("C:\\Books\\Atlas")},
      {"Publisher", REG_SZ, Sz(PUBLISHER_NAME)},
      {"NoModify", REG_DWORD, Dword(1)},
      {"NoRepair", REG_DWORD, Dword(1)},
      {"VersionMajor", REG_DWORD, Dword(2)},
      {"VersionMinor", REG_DWORD, Dword(202)},
      {"DisplayVersion", REG_SZ, Sz("2.202")},
  };
  for (uint16_t scope : {uint16_t(1), uint16_t(0)}) {
    // Without this the entry written for scope 1 would still be under HKLM in the second round and
    // fail the check of the other root.
    Clean();
    AllUsersScope = scope;
    HKEY root = scope != 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY other = scope != 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_EQ(root, UninstallRoot());
    WriteUninstallEntry(uninstaller);
    for (const auto& row : expected) {
      StoredValue value = ReadStored(root, ProcessState.UninstallKeyPath, row.name);
      EXPECT_TRUE(value.present) << row.name << " scope " << scope;
      EXPECT_EQ(row.type, value.type) << row.name;
      EXPECT_EQ(row.data, value.data) << row.name;
    }
    EXPECT_FALSE(KeyExists(other, ProcessState.UninstallKeyPath)) << "scope " << scope;

    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, ProcessState.UninstallKeyPath, 0, KEY_READ, &key));
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    // The rows above find a missing or wrong value; the count finds an extra one.
    EXPECT_EQ(9u, values);
  }
}

TEST_F(RegistryTest, UninstallEntryWithoutUninstallerPathLeavesThatValueOut) {
  lstrcpyA(InstallFolder.FolderText, "C:\\Books\\Atlas");
  AllUsersScope = 0;
  // The path is an empty text, not a null pointer.
  WriteUninstallEntry("");
  EXPECT_FALSE(ReadStored(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath, "UninstallString").present);
  // Shows that the entry was written at all, so the missing value above is not just the result of
  // a missing key.
  EXPECT_TRUE(ReadStored(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath, "InstallLocation").present);
}

TEST_F(RegistryTest, DeleteRemovesTheEntryOfTheScopeOnly) {
  lstrcpyA(InstallFolder.FolderText, "C:\\Books\\Atlas");
  const char* uninstaller = "C:\\Books\\Atlas\\" FILE_PREFIX "set.exe";
  // The scope is read at the time of each call, so switching it between the two calls leaves one
  // entry under each root.
  AllUsersScope = 1;
  WriteUninstallEntry(uninstaller);
  AllUsersScope = 0;
  WriteUninstallEntry(uninstaller);

  EXPECT_EQ(ERROR_SUCCESS, DeleteUninstallEntry());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ProcessState.UninstallKeyPath));
  // The scope is still 0, so this second deletion fails with an error and does not fall back to
  // the entry under HKLM.
  EXPECT_NE(ERROR_SUCCESS, DeleteUninstallEntry()) << "a missing entry";

  // The machine's entry goes once the scope names it, which also shows that it was still intact.
  AllUsersScope = 1;
  EXPECT_EQ(ERROR_SUCCESS, DeleteUninstallEntry());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProcessState.UninstallKeyPath));
}

}  // namespace
