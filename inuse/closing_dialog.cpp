#include "inuse/closing_dialog.h"

#include <tlhelp32.h>

#include "inuse/instance_scan.h"

const char CLOSING_TITLE[] = "Publication must be closed";
const char QUIT_BY_HAND_TEXT[] =
    "Quit access to the publication first.\nChoose Exit from its main File menu,\n"
    " or right click the Flitter and Exit.";
const char NOT_CLOSED_TEXT[] = "The publication was not closed.";
const char OTHER_SESSION_TEXT[] = "The publication remains active in another login session.";

static_assert(sizeof(THREADENTRY32) == 28, "THREADENTRY32 is 28 bytes");

namespace {

constexpr WPARAM QUIT_CODE = 2;  // the exit code a closed publication reports

// The values of Phase.
enum ClosingPhase : int {
  PHASE_STOPPED = 0,    // the user chose Stop
  PHASE_HAND_QUIT = 1,  // asking the user to quit the instance by hand
  PHASE_WAITING = 2,    // waiting for the instance to end (also once it has ended)
};

// State of the one closing dialog on the screen.
int Phase = PHASE_STOPPED;
int32_t Countdown = 0;             // ms left in the current phase, falls by CLOSE_TICK_MS per tick
uint32_t LastShownSeconds = 0;     // the number last written into the waiting text
RECT FullWindowRect;               // the window as created, before it was shrunk
bool Closing = false;              // Yes was taken: waiting or hand-quit

using ThreadWalkFunction = BOOL(WINAPI*)(HANDLE snapshot, THREADENTRY32* entry);

void ResizeWindow(HWND dialog, int height) {
  SetWindowPos(dialog, nullptr, 0, 0, FullWindowRect.right - FullWindowRect.left, height,
               SWP_NOMOVE | SWP_NOZORDER);
}

void EndClosing(HWND dialog, int result) {
  KillTimer(dialog, CLOSE_TICK_TIMER);
  EndDialog(dialog, result);
}

// The status line: in the hand-quit phase the outcome, once, at its first tick; while
// waiting the seconds left, rounded up, rewritten only when they change.
void ShowCloseStatus(HWND status) {
  if (Phase == PHASE_HAND_QUIT) {
    if (Countdown == CLOSE_PHASE_MS) {
      SetWindowTextA(status, InstanceScan.instance.otherSession ? OTHER_SESSION_TEXT : NOT_CLOSED_TEXT);
    }
    return;
  }
  uint32_t seconds = (uint32_t(Countdown) + 999) / 1000;
  if (seconds == LastShownSeconds) return;
  LastShownSeconds = seconds;
  char text[64];
  wsprintfA(text, "%s  %u", "Waiting", seconds);
  SetWindowTextA(status, text);
}

// The window grows back to its full size and shows the error icon and how to quit by hand.
void BeginHandQuit(HWND dialog) {
  Phase = PHASE_HAND_QUIT;
  Countdown = CLOSE_PHASE_MS;
  ResizeWindow(dialog, FullWindowRect.bottom - FullWindowRect.top);
  HICON errorIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32513));  // IDI_HAND
  SendDlgItemMessageA(dialog, ID_CLOSE_ICON, STM_SETICON, WPARAM(errorIcon), 0);
  SetDlgItemTextA(dialog, ID_CLOSE_INSTRUCTION, QUIT_BY_HAND_TEXT);
}

void Tick(HWND dialog) {
  if (!InstanceStillRunning()) {
    Phase = PHASE_WAITING;
    EndClosing(dialog, CLOSE_ENDED);
    return;
  }
  if (Countdown <= 0) {
    if (Phase == PHASE_HAND_QUIT) {
      EndClosing(dialog, CLOSE_GAVE_UP);
      return;
    }
    BeginHandQuit(dialog);
  }
  ShowCloseStatus(GetDlgItem(dialog, ID_CLOSE_STATUS));
  Countdown -= CLOSE_TICK_MS;
}

void Initialise(HWND dialog) {
  Phase = PHASE_STOPPED;
  Countdown = 0;
  LastShownSeconds = 0;
  Closing = false;
  SetWindowTextA(dialog, CLOSING_TITLE);
  // Shrunk by three dialog base units of height, which hides the instruction line.
  GetWindowRect(dialog, &FullWindowRect);
  int baseHeight = HIWORD(GetDialogBaseUnits());
  ResizeWindow(dialog, FullWindowRect.bottom - FullWindowRect.top - 3 * baseHeight);
  // The user already agreed for an earlier instance of this scan.
  if (InstanceScan.closeAll) PostMessageA(dialog, WM_COMMAND, ID_CLOSE_YES, 0);
}

// Yes, Enter, or the command posted for the close-all flag: ask the instance to end.
void StartClosing(HWND dialog) {
  // Once closing, Yes is disabled; a further Enter must not start the phases again.
  if (Closing) return;
  Closing = true;
  InstanceScan.closeAll = true;
  Phase = PHASE_WAITING;
  Countdown = CLOSE_PHASE_MS;
  LastShownSeconds = 0;
  EnableWindow(GetDlgItem(dialog, ID_CLOSE_QUESTION), FALSE);
  EnableWindow(GetDlgItem(dialog, ID_CLOSE_YES), FALSE);
  SendMessageA(dialog, WM_NEXTDLGCTL, 0, 0);  // the focus to Stop
  if (PostQuitToInstance() == 0) Countdown = 0;  // nobody took it: straight to the hand-quit phase
  SetTimer(dialog, CLOSE_TICK_TIMER, CLOSE_TICK_MS, nullptr);
  Tick(dialog);
}

}  // namespace

INT_PTR CALLBACK ClosePublicationDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == ID_CLOSE_STOP) {
        Phase = PHASE_STOPPED;
        EndClosing(dialog, CLOSE_STOPPED);
      } else {
        StartClosing(dialog);
      }
      return TRUE;
    case WM_TIMER:
      if (wParam == CLOSE_TICK_TIMER && Closing) Tick(dialog);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dialog, CLOSE_TICK_TIMER);
      return FALSE;
  }
  return FALSE;
}

int RunClosingDialog(HWND owner) {
  return int(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(CLOSING_DIALOG_TEMPLATE), owner,
                             ClosePublicationDialog, 0));
}

uint32_t PostQuitToInstance() {
  if (InstanceScan.snapshot == INVALID_HANDLE_VALUE) return 0;
  ThreadWalkFunction first = ScanFunction<ThreadWalkFunction>("Thread32First");
  ThreadWalkFunction next = ScanFunction<ThreadWalkFunction>("Thread32Next");
  if (first == nullptr || next == nullptr) return 0;
  uint32_t posted = 0;
  THREADENTRY32 thread = {};
  thread.dwSize = sizeof thread;
  for (BOOL more = first(InstanceScan.snapshot, &thread); more; more = next(InstanceScan.snapshot, &thread)) {
    if (thread.th32OwnerProcessID != InstanceScan.instance.processId) continue;
    if (PostThreadMessageA(thread.th32ThreadID, WM_QUIT, QUIT_CODE, 0)) ++posted;
  }
  return posted;
}

bool InstanceStillRunning() {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, InstanceScan.instance.processId);
  if (process == nullptr) return false;
  DWORD code = 0;
  bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}
