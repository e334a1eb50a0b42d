// The uninstaller copy (derived from the built setup by the pre-step into
// C:\uninstaller-image): started from its installation folder it works on that folder
// whatever the settings record, shows the installed state with Install disabled and the
// panel locked; a setup started while it runs shows the uninstaller's conflict text.
#include <gtest/gtest.h>

#include "driver.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;

namespace {

// Only the source of the copy: both tests run the copy in INSTALLED_FOLDER, because where the
// program sits is part of what they check.
constexpr const char IMAGE[] = "C:\\uninstaller-image\\Qa[Atlas-2013]set.exe";
constexpr const char INSTALLED_FOLDER[] = "C:\\Atlas Copy";
// Differs from INSTALLED_FOLDER so that the text of the folder field tells which of the two the
// program took.
constexpr const char RECORDED_FOLDER[] = "C:\\Elsewhere\\Atlas";
constexpr const char RECORDED_GROUP[] = "Old Group";
constexpr const char CONFLICT_UNINSTALLER_TEXT[] =
    "The uninstaller (possibly for a different version) is running.\n"
    "Please close it and click [Retry]\n"
    "or click [Cancel] to switch to it.";

// Opens the key if it exists, so a second test overwrites the values of the first. A failed ASSERT
// leaves only this function; the caller goes on.
void WriteSetting(HKEY root, const char* name, const char* value) {
  std::string key = std::string(SETTINGS_KEY) + "\\Installed";
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr));
  // The size of a REG_SZ value includes the terminating null: "Old Group" has 9 characters and is
  // stored with 10 bytes.
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
  RegCloseKey(k);
}

// An installation folder as an installation leaves it, as far as the dialog looks: the
// uninstaller and the marker; and settings that name another folder and group.
std::string MakeInstallation() {
  // The result is not checked because the folder exists already when an earlier test made it; the
  // copy and the marker below replace existing files too.
  CreateDirectoryA(INSTALLED_FOLDER, nullptr);
  std::string uninstaller = std::string(INSTALLED_FOLDER) + "\\Qa[Atlas-2013]set.exe";
  EXPECT_TRUE(CopyFileA(IMAGE, uninstaller.c_str(), FALSE)) << "no uninstaller image at " << IMAGE;
  std::string marker = std::string(INSTALLED_FOLDER) + "\\" + INSTALL_MARKER_NAME;
  // Opened without sharing, so the handle has to be closed before the uninstaller starts and looks
  // for the marker.
  HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, file) << marker;
  DWORD written = 0;
  WriteFile(file, INSTALL_MARKER_CONTENT, DWORD(strlen(INSTALL_MARKER_CONTENT)), &written, nullptr);
  CloseHandle(file);
  // Both roots get the same values, so the recorded folder and group are found whichever root is
  // read.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    WriteSetting(root, "Folder", RECORDED_FOLDER);
    WriteSetting(root, "Group", RECORDED_GROUP);
  }
  return uninstaller;
}

// Returns null on failure instead of asserting, since ASSERT macros need a void function; callers
// must check the result.
HWND StartUninstaller(SetupSession& session, const std::string& path) {
  if (!StartProgram(session.Process(), path)) {
    ADD_FAILURE() << "could not start " << path;
    return nullptr;
  }
  HWND dialog = WaitForDialog(session.Pid(), UNINSTALL_CAPTION);
  EXPECT_NE(nullptr, dialog) << "no dialog \"" << UNINSTALL_CAPTION << "\"";
  return dialog;
}

void CloseAndExpectZero(SetupSession& session, HWND dialog) {
  ASSERT_TRUE(PostMessageA(dialog, WM_CLOSE, 0, 0));
  // A start value other than 0, so that an exit code never filled in cannot pass as success.
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(session.Process(), WAIT_MS, &code)) << "it did not end on WM_CLOSE";
  EXPECT_EQ(0u, code);
}

}  // namespace

TEST(UninstallerMode, InItsFolderShowsThatFolderInstalledAndLocked) {
  std::string uninstaller = MakeInstallation();
  SetupSession session;
  HWND dialog = StartUninstaller(session, uninstaller);
  ASSERT_NE(nullptr, dialog);
  // The checks that follow read each control once, so the wait for this caption has to come first.
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }));

  EXPECT_EQ(INSTALLED_FOLDER, ControlText(dialog, FOLDER_FIELD)) << "the recorded folder won";
  // Unlike the folder, the group is still taken from the settings.
  EXPECT_EQ(RECORDED_GROUP, ControlText(dialog, GROUP_FIELD));
  EXPECT_EQ("Installed", ControlText(dialog, STATUS));
  EXPECT_EQ("Re&install", ControlText(dialog, INSTALL));
  EXPECT_FALSE(ControlEnabled(dialog, INSTALL)) << "Install enabled in the uninstaller";
  EXPECT_TRUE(ControlEnabled(dialog, UNINSTALL));
  EXPECT_EQ("&Open", ControlText(dialog, EXIT));
  for (int id : {GROUP_FIELD, FOLDER_FIELD, GROUP_LABEL, FOLDER_LABEL, BROWSE, RESET})
    EXPECT_FALSE(ControlEnabled(dialog, id)) << "panel control " << id << " enabled";
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(dialog) == GetDlgItem(dialog, UNINSTALL); }))
      << "the focus is not on Uninstall";

  // Expanding the panel shows it, still locked.
  ASSERT_TRUE(Click(dialog, OPTIONS));
  // The caption turns from ">>" to "<<"; waiting for it keeps the checks below from looking at the
  // panel before the click is handled.
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions <<"; }));
  for (int id : {GROUP_FIELD, FOLDER_FIELD, BROWSE, RESET})
    EXPECT_FALSE(ControlEnabled(dialog, id)) << "panel control " << id << " enabled after expanding";
  CloseAndExpectZero(session, dialog);
}

TEST(UninstallerMode, SetupStartedMeanwhileShowsTheUninstallerText) {
  std::string uninstaller = MakeInstallation();
  SetupSession uninstall;
  // The uninstaller's dialog must be up before the setup starts, or there is no conflict to
  // report.
  HWND dialog = StartUninstaller(uninstall, uninstaller);
  ASSERT_NE(nullptr, dialog);

  SetupSession setup;
  // Started without waiting for a main dialog, because the conflict message is expected instead.
  ASSERT_TRUE(StartSetup(setup.Process()));
  HWND box = WaitForMessageBox(setup.Pid(), CONFLICT_CAPTION);
  ASSERT_NE(nullptr, box) << "no conflict message";
  EXPECT_EQ(CONFLICT_UNINSTALLER_TEXT, MessageBoxText(box));
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Cancel";
  EXPECT_EQ(0u, code);
  // Posting to a destroyed window fails, so this also shows that the uninstaller outlived the
  // cancelled setup.
  CloseAndExpectZero(uninstall, dialog);
}
