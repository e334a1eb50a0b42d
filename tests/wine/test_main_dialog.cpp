// The main dialog run in this process: the installed state recognised from the marker
// (in the folder shown or in the program's own folder), the uninstaller mode, the
// prior-installation question two seconds after the folder field changed, and the
// message pump that long operations run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "startup/process_state.h"
#include "base/build_constants.h"
#include "sequence/install_sequence.h"
#include "sequence/uninstall.h"
#include "rollback/journal.h"
#include "install/item_table.h"
#include "base/process_values.h"
#include "startup/startup.h"
#include "ui/folder.h"
#include "ui/layout.h"
#include "base/file_util.h"
#include "ui/main_dialog.h"
#include "sequence/sequence_state.h"

namespace {

constexpr char PRIOR_CAPTION[] = "The Installation Folder value might correspond to a prior installation";

std::string Text(HWND dialog, int id) {
  char buffer[512] = {};
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Dispatches this thread's messages until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > limitMs) return false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (MainDialog == nullptr || !IsDialogMessageA(MainDialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
    Sleep(10);
  }
  return true;
}

void WriteMarker(const std::string& folder) {
  // Create every level of the folder.
  for (size_t i = 3; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '\\') CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
  }
  std::string path = folder + "\\" + INSTALL_MARKER_NAME;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  CloseHandle(h);
}
void RemoveMarker(const std::string& folder) {
  DeleteFileA((folder + "\\" + INSTALL_MARKER_NAME).c_str());
}

// Answers the next message box with the caption by posting the button's command.
// The window class of the sample publication's main window.
constexpr char PUBLICATION_CLASS[] = "QuillmarkAtlasReader";

struct Answer {
  const char* caption;
  WPARAM button;
  bool seen;
};
DWORD WINAPI AnswerBox(void* parameter) {
  Answer* a = static_cast<Answer*>(parameter);
  for (int i = 0; i < 600; ++i) {
    HWND box = FindWindowA("#32770", a->caption);
    if (box != nullptr) {
      a->seen = true;
      PostMessageA(box, WM_COMMAND, a->button, 0);
      return 0;
    }
    Sleep(10);
  }
  return 0;
}

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessState.ModuleHandle = GetModuleHandleA(nullptr);
    GetModuleFileNameA(nullptr, ProcessState.OwnPath, sizeof ProcessState.OwnPath);
    ProcessState.RunMode = RUN_MODE_SETUP;
    ProcessState.WindowTitle = SETUP_TITLE;
    ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
    LoadProgramIcons();
    Flags.InstallRunning = Flags.PublicationInstalled = Flags.InstallationPresent = Flags.InstallLocked = false;
    Flags.OpenOffered = false;
    InstallFolder.FolderText[0] = 0;
    InstallFolder.DefaultFolder[0] = 0;
    // The default folder of this (non-administrator) user.
    NormaliseFolder();
    defaultFolder_ = InstallFolder.FolderText;
    InstallFolder.FolderText[0] = 0;
  }
  void TearDown() override {
    if (MainDialog != nullptr) DestroyWindow(MainDialog);
    ReleaseDialogResources();
    RemoveMarker(defaultFolder_);
  }
  HWND Open() {
    HWND dialog = CreateDialogParamA(ProcessState.ModuleHandle, MAKEINTRESOURCEA(MAIN_DIALOG_TEMPLATE), nullptr,
                                     MainDialogProc, 0);
    EXPECT_NE(nullptr, dialog);
    EXPECT_EQ(dialog, MainDialog);
    PumpUntil([] { return false; }, 50);
    return dialog;
  }
  std::string defaultFolder_;
};

TEST_F(MainDialogTest, FirstStartShowsTheDefaultsAndNothingInstalled) {
  HWND dialog = Open();
  char caption[128];
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(SETUP_TITLE, caption);
  EXPECT_EQ("Not Installed", Text(dialog, ID_STATUS));
  EXPECT_EQ("&Install", Text(dialog, ID_INSTALL));
  EXPECT_EQ("E&xit", Text(dialog, ID_EXIT));
  EXPECT_TRUE(Enabled(dialog, ID_INSTALL));
  EXPECT_FALSE(Enabled(dialog, ID_UNINSTALL));
  EXPECT_FALSE(Enabled(dialog, ID_RESET));  // both fields hold their defaults
  EXPECT_EQ(DEFAULT_GROUP, Text(dialog, ID_GROUP_FIELD));
  EXPECT_EQ(defaultFolder_, Text(dialog, ID_FOLDER_FIELD));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, ID_ADMIN)));
  EXPECT_EQ(GetDlgItem(dialog, ID_INSTALL), GetFocus());
}

TEST_F(MainDialogTest, MarkerInTheDefaultFolderShowsTheInstalledState) {
  WriteMarker(defaultFolder_);
  HWND dialog = Open();
  EXPECT_EQ("Installed", Text(dialog, ID_STATUS));
  EXPECT_EQ("Re&install", Text(dialog, ID_INSTALL));
  EXPECT_EQ("&Open", Text(dialog, ID_EXIT));
  EXPECT_TRUE(Enabled(dialog, ID_INSTALL));
  EXPECT_TRUE(Enabled(dialog, ID_UNINSTALL));
  // The group and folder of an existing installation cannot be changed.
  for (int id : {ID_GROUP_FIELD, ID_FOLDER_FIELD, ID_GROUP_LABEL, ID_FOLDER_LABEL, ID_BROWSE, ID_RESET}) {
    EXPECT_FALSE(Enabled(dialog, id)) << id;
  }
  EXPECT_EQ(1, Flags.PublicationInstalled);
  EXPECT_EQ(1, Flags.InstallationPresent);
  EXPECT_EQ(1, Flags.OpenOffered);
}

TEST_F(MainDialogTest, MarkerInTheOwnFolderWinsOverTheDefault) {
  const std::string own = "C:\\dialogown\\Pub";
  WriteMarker(own);
  std::strcpy(ProcessState.OwnPath, (own + "\\" FILE_PREFIX "set.exe").c_str());
  HWND dialog = Open();
  EXPECT_EQ(own, Text(dialog, ID_FOLDER_FIELD));
  EXPECT_EQ(own + "\\", std::string(InstallFolder.FolderPath, InstallFolder.FolderPathLength));
  EXPECT_EQ("Installed", Text(dialog, ID_STATUS));
  RemoveMarker(own);
}

// Recorded settings under HKLM (where this platform lets every process write).
void RecordSettings(const char* group, const char* folder, DWORD allUsers) {
  HKEY key;
  std::string path = std::string(SETTINGS_KEY) + "\\Installed";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                           nullptr, &key, nullptr));
  RegSetValueExA(key, "Group", 0, REG_SZ, reinterpret_cast<const BYTE*>(group), DWORD(std::strlen(group) + 1));
  RegSetValueExA(key, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), DWORD(std::strlen(folder) + 1));
  RegSetValueExA(key, "AllUsers", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&allUsers), sizeof allUsers);
  RegCloseKey(key);
}
void ForgetSettings() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY); }

// A user without administrator rights keeps the recorded folder only when it holds
// an installation; otherwise the default folder of this user is offered.
TEST_F(MainDialogTest, RecordedFolderStaysOnlyWithItsMarker) {
  const std::string recorded = "C:\\dialogrecorded\\Pub";
  for (bool marker : {true, false}) {
    SCOPED_TRACE(marker ? "with marker" : "without marker");
    if (marker) WriteMarker(recorded); else RemoveMarker(recorded);
    RecordSettings("Atlas Group", recorded.c_str(), 1);
    HWND dialog = Open();
    EXPECT_EQ("Atlas Group", Text(dialog, ID_GROUP_FIELD));
    EXPECT_EQ(1, AllUsersScope);
    EXPECT_EQ(marker ? recorded : defaultFolder_, Text(dialog, ID_FOLDER_FIELD));
    EXPECT_EQ(marker ? "Installed" : "Not Installed", Text(dialog, ID_STATUS));
    SendMessageA(dialog, WM_COMMAND, ID_OPTIONS, 0);  // the expanded panel's Reset:
    // enabled since the group differs from its default, unless the installation locks it
    EXPECT_EQ(!marker, Enabled(dialog, ID_RESET));
    DestroyWindow(dialog);
    Flags.InstallRunning = Flags.PublicationInstalled = Flags.InstallationPresent = Flags.InstallLocked = false;
    Flags.OpenOffered = false;
    InstallFolder.FolderText[0] = 0;
  }
  ForgetSettings();
}

// A recorded group that would lead out of the Programs folder is not taken: the field
// shows the default group, and so does the group the journal knows as recorded.
TEST_F(MainDialogTest, RecordedGroupLeavingTheProgramsFolderGivesTheDefault) {
  for (const char* group : {"..\\..\\..\\..\\..\\Decoy", "C:\\Decoy", "\\Decoy"}) {
    SCOPED_TRACE(group);
    RecordSettings(group, "C:\\dialogrecorded\\Pub", 0);
    HWND dialog = Open();
    EXPECT_EQ(DEFAULT_GROUP, Text(dialog, ID_GROUP_FIELD));
    EXPECT_EQ(std::string(DEFAULT_GROUP), GroupText);
    EXPECT_EQ(std::string(DEFAULT_GROUP), RecordedGroupText);
    DestroyWindow(dialog);
    InstallFolder.FolderText[0] = 0;
  }
  ForgetSettings();
}

// The sequences move the focus into a refused field: the folder's edit control, the
// group combo box's edit part.
TEST_F(MainDialogTest, RefusedFieldsGetTheFocus) {
  HWND dialog = Open();
  SendMessageA(dialog, WM_COMMAND, ID_OPTIONS, 0);  // the panel, where the fields are
  PumpUntil([] { return false; }, 50);
  HWND group = GetDlgItem(dialog, ID_GROUP_FIELD);
  HWND groupEdit = FindWindowExA(group, nullptr, "Edit", nullptr);
  SetFocus(GetDlgItem(dialog, ID_INSTALL));
  SequenceWindow.focusGroupField();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(groupEdit, GetFocus()) << "focus on control " << GetDlgCtrlID(GetFocus());
  SequenceWindow.focusFolderField();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(GetDlgItem(dialog, ID_FOLDER_FIELD), GetFocus());
  DestroyWindow(dialog);
}

TEST_F(MainDialogTest, UninstallerModeKeepsInstallAndThePanelDisabled) {
  // The uninstaller copy runs from its installation folder, which holds the marker.
  WriteMarker(defaultFolder_);
  ProcessState.RunMode = RUN_MODE_UNINSTALLER;
  ProcessState.WindowTitle = UNINSTALL_TITLE;
  HWND dialog = Open();
  char caption[128];
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(UNINSTALL_TITLE, caption);
  EXPECT_FALSE(Enabled(dialog, ID_INSTALL));
  for (int id : {ID_GROUP_FIELD, ID_FOLDER_FIELD, ID_GROUP_LABEL, ID_FOLDER_LABEL, ID_BROWSE, ID_RESET}) {
    EXPECT_FALSE(Enabled(dialog, id)) << id;
  }
  EXPECT_TRUE(Enabled(dialog, ID_UNINSTALL));
  EXPECT_EQ(GetDlgItem(dialog, ID_UNINSTALL), GetFocus()) << "focus on control " << GetDlgCtrlID(GetFocus());
}

TEST_F(MainDialogTest, UnreadableOwnFileDisablesInstall) {
  std::strcpy(ProcessState.OwnPath, "C:\\no-such-folder\\setup.exe");
  HWND dialog = Open();
  EXPECT_FALSE(Enabled(dialog, ID_INSTALL));
  EXPECT_EQ("Not Installed", Text(dialog, ID_STATUS));
}

TEST_F(MainDialogTest, TypedFolderWithMarkerIsOfferedAsInstalled) {
  const std::string typed = "C:\\dialogprior\\Pub";
  WriteMarker(typed);
  struct Case {
    const char* name;
    WPARAM button;
  };
  for (const Case& c : {Case{"No", IDNO}, Case{"Yes", IDYES}}) {
    SCOPED_TRACE(c.name);
    HWND dialog = Open();
    SendMessageA(dialog, WM_COMMAND, ID_OPTIONS, 0);  // expand, so the field is shown
    HWND field = GetDlgItem(dialog, ID_FOLDER_FIELD);
    const std::string input = "  C:/dialogprior/Pub/ ";
    SetWindowTextA(field, input.c_str());  // EN_UPDATE starts the 2-second timer
    SendMessageA(field, EM_SETSEL, 3, 7);
    Answer answer = {PRIOR_CAPTION, c.button, false};
    HANDLE thread = CreateThread(nullptr, 0, AnswerBox, &answer, 0, nullptr);
    DWORD start = GetTickCount();
    bool asked = PumpUntil([&] { return answer.seen; }, 5000);
    DWORD waited = GetTickCount() - start;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_TRUE(asked) << "no question about the typed folder";
    EXPECT_GE(waited, 1900u);  // asked only after the 2 s one-shot timer
    PumpUntil([] { return false; }, 100);

    DWORD selection = DWORD(SendMessageA(field, EM_GETSEL, 0, 0));
    if (c.button == IDNO) {
      EXPECT_EQ(input, Text(dialog, ID_FOLDER_FIELD));
      EXPECT_EQ("Not Installed", Text(dialog, ID_STATUS));
      EXPECT_EQ("E&xit", Text(dialog, ID_EXIT));
      EXPECT_EQ(3u, LOWORD(selection));
      EXPECT_EQ(7u, HIWORD(selection));
    } else {
      EXPECT_EQ(typed, Text(dialog, ID_FOLDER_FIELD));
      EXPECT_EQ("", Text(dialog, ID_GROUP_FIELD));
      EXPECT_EQ("Installed", Text(dialog, ID_STATUS));
      EXPECT_EQ("&Open", Text(dialog, ID_EXIT));
      EXPECT_EQ(GetDlgItem(dialog, ID_INSTALL), GetFocus());
    }
    DestroyWindow(dialog);
    Flags.InstallRunning = Flags.PublicationInstalled = Flags.InstallationPresent = Flags.InstallLocked = false;
    Flags.OpenOffered = false;
    InstallFolder.FolderText[0] = 0;
  }
  RemoveMarker(typed);
}

// An installation that began and was stopped: present, not complete.
TEST_F(MainDialogTest, PartialInstallationState) {
  HWND dialog = Open();
  Flags.InstallationPresent = true;
  UpdateButtonStates();
  EXPECT_EQ("Partially Installed", Text(dialog, ID_STATUS));
  EXPECT_TRUE(Enabled(dialog, ID_UNINSTALL));
  EXPECT_TRUE(Enabled(dialog, ID_INSTALL));
  EXPECT_EQ("&Install", Text(dialog, ID_INSTALL));
  for (int id : {ID_GROUP_FIELD, ID_FOLDER_FIELD}) EXPECT_FALSE(Enabled(dialog, id)) << id;

  Flags.InstallLocked = true;  // as after a completed installation in this run
  Flags.PublicationInstalled = true;
  UpdateButtonStates();
  EXPECT_FALSE(Enabled(dialog, ID_INSTALL));
  EXPECT_EQ("Re&install", Text(dialog, ID_INSTALL));
  EXPECT_EQ("Installed", Text(dialog, ID_STATUS));
}

// Open clicked while the last install step still lets messages through (the commit's
// pass): the click waits until the step has returned, and then opens the publication
// (the sample publication of the build tree) instead of only closing the dialog.
TEST_F(MainDialogTest, OpenClickedDuringTheLastStepOpensOnceTheStepHasReturned) {
  const char* target = std::getenv("TARGET_DIR");
  ASSERT_NE(nullptr, target) << "TARGET_DIR is not set";
  std::string publicationFolder = std::string("Z:") + target + "/publication";
  for (char& c : publicationFolder) {
    if (c == '/') c = '\\';
  }
  HWND dialog = Open();
  InstallFolder.FolderText[0] = 0;
  lstrcpyA(InstallFolder.FolderText, publicationFolder.c_str());
  NormaliseFolder();
  RecogniseInstallation();

  Flags.InstallLocked = true;          // the installation completed in this run
  InstallCommandActive = true;  // inside the step's pump
  SendMessageA(dialog, WM_COMMAND, ID_EXIT, LPARAM(GetDlgItem(dialog, ID_EXIT)));
  EXPECT_EQ(nullptr, FindWindowA(PUBLICATION_CLASS, nullptr)) << "opened inside the step";
  EXPECT_TRUE(IsWindowVisible(dialog)) << "closed inside the step";

  InstallCommandActive = false;  // the step returns
  SendMessageA(dialog, WM_COMMAND, ID_INSTALL, 0);
  HWND opened = nullptr;
  PumpUntil([&] { return (opened = FindWindowA(PUBLICATION_CLASS, nullptr)) != nullptr; }, 10000);
  EXPECT_NE(nullptr, opened) << "the deferred Open did not open the publication";
  EXPECT_FALSE(IsWindowVisible(dialog)) << "the dialog stayed after Open";
  if (opened != nullptr) PostMessageA(opened, WM_CLOSE, 0, 0);
  PumpUntil([] { return FindWindowA(PUBLICATION_CLASS, nullptr) == nullptr; }, 5000);
}

// Every control's command sent while an operation runs over an installation made
// before it (the files-in-use test of a reinstallation, the uninstall, a journal pass):
// nothing starts, no window opens, the folder and group stay, button 2's Open is not
// carried out later either; only Options is taken. Then the same with button 2 as
// Exit: deferred, and carried out once the operation has returned.
TEST_F(MainDialogTest, NoCommandStartsAnythingDuringAnOperation) {
  const char* target = std::getenv("TARGET_DIR");
  ASSERT_NE(nullptr, target) << "TARGET_DIR is not set";
  std::string publicationFolder = std::string("Z:") + target + "/publication";
  for (char& c : publicationFolder) {
    if (c == '/') c = '\\';
  }
  struct Operation {
    const char* what;
    bool* flag;
  };
  const Operation operations[] = {{"install command", &InstallCommandActive},
                                  {"uninstall", &UninstallActive},
                                  {"journal pass", &JournalPassRunning}};
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.what);
    HWND dialog = Open();
    ASSERT_NE(nullptr, dialog);
    lstrcpyA(InstallFolder.FolderText, publicationFolder.c_str());
    NormaliseFolder();
    RefreshFolder();
    RecogniseInstallation();
    UpdateButtonStates();
    ASSERT_EQ("&Open", Text(dialog, ID_EXIT));
    std::string folder = InstallFolder.FolderText;
    std::string group = GroupText;
    *operation.flag = true;
    // Every child control's id, and the ids of the template that no child has (hidden
    // or absent ones), each as a click.
    std::vector<int> ids = {ID_INSTALL, ID_EXIT, ID_BROWSE, ID_RESET, ID_UNINSTALL, ID_ADMIN, ID_OPTIONS, 0, 3, 9999};
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      ids.push_back(GetDlgCtrlID(child));
    }
    for (int id : ids) {
      if (id == ID_GROUP_FIELD || id == ID_FOLDER_FIELD || id == ID_HINT) continue;  // fields: no commands
      SCOPED_TRACE(id);
      bool optionsBefore = OptionsPanelCollapsed();
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
      if (id == ID_OPTIONS) {
        EXPECT_NE(optionsBefore, OptionsPanelCollapsed()) << "Options is taken";
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
      }
      // A posted step, too: no step runs outside an installation.
      SendMessageA(dialog, WM_COMMAND, ID_INSTALL, 0);
      EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog closed";
      EXPECT_EQ(nullptr, FindWindowA(PUBLICATION_CLASS, nullptr)) << "the publication was opened";
      EXPECT_EQ(0, Flags.InstallRunning) << "an installation started";
      EXPECT_EQ(folder, std::string(InstallFolder.FolderText));
      EXPECT_EQ(group, std::string(GroupText));
      EXPECT_EQ(1, Flags.PublicationInstalled) << "something was uninstalled";
    }
    *operation.flag = false;
    // The operation returns: nothing that was clicked during it is carried out now.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ID_OPTIONS, BN_CLICKED), LPARAM(GetDlgItem(dialog, ID_OPTIONS)));
    PumpUntil([] { return FindWindowA(PUBLICATION_CLASS, nullptr) != nullptr; }, 300);
    EXPECT_EQ(nullptr, FindWindowA(PUBLICATION_CLASS, nullptr)) << "the Open clicked during it was carried out";
    EXPECT_TRUE(IsWindowVisible(dialog));
    // Exit during an operation waits for its end.
    Flags.OpenOffered = false;
    SetDlgItemTextA(dialog, ID_EXIT, "E&xit");
    *operation.flag = true;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ID_EXIT, BN_CLICKED), LPARAM(GetDlgItem(dialog, ID_EXIT)));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "Exit was taken inside the operation";
    *operation.flag = false;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ID_OPTIONS, BN_CLICKED), LPARAM(GetDlgItem(dialog, ID_OPTIONS)));
    EXPECT_FALSE(IsWindowVisible(dialog)) << "the deferred Exit was not carried out";
    DestroyWindow(dialog);
    Flags.PublicationInstalled = Flags.InstallationPresent = false;
    Flags.OpenOffered = false;
    InstallFolder.FolderText[0] = 0;
  }
}

// The notice line's bytes are ISO 8859-1 characters whatever the ANSI code page.
TEST_F(MainDialogTest, NoticeLineIsWidenedByteForByte) {
  HWND dialog = Open();
  wchar_t shown[256] = {};
  GetWindowTextW(GetDlgItem(dialog, ID_NOTICE), shown, 256);
  std::wstring expected;
  for (const char* p = NOTICE_LINE; *p != 0; ++p) expected += wchar_t(uint8_t(*p));
  EXPECT_TRUE(expected == shown);
  EXPECT_EQ(wchar_t(0x00A9), shown[0]);
}

// The combo box reports a selection before its edit part shows it: the group read
// must be the entry chosen, not the text before.
TEST_F(MainDialogTest, ChosenListEntryBecomesTheGroup) {
  HWND dialog = Open();
  SendMessageA(dialog, WM_COMMAND, ID_OPTIONS, 0);
  HWND combo = GetDlgItem(dialog, ID_GROUP_FIELD);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("Alpha Atlas"));
  SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("Zebra Atlas"));
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  // Down opens the closed list and, pressed again in the open list, selects the next
  // entry, the way a user does.
  HWND edit = GetWindow(combo, GW_CHILD);
  SetFocus(edit);
  for (int press = 0; press < 2; ++press) {
    SendMessageA(edit, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(edit, WM_KEYUP, VK_DOWN, 0);
    if (press == 0) {
      EXPECT_NE(0, SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0)) << "Down did not open the list";
    }
  }
  PumpUntil([] { return std::strcmp(GroupText, "Zebra Atlas") == 0; }, 1000);
  EXPECT_STREQ("Zebra Atlas", GroupText);
  EXPECT_TRUE(Enabled(dialog, ID_RESET));

  SendMessageA(dialog, WM_COMMAND, ID_RESET, 0);
  EXPECT_STREQ(DEFAULT_GROUP, GroupText);
  EXPECT_EQ(DEFAULT_GROUP, Text(dialog, ID_GROUP_FIELD));
  EXPECT_FALSE(Enabled(dialog, ID_RESET));
}

// ---- the message pump ----------------------------------------------------------------

int Dispatched;
bool DispatchedInsideAnOperation;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 5) {
    ++Dispatched;
    DispatchedInsideAnOperation = OperationInProgress();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND CountingWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "DialogPumpProbe";
  RegisterClassA(&windowClass);
  return CreateWindowA("DialogPumpProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
}

TEST(PumpMessages, DefersCloseAndQuitToTheOuterLoop) {
  HWND window = CountingWindow();
  ASSERT_NE(nullptr, window);
  MSG drop;
  while (PeekMessageA(&drop, nullptr, 0, 0, PM_REMOVE)) {
  }
  Dispatched = 0;
  PostMessageA(window, WM_USER + 5, 0, 0);
  PostMessageA(window, WM_CLOSE, 11, 22);
  PostMessageA(window, WM_USER + 5, 0, 0);
  PumpMessages();
  EXPECT_EQ(1, Dispatched);  // the pump stopped at the close request
  MSG next;
  ASSERT_TRUE(PeekMessageA(&next, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(UINT(WM_USER + 5), next.message);
  ASSERT_TRUE(PeekMessageA(&next, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(UINT(WM_CLOSE), next.message);  // re-posted, not handled
  EXPECT_EQ(WPARAM(11), next.wParam);
  EXPECT_EQ(LPARAM(22), next.lParam);

  // A quit request comes after every posted message; the pump takes it, posts it
  // again for the outer loop and returns.
  PostMessageA(window, WM_USER + 5, 0, 0);
  PostQuitMessage(7);
  PumpMessages();
  EXPECT_EQ(2, Dispatched);
  ASSERT_TRUE(PeekMessageA(&next, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(UINT(WM_QUIT), next.message);
  EXPECT_EQ(WPARAM(7), next.wParam);
  while (PeekMessageA(&drop, nullptr, 0, 0, PM_REMOVE)) {
  }
  DestroyWindow(window);
}

// Posts to the window from another thread while the test's thread waits.
struct LatePosts {
  HWND window;
};
DWORD WINAPI PostDuringTheWait(void* parameter) {
  HWND window = static_cast<LatePosts*>(parameter)->window;
  Sleep(40);
  PostMessageA(window, WM_USER + 5, 0, 0);
  Sleep(30);
  PostMessageA(window, WM_CLOSE, 3, 4);
  Sleep(30);
  PostMessageA(window, WM_USER + 5, 0, 0);
  return 0;
}

ULONGLONG ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  ULONGLONG k = (ULONGLONG(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
  ULONGLONG u = (ULONGLONG(user.dwHighDateTime) << 32) | user.dwLowDateTime;
  return (k + u) / 10000;
}

// The retries' wait of the dialog: the whole interval of wall time passes, the messages
// that arrive meanwhile are dispatched as they come (as inside an operation), and a close
// request is held and put back in the queue once the wait is over, without waking the
// wait over and over. Under a modal window (the dialog disabled) it only sleeps.
TEST(PumpMessages, TheRetryWaitLetsMessagesThroughForTheWholeInterval) {
  HWND window = CountingWindow();
  ASSERT_NE(nullptr, window);
  HWND saved = MainDialog;
  MainDialog = window;
  MSG drop;
  while (PeekMessageA(&drop, nullptr, 0, 0, PM_REMOVE)) {
  }
  Dispatched = 0;
  DispatchedInsideAnOperation = false;
  LatePosts posts = {window};
  HANDLE thread = CreateThread(nullptr, 0, PostDuringTheWait, &posts, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  ULONGLONG cpuBefore = ThreadCpuMs();
  QueryPerformanceCounter(&start);
  WaitLettingMessagesThrough(SHARING_RETRY_DELAY_MS);
  QueryPerformanceCounter(&end);
  ULONGLONG cpu = ThreadCpuMs() - cpuBefore;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  double elapsed = double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
  EXPECT_GE(elapsed, double(SHARING_RETRY_DELAY_MS));
  EXPECT_EQ(2, Dispatched) << "both posted messages are dispatched during the wait, the one after the close too";
  EXPECT_TRUE(DispatchedInsideAnOperation);
  EXPECT_FALSE(OperationInProgress());
  EXPECT_LT(cpu, 60u) << "the wait spun instead of waiting for messages";
  MSG next;
  ASSERT_TRUE(PeekMessageA(&next, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(UINT(WM_CLOSE), next.message);
  EXPECT_EQ(WPARAM(3), next.wParam);
  EXPECT_EQ(LPARAM(4), next.lParam);
  EXPECT_FALSE(PeekMessageA(&next, window, 0, 0, PM_REMOVE));

  // Under a modal window of the dialog nothing is dispatched: the wait sleeps.
  EnableWindow(window, FALSE);
  PostMessageA(window, WM_USER + 5, 0, 0);
  WaitLettingMessagesThrough(SHARING_RETRY_DELAY_MS);
  EXPECT_EQ(2, Dispatched);
  EnableWindow(window, TRUE);
  while (PeekMessageA(&drop, nullptr, 0, 0, PM_REMOVE)) {
  }
  MainDialog = saved;
  DestroyWindow(window);
}

TEST(PumpMessages, PostNextStepOnlyWhileInstalling) {
  HWND window = CountingWindow();
  ASSERT_NE(nullptr, window);
  HWND saved = MainDialog;
  MainDialog = window;
  SequenceWindow = MainDialogView();
  MSG next;
  Flags.InstallRunning = true;
  PostNextStep();
  ASSERT_TRUE(PeekMessageA(&next, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(WPARAM(ID_INSTALL), next.wParam);
  EXPECT_EQ(LPARAM(0), next.lParam);
  Flags.InstallRunning = false;
  PostNextStep();
  EXPECT_FALSE(PeekMessageA(&next, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  MainDialog = saved;
  ResetSequenceView();
  DestroyWindow(window);
}

}  // namespace
