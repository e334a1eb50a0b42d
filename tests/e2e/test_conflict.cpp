// A second setup started while the first one's dialog is open: it brings the first to
// the front, shows the conflict message with the setup text, and ends with exit code 0
// on Cancel; Retry starts its start-up again.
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
