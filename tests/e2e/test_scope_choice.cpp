// The setup of a user without administrator rights while user account control is on:
// the scope dialog comes first, and the main dialog carries the Admin button. All Users
// and Admin relaunch the setup with the shell's "runas"; the relaunching instance closes
// its dialogs and waits as the child's helper until the child ends. Wine's "runas" does
// not elevate: the child runs with the same token, so it is offered the scope choice
// itself, which these scenarios answer with This User.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr int ALL_USERS = IDYES;
constexpr int THIS_USER = IDNO;

struct ForeignSearch {
  DWORD excludedPid;
  const char* caption;
  HWND found;
};

BOOL CALLBACK MatchForeign(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<ForeignSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char className[32] = {};
  GetClassNameA(window, className, sizeof className);
  if (pid == search->excludedPid || !IsWindowVisible(window) || std::string(className) != "#32770") return TRUE;
  if (WindowText(window) != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

// A visible dialog with `caption` of a process other than `excludedPid`.
HWND WaitForDialogOfAnother(DWORD excludedPid, const char* caption) {
  ForeignSearch search = {excludedPid, caption, nullptr};
  WaitUntil([&] {
    search.found = nullptr;
    EnumWindows(MatchForeign, LPARAM(&search));
    return search.found != nullptr;
  });
  return search.found;
}

bool IsScopeDialog(HWND dialog) {
  return dialog != nullptr && ControlText(dialog, ALL_USERS) == "&All Users" &&
         ControlText(dialog, THIS_USER) == "&This User";
}

// Starts the setup with user account control on and waits for its scope dialog.
HWND StartToScopeDialog(SetupSession& setup) {
  HWND dialog = setup.Start(SETUP_CAPTION, WAIT_MS, ACCOUNT_STANDARD_USER_UAC);
  if (dialog != nullptr) {
    EXPECT_TRUE(IsScopeDialog(dialog)) << "the first dialog is not the scope choice";
  }
  return dialog;
}

// Answers the scope dialog with This User; the main dialog that follows.
HWND ChooseThisUser(SetupSession& setup, HWND scope) {
  if (!Click(scope, THIS_USER)) return nullptr;
  HWND main = nullptr;
  WaitUntil([&] {
    main = FindProcessWindow(setup.Pid(), "#32770", SETUP_CAPTION);
    return main != nullptr && main != scope && GetDlgItem(main, FOLDER_FIELD) != nullptr;
  });
  if (main == nullptr || GetDlgItem(main, FOLDER_FIELD) == nullptr) {
    ADD_FAILURE() << "no main dialog after This User";
    return nullptr;
  }
  EXPECT_TRUE(WaitUntil([&] { return ControlText(main, OPTIONS) == "O&ptions >>"; }));
  return main;
}

// The relaunched child: a setup that shows its own scope dialog. Answers it with This
// User, closes its main dialog, and expects the relaunching `parent` (which served as
// its helper meanwhile, without a window) to end with 0 as well.
void FinishChildThenParent(SetupSession& parent) {
  HWND childScope = WaitForDialogOfAnother(parent.Pid(), SETUP_CAPTION);
  ASSERT_TRUE(IsScopeDialog(childScope)) << "no relaunched setup appeared";
  DWORD childPid = 0;
  GetWindowThreadProcessId(childScope, &childPid);
  SetupSession child;
  child.Process().info.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE,
                                              childPid);
  child.Process().info.dwProcessId = childPid;
  child.Process().started = child.Process().info.hProcess != nullptr;
  ASSERT_TRUE(child.Process().started);
  EXPECT_TRUE(IsRunning(parent.Process())) << "the relaunching setup did not stay as the helper";
  EXPECT_EQ(nullptr, FindProcessWindow(parent.Pid(), nullptr, nullptr)) << "the relaunching setup shows a window";
  HWND childMain = ChooseThisUser(child, childScope);
  ASSERT_NE(nullptr, childMain);
  ASSERT_TRUE(CloseSetup(child, childMain));
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(parent.Process(), WAIT_MS, &code)) << "the helper did not end with its child";
  EXPECT_EQ(0u, code);
}

}  // namespace

TEST(ScopeChoice, ThisUserLeadsToTheMainDialogWithTheAdminButton) {
  SetupSession setup;
  HWND scope = StartToScopeDialog(setup);
  ASSERT_NE(nullptr, scope);
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(scope) == GetDlgItem(scope, ALL_USERS); }))
      << "the focus is not on All Users";
  HWND dialog = ChooseThisUser(setup, scope);
  ASSERT_NE(nullptr, dialog);
  EXPECT_TRUE(ControlVisible(dialog, ADMIN));
  EXPECT_EQ("&Admin", ControlText(dialog, ADMIN));
  EXPECT_EQ(AppDataFolder() + "\\" + DEFAULT_SUBPATH, ControlText(dialog, FOLDER_FIELD));
  CloseSetup(setup, dialog);
}

TEST(ScopeChoice, EscAndTheCloseBoxEndTheSetup) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Esc" : "close box");
    SetupSession setup;
    HWND scope = StartToScopeDialog(setup);
    ASSERT_NE(nullptr, scope);
    if (escape) {
      HWND focus = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (focus = FocusOf(scope)) != nullptr; }));
      PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      PostMessageA(scope, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    DWORD code = 1234;
    ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end";
    EXPECT_EQ(0u, code);
  }
}

// Enter takes the default button, All Users: the setup relaunches itself and serves the
// child until it ends.
TEST(ScopeChoice, EnterChoosesAllUsersAndTheSetupServesItsChild) {
  SetupSession setup;
  HWND scope = StartToScopeDialog(setup);
  ASSERT_NE(nullptr, scope);
  HWND focus = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (focus = FocusOf(scope)) == GetDlgItem(scope, ALL_USERS); }));
  PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 0);
  FinishChildThenParent(setup);
}

// Admin while another instance holds the start-up mutex changes nothing; once it is
// free, Admin relaunches, and the setup closes its dialog and serves the child.
TEST(ScopeChoice, AdminWaitsForTheStartupMutex) {
  SetupSession setup;
  HWND scope = StartToScopeDialog(setup);
  ASSERT_NE(nullptr, scope);
  HWND dialog = ChooseThisUser(setup, scope);
  ASSERT_NE(nullptr, dialog);
  // Another instance in its start-up: the driver takes the mutex.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, SETUP_CAPTION);
  ASSERT_NE(nullptr, mutex);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, WAIT_MS));
  ASSERT_TRUE(Click(dialog, ADMIN));
  // Clicks are handled in order: once Options has toggled the panel, Admin is done. A
  // relaunch would have closed the dialog inside that command.
  ASSERT_TRUE(Click(dialog, OPTIONS));
  EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions <<"; }));
  EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog));
  EXPECT_TRUE(IsWindowEnabled(dialog));
  ReleaseMutex(mutex);
  CloseHandle(mutex);

  ASSERT_TRUE(Click(dialog, ADMIN));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); })) << "the dialog stayed after the relaunch";
  FinishChildThenParent(setup);
}
