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

// The values of ClosingState::phase.
enum ClosingPhase : int {
  PHASE_STOPPED = 0,    // the user chose Stop
  PHASE_HAND_QUIT = 1,  // asking the user to quit the instance by hand
  PHASE_WAITING = 2,    // waiting for the instance to end (also once it has ended)
};

// The state of one closing dialog, RunClosingDialog's own value: the dialog is given it
// as its creation parameter and keeps it in DWLP_USER.
struct ClosingState {
  InstanceScanState* scan;   // the scan whose instance the dialog offers to close
  int phase;
  int32_t countdown;         // ms left in the current phase, falls by CLOSE_TICK_MS per tick
  uint32_t lastShownSeconds; // the number last written into the waiting text
  RECT fullWindowRect;       // the window as created, before it was shrunk
  bool closing;              // Yes was taken: waiting or hand-quit
};

ClosingState* StateOf(HWND dialog) { return reinterpret_cast<ClosingState*>(GetWindowLongPtrA(dialog, DWLP_USER)); }

using ThreadWalkFunction = BOOL(WINAPI*)(HANDLE snapshot, THREADENTRY32* entry);

void ResizeWindow(HWND dialog, const ClosingState& state, int height) {
  SetWindowPos(dialog, nullptr, 0, 0, state.fullWindowRect.right - state.fullWindowRect.left, height,
               SWP_NOMOVE | SWP_NOZORDER);
}

void EndClosing(HWND dialog, int result) {
  KillTimer(dialog, CLOSE_TICK_TIMER);
  EndDialog(dialog, result);
}

// The status line: in the hand-quit phase the outcome, once, at its first tick; while
// waiting the seconds left, rounded up, rewritten only when they change.
void ShowCloseStatus(HWND status, ClosingState& state) {
  if (state.phase == PHASE_HAND_QUIT) {
    if (state.countdown == CLOSE_PHASE_MS) {
      SetWindowTextA(status, state.scan->instance.otherSession ? OTHER_SESSION_TEXT : NOT_CLOSED_TEXT);
    }
    return;
  }
  uint32_t seconds = (uint32_t(state.countdown) + 999) / 1000;
  if (seconds == state.lastShownSeconds) return;
  state.lastShownSeconds = seconds;
  char text[64];
  wsprintfA(text, "%s  %u", "Waiting", seconds);
  SetWindowTextA(status, text);
}

// The window grows back to its full size and shows the error icon and how to quit by hand.
void BeginHandQuit(HWND dialog, ClosingState& state) {
  state.phase = PHASE_HAND_QUIT;
  state.countdown = CLOSE_PHASE_MS;
  ResizeWindow(dialog, state, state.fullWindowRect.bottom - state.fullWindowRect.top);
  HICON errorIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32513));  // IDI_HAND
  SendDlgItemMessageA(dialog, ID_CLOSE_ICON, STM_SETICON, WPARAM(errorIcon), 0);
  SetDlgItemTextA(dialog, ID_CLOSE_INSTRUCTION, QUIT_BY_HAND_TEXT);
}

void Tick(HWND dialog, ClosingState& state) {
  if (!InstanceStillRunning(*state.scan)) {
    state.phase = PHASE_WAITING;
    EndClosing(dialog, CLOSE_ENDED);
    return;
  }
  if (state.countdown <= 0) {
    if (state.phase == PHASE_HAND_QUIT) {
      EndClosing(dialog, CLOSE_GAVE_UP);
      return;
    }
    BeginHandQuit(dialog, state);
  }
  ShowCloseStatus(GetDlgItem(dialog, ID_CLOSE_STATUS), state);
  state.countdown -= CLOSE_TICK_MS;
}

void Initialise(HWND dialog, ClosingState& state) {
  state.phase = PHASE_STOPPED;
  state.countdown = 0;
  state.lastShownSeconds = 0;
  state.closing = false;
  SetWindowTextA(dialog, CLOSING_TITLE);
  // Shrunk by three dialog base units of height, which hides the instruction line.
  GetWindowRect(dialog, &state.fullWindowRect);
  int baseHeight = HIWORD(GetDialogBaseUnits());
  ResizeWindow(dialog, state, state.fullWindowRect.bottom - state.fullWindowRect.top - 3 * baseHeight);
  // The user already agreed for an earlier instance of this scan.
  if (state.scan->closeAll) PostMessageA(dialog, WM_COMMAND, ID_CLOSE_YES, 0);
}

// Yes, Enter, or the command posted for the close-all flag: ask the instance to end.
void StartClosing(HWND dialog, ClosingState& state) {
  // Once closing, Yes is disabled; a further Enter must not start the phases again.
  if (state.closing) return;
  state.closing = true;
  state.scan->closeAll = true;
  state.phase = PHASE_WAITING;
  state.countdown = CLOSE_PHASE_MS;
  state.lastShownSeconds = 0;
  EnableWindow(GetDlgItem(dialog, ID_CLOSE_QUESTION), FALSE);
  EnableWindow(GetDlgItem(dialog, ID_CLOSE_YES), FALSE);
  SendMessageA(dialog, WM_NEXTDLGCTL, 0, 0);  // the focus to Stop
  if (PostQuitToInstance(*state.scan) == 0) state.countdown = 0;  // nobody took it: straight to the hand-quit phase
  SetTimer(dialog, CLOSE_TICK_TIMER, CLOSE_TICK_MS, nullptr);
  Tick(dialog, state);
}

}  // namespace

INT_PTR CALLBACK ClosePublicationDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    Initialise(dialog, *reinterpret_cast<ClosingState*>(lParam));
    return TRUE;
  }
  ClosingState* state = StateOf(dialog);
  switch (message) {
    case WM_COMMAND:
      if (state == nullptr) return FALSE;
      if (LOWORD(wParam) == ID_CLOSE_STOP) {
        state->phase = PHASE_STOPPED;
        EndClosing(dialog, CLOSE_STOPPED);
      } else {
        StartClosing(dialog, *state);
      }
      return TRUE;
    case WM_TIMER:
      if (state != nullptr && wParam == CLOSE_TICK_TIMER && state->closing) Tick(dialog, *state);
      return TRUE;
    case WM_DESTROY:
      KillTimer(dialog, CLOSE_TICK_TIMER);
      return FALSE;
  }
  return FALSE;
}

int RunClosingDialog(HWND owner, InstanceScanState* scan) {
  ClosingState state = {};
  state.scan = scan;
  return int(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(CLOSING_DIALOG_TEMPLATE), owner,
                             ClosePublicationDialog, LPARAM(&state)));
}

uint32_t PostQuitToInstance(const InstanceScanState& scan) {
  if (scan.snapshot == INVALID_HANDLE_VALUE) return 0;
  ThreadWalkFunction first = ScanFunction<ThreadWalkFunction>(scan, "Thread32First");
  ThreadWalkFunction next = ScanFunction<ThreadWalkFunction>(scan, "Thread32Next");
  if (first == nullptr || next == nullptr) return 0;
  uint32_t posted = 0;
  THREADENTRY32 thread = {};
  thread.dwSize = sizeof thread;
  for (BOOL more = first(scan.snapshot, &thread); more; more = next(scan.snapshot, &thread)) {
    if (thread.th32OwnerProcessID != scan.instance.processId) continue;
    if (PostThreadMessageA(thread.th32ThreadID, WM_QUIT, QUIT_CODE, 0)) ++posted;
  }
  return posted;
}

bool InstanceStillRunning(const InstanceScanState& scan) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, scan.instance.processId);
  if (process == nullptr) return false;
  DWORD code = 0;
  bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}
