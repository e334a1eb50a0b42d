// The scope dialog's results, the elevated relaunch and the plain open as the shell is
// asked for them, and the Admin command's mutex rule and beeps.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "startup/process_state.h"
#include "base/build_constants.h"
#include "startup/launch.h"
#include "startup/scope.h"
#include "base/process_values.h"
#include "startup/startup.h"
#include "tests/wine/fake_universal_name.h"

namespace {

// ---- Observed shell calls -----------------------------------------------------------------

struct ShellCall {
  DWORD size = 0;
  ULONG mask = 0;
  HWND owner = nullptr;
  std::string verb, file, folder;
  bool hasParameters = false;
  int show = 0;
  bool dialogEnabled = false;  // the state of ObservedDialog at the call
};
// FakeShellExecute appends to this in call order, even when it is about to refuse.
// ResetObservations empties it, so Calls[0] is the first call since the last reset.
std::vector<ShellCall> Calls;
bool ShellSucceeds = true;
// Set only while an AdminButton test runs. It is null in the Relaunch tests, where dialogEnabled
// is therefore recorded as false.
HWND ObservedDialog;

// Stands in for ShellExecuteExA: records the request, then answers as ShellSucceeds says. The
// strings are copied, so a test can check them after the caller's SHELLEXECUTEINFOA and its
// buffers are gone.
BOOL WINAPI FakeShellExecute(SHELLEXECUTEINFOA* info) {
  ShellCall call;
  call.size = info->cbSize;
  call.mask = info->fMask;
  call.owner = info->hwnd;
  // A null pointer is recorded as "(none)", which keeps an omitted verb, file or folder distinct
  // from an empty string.
  call.verb = info->lpVerb ? info->lpVerb : "(none)";
  call.file = info->lpFile ? info->lpFile : "(none)";
  call.folder = info->lpDirectory ? info->lpDirectory : "(none)";
  call.hasParameters = info->lpParameters != nullptr;
  call.show = info->nShow;
  // Sampled inside the call because AdminCommand enables the dialog again when the relaunch is
  // refused; a check made after it returns could not show that it was disabled.
  call.dialogEnabled = ObservedDialog != nullptr && IsWindowEnabled(ObservedDialog);
  Calls.push_back(call);
  // Cleared before the result is chosen, so a refused call hands back no process handle.
  info->hProcess = nullptr;
  if (!ShellSucceeds) return FALSE;
  // A process handle the caller owns: this process's own, duplicated.
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &info->hProcess, SYNCHRONIZE,
                  FALSE, 0);
  // The duplicate is a real handle with SYNCHRONIZE access, so it can be waited on and must be
  // closed. GetCurrentProcess alone gives a pseudo handle, for which CloseHandle does nothing.
  return TRUE;
}

// N: is a redirected drive of \\server\share.
DWORD WINAPI FakeUniversalName(LPCSTR path, DWORD level, LPVOID buffer, LPDWORD size) {
  return RedirectedDriveName("N:\\", "\\\\server\\share\\", path, level, buffer, size);
}

// Passed wherever the code under test takes its shell functions, so no program is started and no
// elevation prompt appears.
const ShellCalls FakeShell = {FakeShellExecute, FakeUniversalName};

std::vector<UINT> Beeps;
BOOL WINAPI FakeBeep(UINT type) {
  Beeps.push_back(type);
  return TRUE;
}

int DialogCloses;
void CountClose() { ++DialogCloses; }

// Leaves ObservedDialog alone, since the AdminButton fixture owns that window. ShellSucceeds must
// be restored here because some tests end with it false.
void ResetObservations() {
  Calls.clear();
  Beeps.clear();
  DialogCloses = 0;
  ShellSucceeds = true;
}

// Puts each path into ProcessState.OwnPath and checks the request RelaunchElevated makes from it.
// N:\Pub\... must become \\server\share\Pub\..., because a drive mapping belongs to a logon
// session and the elevated child may not have it. A local path and a path that is already
// universal pass through unchanged.
TEST(Relaunch, RunasOnTheOwnPathOrItsUniversalName) {
  struct Case {
    const char* ownPath;
    const char* expectedFile;
  };
  const Case cases[] = {
      {"C:\\Setup\\QuillmarkAtlasSetup.exe", "C:\\Setup\\QuillmarkAtlasSetup.exe"},
      {"N:\\Pub\\QuillmarkAtlasSetup.exe", "\\\\server\\share\\Pub\\QuillmarkAtlasSetup.exe"},
      {"\\\\other\\share\\QuillmarkAtlasSetup.exe", "\\\\other\\share\\QuillmarkAtlasSetup.exe"},
  };
  // OwnPath is shared by the whole process, so its value is kept here and put back at the end of
  // the test.
  char saved[PATH_CAPACITY];
  std::strcpy(saved, ProcessState.OwnPath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownPath);
    ResetObservations();
    std::strcpy(ProcessState.OwnPath, c.ownPath);
    HANDLE child = RelaunchElevated(FakeShell);
    ASSERT_NE(nullptr, child);
    // The handle belongs to the caller of RelaunchElevated, so each case closes its own.
    CloseHandle(child);
    ASSERT_EQ(1u, Calls.size());
    // The size of SHELLEXECUTEINFOA in a 32-bit build: 15 fields of 4 bytes. A 64-bit build would
    // give another number.
    EXPECT_EQ(60u, Calls[0].size);
    EXPECT_EQ(ULONG(SEE_MASK_NOCLOSEPROCESS), Calls[0].mask);
    EXPECT_EQ(nullptr, Calls[0].owner);
    EXPECT_EQ("runas", Calls[0].verb);
    EXPECT_EQ(c.expectedFile, Calls[0].file);
    EXPECT_EQ("(none)", Calls[0].folder);
    EXPECT_FALSE(Calls[0].hasParameters);
    EXPECT_EQ(SW_SHOWNORMAL, Calls[0].show);
  }
  ResetObservations();
  ShellSucceeds = false;  // refused at the elevation prompt
  EXPECT_EQ(nullptr, RelaunchElevated(FakeShell));
  std::strcpy(ProcessState.OwnPath, saved);
}

TEST(Relaunch, ShellOpenAsksForOpen) {
  ResetObservations();
  // An arbitrary value that is never used as a window; the fake only records it, which is enough
  // to show that ShellOpen passes the owner on.
  HWND owner = reinterpret_cast<HWND>(0x1234);
  EXPECT_TRUE(ShellOpen(owner, "C:\\Pub\\a.exe", "C:\\Pub", FakeShell));
  ASSERT_EQ(1u, Calls.size());
  EXPECT_EQ(60u, Calls[0].size);
  EXPECT_EQ(ULONG(SEE_MASK_NOCLOSEPROCESS), Calls[0].mask);
  EXPECT_EQ(owner, Calls[0].owner);
  EXPECT_EQ("open", Calls[0].verb);
  EXPECT_EQ("C:\\Pub\\a.exe", Calls[0].file);
  EXPECT_EQ("C:\\Pub", Calls[0].folder);
  EXPECT_EQ(SW_SHOWNORMAL, Calls[0].show);
  // The second call also passes no owner and no folder; only the refused result is checked for it.
  ShellSucceeds = false;
  EXPECT_FALSE(ShellOpen(nullptr, "C:\\Pub\\a.exe", nullptr, FakeShell));
}

// ---- The Admin command --------------------------------------------------------------------

class AdminButton : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetObservations();
    // Unnamed and not owned at first, so it cannot meet a mutex of another process and
    // AdminCommand finds it free unless a test takes it.
    ProcessState.StartupMutex = CreateMutexA(nullptr, FALSE, nullptr);
    // A plain popup is enough, as these tests only look at its enabled state. It is created
    // without WS_DISABLED and so starts enabled.
    ObservedDialog = CreateWindowA("STATIC", "dialog", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ProcessState.PeerProcess = nullptr;
  }
  void TearDown() override {
    DestroyWindow(ObservedDialog);
    ObservedDialog = nullptr;
    // After ADMIN_STARTED this holds the duplicated handle from FakeShellExecute, which has to be
    // closed here.
    if (ProcessState.PeerProcess != nullptr) CloseHandle(ProcessState.PeerProcess);
    ProcessState.PeerProcess = nullptr;
    CloseHandle(ProcessState.StartupMutex);
    ProcessState.StartupMutex = nullptr;
  }
  // Whether another thread could take ProcessState.StartupMutex now.
  static bool MutexFree() {
    bool free = false;
    // The wait needs a thread of its own: a Win32 mutex can be taken again by the thread that owns
    // it, so a wait on the test thread would succeed even while AdminCommand's hold lasts.
    std::thread other([&] {
      DWORD result = WaitForSingleObject(ProcessState.StartupMutex, 0);
      // WAIT_ABANDONED also gives ownership, so both results count as free and both need the
      // release below, made by the thread that waited.
      free = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
      if (free) ReleaseMutex(ProcessState.StartupMutex);
    });
    other.join();
    return free;
  }
};

// A second thread plays the other instance by holding the mutex until `release` is set.
// AdminCommand must then return ADMIN_BUSY before any shell call, leaving the dialog open and
// enabled.
TEST_F(AdminButton, AnotherInstanceInItsStartUpGivesOnlyTheBeep) {
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    WaitForSingleObject(ProcessState.StartupMutex, INFINITE);
    SetEvent(taken);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(ProcessState.StartupMutex);
  });
  // Without this wait AdminCommand could reach the mutex before the holder does and start the
  // relaunch.
  WaitForSingleObject(taken, INFINITE);
  EXPECT_EQ(ADMIN_BUSY, AdminCommand(ObservedDialog, CountClose, FakeShell, FakeBeep));
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(std::vector<UINT>{MB_ICONEXCLAMATION}, Beeps);
  EXPECT_EQ(0, DialogCloses);
  EXPECT_EQ(nullptr, ProcessState.PeerProcess);
  EXPECT_TRUE(IsWindowEnabled(ObservedDialog));
  // The holder has to let go and end before the handles it waits on are closed and TearDown closes
  // the mutex.
  SetEvent(release);
  holder.join();
  CloseHandle(taken);
  CloseHandle(release);
}

TEST_F(AdminButton, ARefusedRelaunchBeepsAndReleasesTheMutex) {
  ShellSucceeds = false;
  EXPECT_EQ(ADMIN_FAILED, AdminCommand(ObservedDialog, CountClose, FakeShell, FakeBeep));
  ASSERT_EQ(1u, Calls.size());
  EXPECT_EQ("runas", Calls[0].verb);
  EXPECT_FALSE(Calls[0].dialogEnabled);  // disabled while the relaunch runs
  EXPECT_EQ(std::vector<UINT>{MB_ICONEXCLAMATION}, Beeps);
  EXPECT_EQ(0, DialogCloses);
  EXPECT_EQ(nullptr, ProcessState.PeerProcess);
  EXPECT_TRUE(IsWindowEnabled(ObservedDialog));
  EXPECT_TRUE(MutexFree());
  // A later press can try again.
  ShellSucceeds = true;
  // Succeeds only because the refused press left nothing behind: the mutex is free and the dialog
  // enabled. The count below is 2 since Calls still holds the refused request.
  EXPECT_EQ(ADMIN_STARTED, AdminCommand(ObservedDialog, CountClose, FakeShell, FakeBeep));
  EXPECT_EQ(2u, Calls.size());
}

TEST_F(AdminButton, AStartedChildClosesTheDialogAndKeepsTheMutex) {
  EXPECT_EQ(ADMIN_STARTED, AdminCommand(ObservedDialog, CountClose, FakeShell, FakeBeep));
  ASSERT_EQ(1u, Calls.size());
  EXPECT_FALSE(Calls[0].dialogEnabled);
  EXPECT_TRUE(Beeps.empty());
  EXPECT_EQ(1, DialogCloses);
  EXPECT_NE(nullptr, ProcessState.PeerProcess);
  EXPECT_FALSE(MutexFree());  // kept until start-up serves the child
  // Works from here because AdminCommand took the mutex on this same thread; only the owning
  // thread can release it.
  ReleaseMutex(ProcessState.StartupMutex);
  EXPECT_TRUE(MutexFree());
}

// ---- The scope dialog ---------------------------------------------------------------------

// Runs dialog 108 while `act` works on it from another thread; the dialog's result.
INT_PTR RunScopeDialog(void (*act)(HWND dialog)) {
  // AskInstallationScope blocks its caller until the dialog is answered, so the answer has to come
  // from a second thread. `act` is a plain function pointer, so the lambdas passed in cannot
  // capture and report through globals instead.
  std::thread actor([act] {
    HWND dialog = nullptr;
    // Polls for up to 500 times 10 ms, about 5 s. #32770 is the window class of system dialogs;
    // one that is found but not yet visible counts as not found, so `act` never sees it half set
    // up.
    for (int i = 0; i < 500 && dialog == nullptr; ++i) {
      dialog = FindWindowA("#32770", ProcessState.WindowTitle);
      if (dialog == nullptr || !IsWindowVisible(dialog)) {
        dialog = nullptr;
        Sleep(10);
      }
    }
    if (dialog != nullptr) act(dialog);
  });
  INT_PTR result = AskInstallationScope();
  // Joined before returning, so whatever `act` stored in the globals is complete when the test
  // reads it.
  actor.join();
  return result;
}

// The control with the focus once the dialog has been activated and has given its
// focus to a control (at most 2 s), else whatever has it.
HWND FocusIn(HWND dialog) {
  GUITHREADINFO info = {};
  for (int i = 0; i < 200; ++i) {
    info.cbSize = sizeof info;
    // GetFocus would report only the calling thread's own focus; this asks about the thread that
    // owns the dialog.
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    if (info.hwndFocus != nullptr && GetParent(info.hwndFocus) == dialog) break;
    Sleep(10);
  }
  return info.hwndFocus;
}

class ScopeChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessState.ModuleHandle = GetModuleHandleA(nullptr);
    ProcessState.RunMode = RUN_MODE_SETUP;
    // RunScopeDialog finds the dialog by this title, so it must be set before the dialog is
    // opened.
    ProcessState.WindowTitle = SETUP_TITLE;
    LoadProgramIcons();
  }
};

// Written by the lambda on the actor thread and read by the test after the join in RunScopeDialog.
HWND SeenFocus;
int SeenFocusId;
bool SeenBigIcon;
std::string SeenCaption;

TEST_F(ScopeChoice, TheThreeResults) {
  EXPECT_EQ(IDYES, RunScopeDialog([](HWND dialog) {
    SeenFocus = FocusIn(dialog);
    SeenFocusId = GetDlgCtrlID(SeenFocus);
    // Room for 127 characters and the terminator; the second resize cuts the string to the length
    // GetWindowTextA returns, so the comparison sees no padding.
    SeenCaption.resize(128);
    SeenCaption.resize(GetWindowTextA(dialog, &SeenCaption[0], 128));
    SeenBigIcon = SendMessageA(dialog, WM_GETICON, ICON_BIG, 0) == LRESULT(ProcessState.BigProgramIcon);
    // Posted, so the actor thread does not wait for the dialog to close. The high word of wParam
    // is 0, which is what a button click sends.
    PostMessageA(dialog, WM_COMMAND, IDYES, 0);
  }));
  EXPECT_EQ(SETUP_TITLE, SeenCaption);
  EXPECT_TRUE(SeenBigIcon);
  EXPECT_NE(nullptr, SeenFocus);
  EXPECT_EQ(ID_ALL_USERS, SeenFocusId);
  EXPECT_EQ(IDNO, RunScopeDialog([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDNO, 0); }));
  // The same message as closing from the title bar, which must count as a cancel and not as IDNO.
  EXPECT_EQ(IDCANCEL, RunScopeDialog([](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }));
}

TEST_F(ScopeChoice, EnterChoosesAllUsersAndEscCancels) {
  EXPECT_EQ(IDYES, RunScopeDialog([](HWND dialog) {
    // Keys must be posted to the focused control: the dialog's message loop turns Enter and Esc
    // into commands as it takes them from the queue, and a sent message would bypass that loop.
    PostMessageA(FocusIn(dialog), WM_KEYDOWN, VK_RETURN, 0);
  }));
  EXPECT_EQ(IDCANCEL, RunScopeDialog([](HWND dialog) {
    PostMessageA(FocusIn(dialog), WM_KEYDOWN, VK_ESCAPE, 0);
  }));
}

}  // namespace
