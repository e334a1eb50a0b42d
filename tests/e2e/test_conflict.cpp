// A second setup started while the first one's dialog is open: it brings the first to
// the front, shows the conflict message with the setup text, and ends with exit code 0
// on Cancel; Retry starts its start-up again. A setup started while another instance is
// still in its start-up waits for it, and only then looks for its window.
//
// The start-up mutex and the window as another program can meet them: a mutex held
// without end gives the conflict message with the security text once the wait has run
// out; a mutex made first with a security that refuses waiting and releasing, and an
// object of another kind under its name, give that message at once; the setup's own
// mutex lets every account wait and release and nothing more; a window that carries
// the setup's title in a process of another file is not served.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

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

namespace {

// Waits for the setup's first window: the conflict message or its main dialog.
void WaitForBoxOrDialog(SetupSession& setup, DWORD timeoutMs, HWND* box, HWND* dialog) {
  *box = nullptr;
  *dialog = nullptr;
  WaitUntil(
      [&] {
        *box = FindProcessWindow(setup.Pid(), "#32770", CONFLICT_CAPTION);
        *dialog = FindProcessWindow(setup.Pid(), "#32770", SETUP_CAPTION);
        return *box != nullptr || *dialog != nullptr;
      },
      timeoutMs);
}

void CancelAndExpectZero(SetupSession& setup, HWND box) {
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Cancel";
  EXPECT_EQ(0u, code);
}

}  // namespace

// Another program holds the mutex and never lets it go: after the wait the setup shows
// the conflict message with the security text, and Retry, instead of waiting on.
TEST(Conflict, AMutexHeldWithoutEndGivesTheMessageAfterTheWait) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, SETUP_CAPTION);
  ASSERT_NE(nullptr, mutex);
  ASSERT_NE(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
  SetupSession setup;
  DWORD start = GetTickCount();
  ASSERT_TRUE(StartSetup(setup.Process()));
  HWND box = nullptr;
  HWND dialog = nullptr;
  WaitForBoxOrDialog(setup, 60000, &box, &dialog);
  DWORD waited = GetTickCount() - start;
  std::printf("conflict message %lu ms after the start\n", static_cast<unsigned long>(waited));
  EXPECT_EQ(nullptr, dialog) << "the setup went on without the mutex";
  ASSERT_NE(nullptr, box) << "no conflict message within 60 s";
  EXPECT_EQ(CONFLICT_SECURITY_TEXT, MessageBoxText(box));
  EXPECT_NE(nullptr, GetDlgItem(box, IDRETRY));
  EXPECT_GE(waited, 29000u) << "the message came before the wait had run out";
  CancelAndExpectZero(setup, box);
  CloseHandle(mutex);
}

// A program made the name first as something the setup cannot wait on and release: a
// mutex whose security grants every account only the wait (the release refused), or an
// event. The setup shows the conflict message with the security text at once and no
// dialog of its own.
TEST(Conflict, ANameTheSetupCannotUseGivesTheMessage) {
  struct Case {
    const char* what;
    const char* descriptor;  // SDDL of a mutex; null: an event
  };
  const Case cases[] = {
      {"a mutex whose security refuses the release", "D:P(A;;0x00100000;;;WD)"},
      {"a mutex whose security refuses everything", "D:P"},
      {"an event of that name", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE object = nullptr;
    if (c.descriptor != nullptr) {
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.descriptor, SDDL_REVISION_1, &descriptor,
                                                                       nullptr));
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
      object = CreateMutexA(&attributes, FALSE, SETUP_CAPTION);
      LocalFree(descriptor);
    } else {
      object = CreateEventA(nullptr, TRUE, FALSE, SETUP_CAPTION);
    }
    ASSERT_NE(nullptr, object);
    SetupSession setup;
    ASSERT_TRUE(StartSetup(setup.Process()));
    HWND box = nullptr;
    HWND dialog = nullptr;
    WaitForBoxOrDialog(setup, WAIT_MS, &box, &dialog);
    EXPECT_EQ(nullptr, dialog) << "the setup went on without the single-instance rule";
    if (dialog != nullptr) ExitSetup(setup);
    ASSERT_NE(nullptr, box) << "no conflict message";
    EXPECT_EQ(CONFLICT_SECURITY_TEXT, MessageBoxText(box));
    CancelAndExpectZero(setup, box);
    CloseHandle(object);
  }
}

// The running setup's mutex, read back by another process: its access list grants every
// account waiting and releasing alone, and every right only to the owner-rights entry.
TEST(Conflict, TheSetupsMutexLetsEveryAccountWaitAndReleaseAndNothingMore) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, SETUP_CAPTION);
  ASSERT_NE(nullptr, mutex) << "error " << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(DWORD(ERROR_SUCCESS), GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                  nullptr, &dacl, nullptr, &descriptor));
  ASSERT_NE(nullptr, dacl) << "the mutex has no access list: every account may do everything with it";
  PSID everyone = nullptr;
  PSID ownerRights = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA("S-1-1-0", &everyone));
  ASSERT_TRUE(ConvertStringSidToSidA("S-1-3-4", &ownerRights));
  bool everyoneSeen = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    SCOPED_TRACE(i);
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&header)));
    ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, header->AceType);
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &ace->SidStart;
    if (EqualSid(sid, everyone)) {
      everyoneSeen = true;
      EXPECT_EQ(DWORD(SYNCHRONIZE | MUTEX_MODIFY_STATE), ace->Mask);
    } else {
      EXPECT_TRUE(EqualSid(sid, ownerRights)) << "an entry for another account";
    }
  }
  EXPECT_TRUE(everyoneSeen) << "no entry for every account: other accounts' instances cannot wait";
  LocalFree(everyone);
  LocalFree(ownerRights);
  LocalFree(descriptor);
  CloseHandle(mutex);
  ExitSetup(setup);
}

// A window with the setup's title in a process that runs another file (here the
// driver's own): the setup does not become its helper without a word, but shows the
// conflict message.
TEST(Conflict, AWindowOfAnotherProgramIsNotServed) {
  HWND window = CreateWindowExA(0, "STATIC", SETUP_CAPTION, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, window);
  SetupSession setup;
  ASSERT_TRUE(StartSetup(setup.Process()));
  HWND box = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    PumpOwnMessages();
    box = FindProcessWindow(setup.Pid(), "#32770", CONFLICT_CAPTION);
    return box != nullptr;
  })) << "no conflict message: the setup serves the window's process";
  ExpectConflictBox(box);
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitUntil([&] {
    PumpOwnMessages();
    return WaitForExit(setup.Process(), 0, &code);
  })) << "the setup did not end after Cancel";
  EXPECT_EQ(0u, code);
  DestroyWindow(window);
}
