// Bad input in the dialog and in the registry, each case a row of a table: what the
// user types into the folder and group fields, settings values of wrong types and
// sizes, an uninstall entry of wrong types. Each gives a clear message or a sound
// default, and nothing is lost: what was on the disk and in the registry before is
// there afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "driver_matrix.h"
#include "setup_dialog.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace setup_dialog;

namespace {

constexpr const char FOLDER_TEXT[] =
    "Please check the destination folder, use letters and digits without spaces, and not too long";
constexpr const char GROUP_NAME_TEXT[] =
    "Please check the program group, use a name of letters and digits, without a drive, and not . or ..";

HWND GroupEdit(HWND dialog) { return FindWindowExA(GetDlgItem(dialog, GROUP_FIELD), nullptr, "Edit", nullptr); }

bool OpenOptions(HWND dialog) {
  if (ControlText(dialog, OPTIONS) == "O&ptions <<") return true;
  return Click(dialog, OPTIONS) && WaitForControlText(dialog, OPTIONS, "O&ptions <<");
}

// The files in the drive root C:\ (not its folders), name -> bytes.
FolderSnapshot DriveRoot() { return SnapshotFolder("C:"); }

// A folder typed into the field: Install shows the folder message captioned with the
// field's text, creates nothing and leaves the installation idle.
struct RefusedFolder {
  const char* what;
  std::string typed;
  std::string created;  // a folder that must not appear
};

}  // namespace

// On a machine without an installation the group field takes input: a group typed
// there that leaves the Programs folder is refused with the group message, and the
// focus goes back into the field (the combo box hands it to its edit part).
TEST(BadInput, GroupRefusedWithTheFocusBackInTheField) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"));
  ASSERT_TRUE(OpenOptions(dialog));
  ASSERT_TRUE(TypeText(GroupEdit(dialog), "Quillmark\\..\\..\\..\\Decoy"));
  ASSERT_TRUE(Click(dialog, INSTALL));
  EXPECT_EQ(GROUP_NAME_TEXT, AnswerMessage(setup, "Quillmark\\..\\..\\..\\Decoy"));
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(dialog) == GroupEdit(dialog); }))
      << "the focus is on control " << GetDlgCtrlID(FocusOf(dialog)) << ", not in the group field";
  EXPECT_EQ(nullptr, WaitForAgreement(setup.Pid(), 200)) << "the agreement showed";
  EXPECT_EQ("Not Installed", ControlText(dialog, STATUS));
  ASSERT_TRUE(CloseSetup(setup));
  EXPECT_FALSE(FolderExists("C:\\Decoy"));
}

// A recorded group that leaves the Programs folder is not taken: the field shows the
// default group, the shortcuts go there, and nothing appears where the recorded group
// leads. (The uninstall and the removal of the settings leave the machine as it was.)
TEST(BadInput, RecordedGroupLeavingTheProgramsFolderGivesTheDefaultGroup) {
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Group", "..\\..\\..\\..\\..\\Decoy"));
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(OpenOptions(dialog));
    EXPECT_EQ(DEFAULT_GROUP, WindowText(GroupEdit(dialog)));
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(CloseSetup(setup));
  }
  EXPECT_FALSE(FolderExists("C:\\Decoy")) << ListFolder("C:\\Decoy");
  EXPECT_TRUE(FileExists(DefaultGroupFolder() + "\\Quillmark Atlas (2013).lnk")) << ListFolder(DefaultGroupFolder());
  std::string recorded;
  EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Group", &recorded));
  EXPECT_EQ(DEFAULT_GROUP, recorded);
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed"));
    ASSERT_TRUE(Click(dialog, UNINSTALL));
    ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed")) << DescribeMessageBoxes(setup.Pid());
    ASSERT_TRUE(CloseSetup(setup));
  }
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY);
}

TEST(BadInput, FoldersThatCannotBeUsedAreRefusedWithTheFolderMessage) {
  const RefusedFolder cases[] = {
      // The field takes no more than the folder capacity allows; a relative folder that
      // the expansion makes longer than that is cut and refused.
      {"too long once made absolute", std::string(220, 'a'), ""},
      {"on a missing drive", "Q:\\Atlas", "Q:\\Atlas"},
      {"a vertical bar", "C:\\At|las", "C:\\At"},
      {"angle brackets", "C:\\Atlas<2013>", "C:\\Atlas<2013>"},
      {"a question mark", "C:\\Atlas?", "C:\\Atlas?"},
      {"a quotation mark", "C:\\\"Atlas\"", "C:\\\"Atlas\""},
  };
  for (const RefusedFolder& c : cases) {
    SCOPED_TRACE(c.what);
    const FolderSnapshot rootBefore = DriveRoot();
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(OpenOptions(dialog));
    // The field takes at most its limit; what it shows is what the setup works with.
    TypeText(GetDlgItem(dialog, FOLDER_FIELD), c.typed, 2000);
    ASSERT_TRUE(Click(dialog, INSTALL));
    HWND box = WaitForAnyMessageBox(setup.Pid());
    ASSERT_NE(nullptr, box) << "no message for " << c.typed << "; the field reads " << ControlText(dialog, FOLDER_FIELD);
    const std::string shown = ControlText(dialog, FOLDER_FIELD);
    EXPECT_EQ(FOLDER_TEXT, MessageBoxText(box)) << "for the folder " << shown;
    EXPECT_EQ(shown, WindowText(box)) << "the caption is the folder as the field shows it";
    // An agreement shown by mistake is declined, so that the next case starts clean.
    PostMessageA(GetDlgItem(box, GetDlgItem(box, AGREEMENT_TEXT) ? IDCANCEL : IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
    EXPECT_EQ("E&xit", ControlText(dialog, EXIT));
    EXPECT_TRUE(ControlEnabled(dialog, INSTALL));
    EXPECT_EQ(nullptr, WaitForAgreement(setup.Pid(), 200)) << "the agreement showed";
    ASSERT_TRUE(ExitSetup(setup, dialog));
    if (!c.created.empty()) {
      EXPECT_FALSE(FolderExists(c.created)) << c.created;
    }
    EXPECT_FALSE(FolderExists(shown)) << shown;
    EXPECT_EQ("", CompareSnapshots(rootBefore, DriveRoot()));
  }
}

// Folders that can be used, if unusual: a relative one is made absolute and shown so
// before anything is done; a bare drive root is used as it is, and leaving after a
// stop takes away only what the installation wrote (the root itself is never removed).
TEST(BadInput, ARelativeFolderIsShownAbsoluteAndARootKeepsWhatItHeld) {
  {
    SCOPED_TRACE("relative");
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(OpenOptions(dialog));
    ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), "Atlas\\Vol"));
    ASSERT_TRUE(Click(dialog, INSTALL));
    HWND agreement = WaitForAgreement(setup.Pid());
    ASSERT_NE(nullptr, agreement) << "message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    const std::string shown = ControlText(dialog, FOLDER_FIELD);
    EXPECT_EQ(':', shown.size() > 2 ? shown[1] : 0) << shown;
    EXPECT_EQ(shown.size() - 10, shown.rfind("\\Atlas\\Vol")) << shown;
    ASSERT_TRUE(Click(agreement, IDCANCEL));  // declined: nothing changes
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(agreement); }));
    ASSERT_TRUE(ExitSetup(setup, dialog));
    EXPECT_FALSE(FolderExists(shown)) << "the folder made for the checks stayed";
  }
  {
    SCOPED_TRACE("drive root");
    ASSERT_TRUE(WriteWholeFile("C:\\Qa[Atlas-2013]1.dat", "a file of the user's in the root\r\n"));
    const FolderSnapshot rootBefore = DriveRoot();
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(OpenOptions(dialog));
    ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), "C:\\"));
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_NE("", StopWhenHintStartsWithAny(setup, CopyHintsFrom("3.dat")));
    ASSERT_TRUE(WaitForStopped(setup));
    ASSERT_TRUE(ExitSetup(setup, dialog));
    EXPECT_EQ("", CompareSnapshots(rootBefore, DriveRoot()));
    EXPECT_TRUE(FolderExists("C:\\"));
    DeleteFileA("C:\\Qa[Atlas-2013]1.dat");
  }
}

// Group names: 64 characters is the most the field takes (a 65th is not taken); the
// installation makes its shortcuts in that group. A group that would not name a folder
// inside the Programs folder (a character no folder name may hold, a parent folder, a
// drive, a leading backslash) is refused as a bad folder is: Install shows the group
// message captioned with the group, the focus goes back to the group field, and
// nothing begins; no group folder appears, in the Programs folder or outside it.
TEST(BadInput, GroupNamesAtTheLimitAndThoseThatLeaveTheProgramsFolder) {
  struct Case {
    const char* what;
    std::string typed;
    std::string expectedGroup;  // what the field holds when Install is clicked
    bool refused;
  };
  const std::string g64 = "Quillmark " + std::string(54, 'g');
  const Case cases[] = {
      {"64 characters", g64, g64, false},
      {"65 characters", g64 + "X", g64, false},
      {"a vertical bar", "Quill|mark", "Quill|mark", true},
      {"a question mark and a colon", "Quillmark: Atlas?", "Quillmark: Atlas?", true},
      {"parent folders", "..\\..\\..\\..\\..\\Decoy", "..\\..\\..\\..\\..\\Decoy", true},
      {"a drive", "C:\\Decoy", "C:\\Decoy", true},
      {"a leading backslash", "\\Decoy", "\\Decoy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePriorInstallation();  // also clears what the case before left
    if (HasFatalFailure()) return;
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(OpenOptions(dialog));
    TypeText(GroupEdit(dialog), c.typed, 2000);
    ASSERT_EQ(c.expectedGroup, WindowText(GroupEdit(dialog)));
    const std::string common = CommonProgramsFolder() + "\\" + c.expectedGroup;
    if (c.refused) {
      ASSERT_TRUE(Click(dialog, INSTALL));
      // (The prior installation holds the group field disabled, so the focus cannot go
      // there: GroupRefusedWithTheFocusBackInTheField shows it on a new machine.)
      EXPECT_EQ(GROUP_NAME_TEXT, AnswerMessage(setup, c.expectedGroup));
      EXPECT_TRUE(ControlEnabled(dialog, INSTALL));
      EXPECT_EQ("Installed", ControlText(dialog, STATUS)) << "the prior installation is not shown as it was";
      ASSERT_TRUE(CloseSetup(setup));
      EXPECT_FALSE(FolderExists("C:\\Decoy"));
      EXPECT_FALSE(FolderExists(common)) << common;
    } else {
      ASSERT_TRUE(InstallAndAccept(setup));
      ASSERT_TRUE(WaitForInstalled(setup));
      ASSERT_TRUE(CloseSetup(setup));
      EXPECT_TRUE(FileExists(common + "\\Quillmark Atlas (2013).lnk")) << ListFolder(common);
      EXPECT_TRUE(FileExists(common + "\\Quillmark Atlas (2013) Uninstall.lnk")) << ListFolder(common);
    }
    // The prior group and its own shortcut are left as they were (a group of its own
    // does not touch it; its publication shortcuts stay as the prior installation's).
    EXPECT_TRUE(FileExists(CommonGroupFolder() + "\\My notes.lnk")) << ListFolder(CommonGroupFolder());
    EXPECT_EQ("", JournalLeftovers());
    if (!c.refused) RemoveTree(common);
  }
}

// Values of wrong types and sizes in the registry. The settings fall back to their
// defaults (the group "Quillmark", the default folder); an uninstall entry of wrong
// types is left alone until an installation replaces it. Either way, an installation
// stopped after it has written its own values brings every one of them back exactly,
// type and data.
TEST(BadInput, RegistryValuesOfWrongTypesGiveDefaultsAndComeBackExactly) {
  struct Case {
    const char* what;
    const char* key;  // under HKLM
    const char* name;
    DWORD type;
    std::string data;
    const char* groupShown;  // null: not checked
    bool defaultFolder;      // the folder field shows the default folder
  };
  const std::string longText = std::string(300, 'L') + std::string(1, '\0');
  const std::string dword1("\x01\0\0\0", 4);
  const Case cases[] = {
      {"Group as REG_EXPAND_SZ", INSTALLED_SUBKEY, "Group", REG_EXPAND_SZ, std::string("Elsewhere\0", 10), "Quillmark", false},
      {"Group as REG_DWORD", INSTALLED_SUBKEY, "Group", REG_DWORD, dword1, "Quillmark", false},
      {"Group longer than the field", INSTALLED_SUBKEY, "Group", REG_SZ, longText, "Quillmark", false},
      {"Group without its terminator", INSTALLED_SUBKEY, "Group", REG_BINARY, "Elsewhere", "Quillmark", false},
      {"Folder as REG_BINARY", INSTALLED_SUBKEY, "Folder", REG_BINARY, std::string("C:\\Bin\0", 7), nullptr, true},
      {"Folder longer than the capacity", INSTALLED_SUBKEY, "Folder", REG_SZ, "C:\\" + longText, nullptr, true},
      {"Folder empty", INSTALLED_SUBKEY, "Folder", REG_SZ, std::string(1, '\0'), nullptr, true},
      {"AllUsers as text", INSTALLED_SUBKEY, "AllUsers", REG_SZ, std::string("1\0", 2), nullptr, true},
      {"AllUsers of 2 bytes", INSTALLED_SUBKEY, "AllUsers", REG_DWORD, std::string("\x01\0", 2), nullptr, true},
      {"DisplayName as REG_DWORD", UNINSTALL_KEY, "DisplayName", REG_DWORD, dword1, nullptr, true},
      {"UninstallString as REG_BINARY", UNINSTALL_KEY, "UninstallString", REG_BINARY, std::string("\0\xff\0", 3), nullptr, true},
      {"NoModify as text", UNINSTALL_KEY, "NoModify", REG_SZ, std::string("yes\0", 4), nullptr, true},
      {"VersionMajor as REG_QWORD", UNINSTALL_KEY, "VersionMajor", REG_QWORD, std::string("\x02\0\0\0\0\0\0\0", 8), nullptr, true},
      {"DisplayVersion of 1000 bytes", UNINSTALL_KEY, "DisplayVersion", REG_SZ, std::string(999, 'v') + std::string(1, '\0'), nullptr, true},
      {"InstallLocation as REG_MULTI_SZ", UNINSTALL_KEY, "InstallLocation", REG_MULTI_SZ, std::string("C:\\a\0C:\\b\0\0", 11), nullptr, true},
  };
  int tried = 0, exact = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      RegDeleteKeyA(root, UNINSTALL_KEY);
      RegDeleteKeyA(root, INSTALLED_SUBKEY);
    }
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                            DWORD(c.data.size())));
    RegCloseKey(key);
    const ValueSnapshot settingsBefore = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
    const ValueSnapshot entryBefore = SnapshotValues(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);

    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    const std::string folder = ControlText(dialog, FOLDER_FIELD);
    if (c.groupShown) {
      EXPECT_EQ(c.groupShown, ControlText(dialog, GROUP_FIELD));
    }
    if (c.defaultFolder) {
      EXPECT_EQ(AppDataFolder() + "\\" + DEFAULT_SUBPATH, folder);
    }
    ASSERT_TRUE(InstallAndAccept(setup));
    // Stopped once its shortcuts are made: the entry and the scope are written too.
    ASSERT_NE("", StopWhenHintStarts(setup, "Creating shortcut for  Quillmark Atlas (2013)"));
    ASSERT_TRUE(WaitForStopped(setup));
    ASSERT_TRUE(ExitSetup(setup, dialog));
    ++tried;
    const ValueSnapshot settingsAfter = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
    const ValueSnapshot entryAfter = SnapshotValues(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
    EXPECT_EQ(settingsBefore, settingsAfter) << "before:\n" << DescribeValues(settingsBefore) << "after:\n"
                                             << DescribeValues(settingsAfter);
    EXPECT_EQ(entryBefore, entryAfter) << "before:\n" << DescribeValues(entryBefore) << "after:\n"
                                       << DescribeValues(entryAfter);
    EXPECT_FALSE(FolderExists(folder)) << folder;
    if (settingsBefore == settingsAfter && entryBefore == entryAfter) ++exact;
  }
  std::printf("registry values of wrong types: %d tried, %d restored exactly\n", tried, exact);
}
