// The closing dialog and the scan for running instances, against real processes: the
// sample publication (ends on a posted WM_QUIT with its code) and a stand-in that
// ignores the quit message until its window is closed. The countdown is stepped by
// sending the dialog its timer message with the real timer stopped, so that every
// tick's text can be read; the other cases run on the real timer.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>

#include "inuse/closing_dialog.h"
#include "inuse/running_instances.h"
#include "inuse_fixture.h"

using namespace inuse_fixture;

namespace {

// The exact wording, line breaks included, that ID_CLOSE_INSTRUCTION must hold once the hand-quit
// phase has begun.
constexpr char INSTRUCTION[] =
    "Quit access to the publication first.\nChoose Exit from its main File menu,\n"
    " or right click the Flitter and Exit.";

// The scan's handles as FindRunningInstances holds them, for a dialog run on its own.
struct ScanForDialog {
  // The snapshot is taken here, so the moment of construction matters: an instance started earlier
  // has its threads in it, one started later does not.
  explicit ScanForDialog(DWORD pid, bool otherSession = false) : state(IdleInstanceScan()) {
    // GetModuleHandleA adds no reference to the module, which is why the destructor has nothing to
    // release for it.
    state.kernel = GetModuleHandleA("KERNEL32.DLL");
    // Thread entries cover the whole system whatever process id is passed, so an instance's
    // threads have to be picked out by their owner.
    state.snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    state.instance.processId = pid;
    state.instance.otherSession = otherSession;
  }
  ~ScanForDialog() {
    // A failed snapshot is INVALID_HANDLE_VALUE, not null, so that is the value to test before
    // closing.
    if (state.snapshot != INVALID_HANDLE_VALUE) CloseHandle(state.snapshot);
  }
  InstanceScanState state;
};

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Presses a key where the dialog has the focus, as the keyboard does.
void PressKey(HWND dialog, WPARAM key) {
  // GetFocus sees only the calling thread's windows, so this has to run on the dialog's own
  // thread. Without a focused control the key goes to the dialog itself.
  HWND target = GetFocus() ? GetFocus() : dialog;
  // Posted rather than sent: the dialog's message loop turns Enter and Escape into commands only
  // for messages it takes from the queue.
  PostMessageA(target, WM_KEYDOWN, key, 1);
  // The two top bits mark a key that was down and is now released; the low 1 is the repeat count.
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

// Takes Yes by hand and stops the real timer, so that the test steps the ticks.
void YesWithSteppedTicks(HWND dialog) {
  // Sent, so Yes has been handled completely, its first tick included, before the next line stops
  // the timer. In the other order the timer started by Yes would go on running and add ticks of
  // its own.
  SendMessageA(dialog, WM_COMMAND, ID_CLOSE_YES, 0);
  KillTimer(dialog, CLOSE_TICK_TIMER);
}
// Returns only after the dialog has handled the tick, so its texts can be read straight away.
void SendTick(HWND dialog) { SendMessageA(dialog, WM_TIMER, CLOSE_TICK_TIMER, 0); }

// ---------------------------------------------------------------------------------
// The dialog on its own

TEST(ClosingDialog, YesOrEnterClosesACooperativeInstanceWithResultTwo) {
  for (bool byEnter : {false, true}) {
    SCOPED_TRACE(byEnter ? "Enter" : "Yes");
    Child publication;
    ASSERT_TRUE(publication.Start(PublicationProgram()));
    ScanForDialog scan(publication.Pid());
    bool looked = false;
    DialogScript script([&](HWND dialog, const std::string& caption) {
      // The script can be called again while the same dialog is open; the flag makes it check and
      // press only once.
      if (looked) return;
      looked = true;
      EXPECT_EQ(CLOSING_TITLE, caption);
      EXPECT_EQ("Do you want the publication closed?", Text(dialog, ID_CLOSE_QUESTION));
      EXPECT_EQ("", Text(dialog, ID_CLOSE_STATUS));
      // Enter is posted to the focused control, so the Enter round depends on Yes having the focus
      // from the start.
      EXPECT_EQ(GetDlgItem(dialog, ID_CLOSE_YES), GetFocus());
      if (byEnter) {
        PressKey(dialog, VK_RETURN);
      } else {
        PostMessageA(GetDlgItem(dialog, ID_CLOSE_YES), BM_CLICK, 0, 0);
      }
    });
    // Blocks until the dialog ends; the script above acts on it in the meantime.
    EXPECT_EQ(CLOSE_ENDED, RunClosingDialog(nullptr, &scan.state));
    // This 2 is the exit code of the publication, carried by the posted WM_QUIT, and is separate
    // from the dialog's own result checked above.
    EXPECT_EQ(2u, publication.WaitForExit()) << "the publication did not end on the posted quit";
    EXPECT_TRUE(scan.state.closeAll) << "agreeing once agrees for the rest of the scan";
  }
}

// One way of stopping the dialog, combined with the phase in which it is used.
struct StopCase {
  const char* name;
  int ticksFirst;  // -1: stop while asking; else Yes, then this many ticks
  enum { STOP_BUTTON, ESCAPE, CLOSE_BOX } how;
};

TEST(ClosingDialog, StopEscapeOrTheCloseBoxEndWithZeroInEveryPhase) {
  const StopCase cases[] = {
      {"Escape while asking", -1, StopCase::ESCAPE},
      {"Stop while waiting", 3, StopCase::STOP_BUTTON},
      {"close box in the hand-quit phase", 45, StopCase::CLOSE_BOX},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Child standIn;
    ASSERT_TRUE(standIn.Start(StubbornProgram()));
    ScanForDialog scan(standIn.Pid());
    bool done = false;
    DialogScript script([&](HWND dialog, const std::string&) {
      if (done) return;
      done = true;
      if (c.ticksFirst >= 0) {
        YesWithSteppedTicks(dialog);
        // Yes is already tick 1, so 3 more end at tick 4, in the countdown, and 45 more end at
        // tick 46, past tick 41 where the hand-quit phase starts.
        for (int i = 0; i < c.ticksFirst; ++i) SendTick(dialog);
      }
      switch (c.how) {
        case StopCase::STOP_BUTTON:
          PostMessageA(GetDlgItem(dialog, ID_CLOSE_STOP), BM_CLICK, 0, 0);
          break;
        case StopCase::ESCAPE:
          PressKey(dialog, VK_ESCAPE);
          break;
        case StopCase::CLOSE_BOX:
          // The command that a click on the title bar's close box produces.
          PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
          break;
      }
    });
    EXPECT_EQ(CLOSE_STOPPED, RunClosingDialog(nullptr, &scan.state));
    EXPECT_TRUE(standIn.Running());
  }
}

// Tick n (1 = the one right after Yes) of the waiting phase shows the seconds left,
// rounded up, of 10000 - 250 (n - 1) ms. The text is written only when the number
// changes: overwritten at tick 5, it stays until the 8 of tick 9.
struct CountdownRow {
  int tick;
  const char* status;
  bool overwrite;  // replace the status with OVERWRITTEN after reading it
};
constexpr char OVERWRITTEN[] = "left alone";
// Rows must be in rising tick order, because the test only steps forward. Tick 4 has 9250 ms left
// and still shows 10, tick 5 has 9000 and shows 9; tick 36 has 1250 and shows 2, tick 37 has 1000
// and shows 1. The row for tick 8 relies on the overwriting done at tick 5.
const CountdownRow COUNTDOWN[] = {
    {1, "Waiting  10", false}, {4, "Waiting  10", false}, {5, "Waiting  9", true},
    {8, OVERWRITTEN, false},   {9, "Waiting  8", false},  {36, "Waiting  2", false},
    {37, "Waiting  1", false}, {40, "Waiting  1", false},
};

TEST(ClosingDialog, AnInstanceThatIgnoresTheQuitGetsTheCountdownThenTheHandQuitPhaseAndResultOne) {
  Child standIn;
  ASSERT_TRUE(standIn.Start(StubbornProgram()));
  ScanForDialog scan(standIn.Pid());
  bool done = false;
  DialogScript script([&](HWND dialog, const std::string&) {
    if (done) return;
    done = true;
    RECT shrunk;
    // Measured before Yes, as the reference for both the unchanged size during the countdown and
    // the growth after it.
    GetWindowRect(dialog, &shrunk);
    YesWithSteppedTicks(dialog);  // tick 1
    EXPECT_FALSE(Enabled(dialog, ID_CLOSE_YES));
    EXPECT_FALSE(Enabled(dialog, ID_CLOSE_QUESTION));
    // Yes held the focus and is now disabled, so the focus has to move for the keyboard to keep
    // working.
    EXPECT_EQ(GetDlgItem(dialog, ID_CLOSE_STOP), GetFocus());
    // Fetched during the countdown, to compare with the icon of the hand-quit phase.
    HICON warning = HICON(SendDlgItemMessageA(dialog, ID_CLOSE_ICON, STM_GETICON, 0, 0));

    int tick = 1;
    for (const CountdownRow& row : COUNTDOWN) {
      // Sends only the ticks still missing: none for the first row, since Yes gave tick 1, then
      // three to get from 1 to 4.
      for (; tick < row.tick; ++tick) SendTick(dialog);
      EXPECT_EQ(row.status, Text(dialog, ID_CLOSE_STATUS)) << "tick " << row.tick;
      EXPECT_EQ(shrunk.bottom - shrunk.top, Height(dialog)) << "tick " << row.tick;
      if (row.overwrite) SetDlgItemTextA(dialog, ID_CLOSE_STATUS, OVERWRITTEN);
    }

    // At tick 41 the time left is 10000 - 250 * 40 = 0 ms, which ends the countdown.
    SendTick(dialog);  // tick 41: the hand-quit phase
    RECT full;
    GetWindowRect(dialog, &full);
    EXPECT_EQ(shrunk.left, full.left);
    EXPECT_EQ(shrunk.top, full.top);
    EXPECT_EQ(shrunk.right, full.right);
    // Only the bottom edge moves, by three character heights of the system font: with a height of
    // 16 pixels the dialog grows by 48.
    EXPECT_EQ(3 * HIWORD(GetDialogBaseUnits()), (full.bottom - full.top) - (shrunk.bottom - shrunk.top));
    EXPECT_EQ(NOT_CLOSED_TEXT, Text(dialog, ID_CLOSE_STATUS));
    EXPECT_EQ(INSTRUCTION, Text(dialog, ID_CLOSE_INSTRUCTION));
    HICON shown = HICON(SendDlgItemMessageA(dialog, ID_CLOSE_ICON, STM_GETICON, 0, 0));
    EXPECT_NE(warning, shown);
    // System icons are shared, so loading the same one again gives the same handle and the handles
    // can be compared.
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(32513)), shown) << "not the error icon";

    // Written once, at the phase's first tick, then left alone.
    SetDlgItemTextA(dialog, ID_CLOSE_STATUS, OVERWRITTEN);
    // The hand-quit phase covers ticks 41 to 80, 40 ticks like the countdown, so the dialog must
    // still be open after tick 80.
    for (tick = 42; tick <= 80; ++tick) SendTick(dialog);
    EXPECT_EQ(OVERWRITTEN, Text(dialog, ID_CLOSE_STATUS));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "ended before the hand-quit phase ran out";
    SendTick(dialog);  // tick 81: the hand-quit phase has run out
  });
  EXPECT_EQ(CLOSE_GAVE_UP, RunClosingDialog(nullptr, &scan.state));
  // Shows that the stepped checks ran at all; expectations inside a script that is never called
  // would fail nothing.
  EXPECT_TRUE(done);
  EXPECT_TRUE(standIn.Running()) << "the dialog must never end the instance itself";
}

TEST(ClosingDialog, AnInstanceQuitByHandInTheHandQuitPhaseEndsItWithTwo) {
  Child standIn;
  ASSERT_TRUE(standIn.Start(StubbornProgram()));
  ScanForDialog scan(standIn.Pid());
  bool done = false;
  DialogScript script([&](HWND dialog, const std::string&) {
    if (done) return;
    done = true;
    YesWithSteppedTicks(dialog);
    // Tick 45 lies a few ticks inside the hand-quit phase, which runs from 41 to 80.
    for (int tick = 2; tick <= 45; ++tick) SendTick(dialog);
    ASSERT_EQ(NOT_CLOSED_TEXT, Text(dialog, ID_CLOSE_STATUS));
    PostMessageA(standIn.Window(), WM_CLOSE, 0, 0);
    // The process must be gone before the next tick, so that this single tick is certain to find
    // it ended.
    ASSERT_EQ(0u, standIn.WaitForExit());
    SendTick(dialog);
  });
  EXPECT_EQ(CLOSE_ENDED, RunClosingDialog(nullptr, &scan.state));
}

TEST(ClosingDialog, WhenNoThreadTakesTheQuitTheHandQuitPhaseStartsAtOnceAndNamesTheSession) {
  for (bool otherSession : {false, true}) {
    SCOPED_TRACE(otherSession ? "other session" : "this session");
    // The snapshot is taken before the instance starts, so it holds none of its threads.
    ScanForDialog scan(0, otherSession);
    Child standIn;
    ASSERT_TRUE(standIn.Start(StubbornProgram()));
    // The dialog needs the real id to find the instance still alive; only the snapshot is meant to
    // be out of date.
    scan.state.instance.processId = standIn.Pid();
    bool done = false;
    DialogScript script([&](HWND dialog, const std::string&) {
      if (done) return;
      done = true;
      int shrunk = Height(dialog);
      YesWithSteppedTicks(dialog);
      // Tick 1 itself, run inside Yes, must already show the hand-quit text, with no countdown
      // before it.
      EXPECT_EQ(otherSession ? OTHER_SESSION_TEXT : NOT_CLOSED_TEXT, Text(dialog, ID_CLOSE_STATUS));
      EXPECT_EQ(INSTRUCTION, Text(dialog, ID_CLOSE_INSTRUCTION));
      EXPECT_LT(shrunk, Height(dialog));
      PostMessageA(GetDlgItem(dialog, ID_CLOSE_STOP), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(CLOSE_STOPPED, RunClosingDialog(nullptr, &scan.state));
  }
}

TEST(ClosingDialog, WithTheCloseAllFlagItStartsClosingWithoutBeingAsked) {
  Child publication;
  ASSERT_TRUE(publication.Start(PublicationProgram()));
  ScanForDialog scan(publication.Pid());
  // Stands for a Yes given to an earlier instance of the same scan.
  scan.state.closeAll = true;
  DialogScript script([&](HWND, const std::string&) {});  // only watches
  EXPECT_EQ(CLOSE_ENDED, RunClosingDialog(nullptr, &scan.state));
  // The dialog is still shown, although nobody has to answer it.
  EXPECT_EQ(1u, script.Seen().size());
  EXPECT_EQ(2u, publication.WaitForExit());
}

TEST(ClosingDialog, AnInstanceThatCannotBeQueriedCountsAsEnded) {
  Child gone;
  ASSERT_TRUE(gone.Start(PublicationProgram()));
  DWORD pid = gone.Pid();
  gone.End();
  // Taken after the process has ended, so the snapshot has no thread to post to here either. The
  // outcome must still be CLOSE_ENDED and not the hand-quit phase, since the instance itself is
  // gone.
  ScanForDialog scan(pid);
  bool clicked = false;
  DialogScript script([&](HWND dialog, const std::string&) {
    if (clicked) return;
    clicked = true;
    PostMessageA(GetDlgItem(dialog, ID_CLOSE_YES), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(CLOSE_ENDED, RunClosingDialog(nullptr, &scan.state));
}

// ---------------------------------------------------------------------------------
// The scan

class InstanceScanTest : public InstallFolderTest {
 protected:
  // The installed program in the folder: a copy of `program`.
  void Install(const std::string& program) {
    // FALSE lets the copy replace an installed program left by an earlier call, which the test
    // that installs once per case needs.
    ASSERT_TRUE(CopyFileA(program.c_str(), Path(PROGRAM_NAME).c_str(), FALSE)) << program;
  }
};

TEST_F(InstanceScanTest, OneYesClosesEveryInstance) {
  Install(PublicationProgram());
  Child first, second;
  ASSERT_TRUE(first.Start(Path(PROGRAM_NAME)));
  ASSERT_TRUE(second.Start(Path(PROGRAM_NAME)));
  int clicks = 0;
  HWND clicked = nullptr;
  DialogScript script([&](HWND dialog, const std::string&) {
    // Stays set after the first dialog, so the second is never clicked and can close its instance
    // only through the agreement kept in the scan's state.
    if (clicked == nullptr) {
      clicked = dialog;
      ++clicks;
      PostMessageA(GetDlgItem(dialog, ID_CLOSE_YES), BM_CLICK, 0, 0);
    }
  });
  // A state owned by the test, so that its handles can be examined after the scan has returned.
  InstanceScanState scan = IdleInstanceScan();
  EXPECT_EQ(SCAN_DONE, FindRunningInstancesIn(&scan));
  EXPECT_EQ(2u, script.Seen().size()) << "one closing dialog per instance";
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(2u, first.WaitForExit());
  EXPECT_EQ(2u, second.WaitForExit());
  EXPECT_EQ(INVALID_HANDLE_VALUE, scan.snapshot) << "the snapshot outlived the scan";
  EXPECT_EQ(nullptr, scan.kernel);
}

TEST_F(InstanceScanTest, StopAtTheFirstInstanceEndsTheScanWithoutExaminingTheSecond) {
  Install(PublicationProgram());
  Child first, second;
  ASSERT_TRUE(first.Start(Path(PROGRAM_NAME)));
  ASSERT_TRUE(second.Start(Path(PROGRAM_NAME)));
  DialogScript script([&](HWND dialog, const std::string&) {
    // Clicks on every call and in any dialog; a second dialog would therefore be stopped too, and
    // shows up in the count of dialogs seen.
    PostMessageA(GetDlgItem(dialog, ID_CLOSE_STOP), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(SCAN_REFUSED, FindRunningInstances());
  EXPECT_EQ(1u, script.Seen().size());
  // Even a cooperative instance must survive, because no quit may be posted before Yes.
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(second.Running());
}

TEST_F(InstanceScanTest, AnInstanceThatStaysDoesNotStopTheScan) {
  Install(StubbornProgram());
  Child first, second;
  ASSERT_TRUE(first.Start(Path(PROGRAM_NAME)));
  ASSERT_TRUE(second.Start(Path(PROGRAM_NAME)));
  InstanceScanState scan = IdleInstanceScan();
  HWND stepped = nullptr;
  DialogScript script([&](HWND dialog, const std::string&) {
    // Compares handles instead of using a flag, since each of the two dialogs has to be stepped
    // once.
    if (dialog == stepped) return;
    stepped = dialog;
    // The first is answered with Yes; the second starts closing by itself. Both run
    // out of time.
    if (scan.closeAll) {
      EXPECT_FALSE(Enabled(dialog, ID_CLOSE_YES)) << "the second instance's dialog waited for Yes";
      // This dialog began closing without YesWithSteppedTicks, so its real timer has to be stopped
      // here.
      KillTimer(dialog, CLOSE_TICK_TIMER);
    } else {
      YesWithSteppedTicks(dialog);
    }
    // Tick 1 has already passed, so about 80 more run both phases out and 81 is only an upper
    // bound. Ending the dialog hides it at once, which stops the loop.
    for (int tick = 0; tick < 81 && IsWindowVisible(dialog); ++tick) SendTick(dialog);
  });
  EXPECT_EQ(SCAN_DONE, FindRunningInstancesIn(&scan));
  EXPECT_EQ(2u, script.Seen().size());
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(second.Running());
}

// How the running program's file relates to the installed one, and whether the scan must take it
// for an instance.
struct StartedFrom {
  const char* name;
  enum { HARD_LINK, COPY, INSTALLED_ABSENT } how;
  bool recognised;
};

TEST_F(InstanceScanTest, RecognisesTheInstalledFileThroughAnyPathButNotACopy) {
  const StartedFrom cases[] = {
      {"a hard link elsewhere", StartedFrom::HARD_LINK, true},
      {"a copy elsewhere", StartedFrom::COPY, false},
      {"the installed program absent", StartedFrom::INSTALLED_ABSENT, false},
  };
  const std::string elsewhere = folder_ + "elsewhere";
  ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
  for (const StartedFrom& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed afresh for each case, since a case may delete the installed program.
    Install(PublicationProgram());
    std::string other = elsewhere + "\\Reader.exe";
    // CreateHardLinkA fails on a name that exists, and copying onto a link left by the case before
    // would hit the installed file itself.
    DeleteFileA(other.c_str());
    if (c.how == StartedFrom::HARD_LINK) {
      // A hard link is a second name for the same file, so recognising it takes the file's
      // identity; comparing paths would miss it.
      ASSERT_TRUE(CreateHardLinkA(other.c_str(), Path(PROGRAM_NAME).c_str(), nullptr)) << GetLastError();
    } else {
      ASSERT_TRUE(CopyFileA(Path(PROGRAM_NAME).c_str(), other.c_str(), FALSE));
    }
    if (c.how == StartedFrom::INSTALLED_ABSENT) {
      // Deleted only now, because the copy above is made from it.
      ASSERT_TRUE(DeleteFileA(Path(PROGRAM_NAME).c_str()));
    }
    Child instance;
    ASSERT_TRUE(instance.Start(other));
    DialogScript script([&](HWND dialog, const std::string&) {
      PostMessageA(GetDlgItem(dialog, ID_CLOSE_STOP), BM_CLICK, 0, 0);
    });
    // Recognition is seen through the dialog: a recognised instance opens one, whose Stop gives
    // SCAN_REFUSED, while any other leaves the scan to finish without a dialog.
    EXPECT_EQ(c.recognised ? SCAN_REFUSED : SCAN_DONE, FindRunningInstances());
    EXPECT_EQ(c.recognised ? 1u : 0u, script.Seen().size());
    // A running program's file can be neither deleted nor replaced, so the instance has to end
    // before the next case sets up its files.
    instance.End();
  }
}

}  // namespace
