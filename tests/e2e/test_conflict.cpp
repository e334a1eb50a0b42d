// A second setup started while the first one's dialog is open: it brings the first to
// the front, shows the conflict message with the setup text, and ends with exit code 0
// on Cancel; Retry starts its start-up again. A setup started while another instance is
// still in its start-up waits for it, and only then looks for its window.
#include <gtest/gtest.h>

#include "driver.h"
#include "setup_dialog.h"

using namespace setup_dialog;

namespace {

// True when `upper` comes before `lower` in the Z order of the top-level windows.
bool IsAbove(HWND upper, HWND lower) {
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == upper) return true;
    if (w == lower) return false;
  }
  return false;
}

// A plain window of the driver's own, put on top of everything, so that the scenario
// can see whether the first setup's dialog is brought back above it.
struct CoverWindow {
  HWND window = nullptr;
  CoverWindow() {
    window = CreateWindowExA(0, "STATIC", "cover", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (window) SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  ~CoverWindow() {
    if (window) DestroyWindow(window);
  }
};

// Lets the driver's own windows process what the system sent them while it polls.
void PumpOwnMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

void ExpectConflictBox(HWND box) {
  EXPECT_EQ(CONFLICT_SETUP_TEXT, MessageBoxText(box));
  EXPECT_NE(nullptr, GetDlgItem(box, IDRETRY)) << "no Retry button";
  EXPECT_NE(nullptr, GetDlgItem(box, IDCANCEL)) << "no Cancel button";
}

// The number of handles open on the object, all processes together; 0 when unknown.
ULONG HandleCount(HANDLE object) {
  struct BasicInformation {  // PUBLIC_OBJECT_BASIC_INFORMATION
    ULONG attributes;
    ACCESS_MASK grantedAccess;
    ULONG handleCount;
    ULONG pointerCount;
    ULONG reserved[10];
  };
  typedef LONG(WINAPI * NtQueryObjectFn)(HANDLE, int, void*, ULONG, ULONG*);
  constexpr int OBJECT_BASIC_INFORMATION = 0;
  auto query = reinterpret_cast<NtQueryObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  BasicInformation info = {};
  if (query == nullptr || query(object, OBJECT_BASIC_INFORMATION, &info, sizeof info, nullptr) < 0) return 0;
  return info.handleCount;
}

// What a setup holds while it is in its start-up, played by the driver: the start-up
// mutex, owned, and the link pipe's server end (a setup creates it before its dialog
// releases the mutex), so that a setup started meanwhile can neither pass nor serve.
struct InstanceInStartUp {
  HANDLE mutex = nullptr;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HWND window = nullptr;
  InstanceInStartUp() {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    mutex = CreateMutexA(&attributes, TRUE, SETUP_CAPTION);
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      mutex = nullptr;
    }
    pipe = CreateNamedPipeA((std::string("\\\\.\\pipe\\") + SETUP_CAPTION).c_str(),
                            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                            512, 512, 0, nullptr);
  }
  // Shows a window with the setup's caption, as the other instance's dialog does once
  // its initialisation is done, and then lets the mutex go.
  bool ShowWindowAndRelease() {
    window = CreateWindowExA(0, "STATIC", SETUP_CAPTION, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    return window != nullptr && ReleaseMutex(mutex);
  }
  ~InstanceInStartUp() {
    if (window) DestroyWindow(window);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    if (mutex) CloseHandle(mutex);
  }
};

void ExitSetup(SetupSession& setup) {
  ASSERT_TRUE(Click(setup.Dialog(), EXIT));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Exit";
  EXPECT_EQ(0u, code);
}

}  // namespace

TEST(Conflict, SecondSetupBringsFirstToFrontAndCancelEndsItWithZero) {
  SetupSession first;
  HWND dialog = first.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  CoverWindow cover;
  ASSERT_NE(nullptr, cover.window);
  PumpOwnMessages();
  ASSERT_TRUE(WaitUntil([&] { PumpOwnMessages(); return IsAbove(cover.window, dialog); }))
      << "the driver's window did not get above the setup";

  SetupSession second;
  ASSERT_TRUE(StartSetup(second.Process()));
  HWND box = WaitForMessageBox(second.Pid(), CONFLICT_CAPTION);
  ASSERT_NE(nullptr, box) << "no conflict message";
  ExpectConflictBox(box);
  EXPECT_TRUE(WaitUntil([&] { PumpOwnMessages(); return IsAbove(dialog, cover.window); }))
      << "the first setup's dialog was not brought to the front";
  EXPECT_EQ(nullptr, FindProcessWindow(second.Pid(), "#32770", SETUP_CAPTION))
      << "the second setup shows a main dialog of its own";

  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(second.Process(), WAIT_MS, &code)) << "the second setup did not end after Cancel";
  EXPECT_EQ(0u, code);

  EXPECT_TRUE(IsWindow(dialog) && IsRunning(first.Process())) << "the first setup did not survive";
  ExitSetup(first);
}

// Retry repeats the start-up: while the first setup is open the message comes back;
// once it has ended, the second setup goes on to its own dialog.
TEST(Conflict, RetryRepeatsStartUpUntilTheFirstSetupHasEnded) {
  SetupSession first;
  HWND dialog = first.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);

  SetupSession second;
  ASSERT_TRUE(StartSetup(second.Process()));
  HWND box = WaitForMessageBox(second.Pid(), CONFLICT_CAPTION);
  ASSERT_NE(nullptr, box) << "no conflict message";

  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDRETRY), BM_CLICK, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the message stayed after Retry";
  HWND again = WaitForMessageBox(second.Pid(), CONFLICT_CAPTION);
  ASSERT_NE(nullptr, again) << "no conflict message after Retry while the first setup runs";
  ExpectConflictBox(again);

  ExitSetup(first);
  ASSERT_TRUE(PostMessageA(GetDlgItem(again, IDRETRY), BM_CLICK, 0, 0));
  HWND own = WaitForDialog(second.Pid(), SETUP_CAPTION);
  ASSERT_NE(nullptr, own) << "the second setup did not show its dialog after the first had ended";
  ASSERT_TRUE(Click(own, EXIT));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(second.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
}

// Another instance holds the start-up mutex while this setup starts, then shows its
// window and lets the mutex go. The setup waits for the mutex before it looks for a
// window, so it finds that one: the conflict message, and no dialog of its own. (A
// setup that looked first would find nothing and go on to a second dialog.)
TEST(Conflict, SetupWaitsForAnInstanceInItsStartUpAndThenFindsItsWindow) {
  InstanceInStartUp other;
  ASSERT_NE(nullptr, other.mutex) << "the start-up mutex exists already, or cannot be made";
  ASSERT_NE(INVALID_HANDLE_VALUE, other.pipe) << "the link pipe cannot be made";
  ASSERT_EQ(1u, HandleCount(other.mutex)) << "the handle count of the mutex cannot be read";

  SetupSession setup;
  ASSERT_TRUE(StartSetup(setup.Process()));
  // The setup has opened the mutex: it is at its wait now.
  ASSERT_TRUE(WaitUntil([&] { return HandleCount(other.mutex) >= 2; })) << "the setup never opened the mutex";
  ASSERT_TRUE(other.ShowWindowAndRelease());

  HWND box = nullptr;
  HWND dialog = nullptr;
  WaitUntil([&] {
    PumpOwnMessages();
    box = FindProcessWindow(setup.Pid(), "#32770", CONFLICT_CAPTION);
    dialog = FindProcessWindow(setup.Pid(), "#32770", SETUP_CAPTION);
    return box != nullptr || dialog != nullptr;
  });
  EXPECT_EQ(nullptr, dialog) << "the setup went past its start-up into a dialog of its own";
  ASSERT_NE(nullptr, box) << "no conflict message";
  ExpectConflictBox(box);

  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitUntil([&] {
    PumpOwnMessages();
    return WaitForExit(setup.Process(), 0, &code);
  })) << "the setup did not end after Cancel";
  EXPECT_EQ(0u, code);
}
