// What the hold hook (tests/hooks/hold_hook.cpp, brought into the setup by the hooks
// a driver sets on the setup's dialog thread, tests/e2e/driver_hold.h) and the driver
// share. The driver asks the hook to hold the setup at a point; the hook makes the
// dialog's thread wait there until the driver lets it go, and the driver meanwhile
// looks at the machine or ends the setup. A point begins when `control` of `dialog` is
// given `text` (exactly, or at its start when `prefix`); the thread is held
//
//   HOLD_NEXT_MESSAGE   at the first message it takes from its queue after that, while
//                       the control still shows the text: between two steps, or in a
//                       pump that lets messages through;
//   HOLD_TEXT_SET       in the code that set the text, as soon as it is set;
//   HOLD_AFTER_WAIT     at the first message it takes at least `waitMs` after the text
//                       came, whatever the control shows by then.
//
// When the text comes, the hook posts a WM_NULL to the dialog (and for HOLD_AFTER_WAIT
// keeps a timer), so that the setup's next look at its queue finds a message: a step
// that meets it ends after its current chunk, as it would for any input waiting.
//
// The request lives in a file mapping named HOLD_MAPPING_PREFIX and the setup's process
// id; HOLD_HELD_EVENT_PREFIX and HOLD_RELEASE_EVENT_PREFIX name the two events the same
// way. The driver writes a request while none is armed or while the setup is held,
// `armed` last.
#pragma once
#include <windows.h>

namespace hold_point {

constexpr char HOLD_MAPPING_PREFIX[] = "QaHoldPoint.map.";
constexpr char HOLD_HELD_EVENT_PREFIX[] = "QaHoldPoint.held.";
constexpr char HOLD_RELEASE_EVENT_PREFIX[] = "QaHoldPoint.release.";
// The hook procedures: WH_CALLWNDPROCRET (a control's text set) and WH_GETMESSAGE (a
// message taken), exported by these names.
constexpr char HOLD_AFTER_SEND_PROCEDURE[] = "HoldHookAfterSend";
constexpr char HOLD_GET_MESSAGE_PROCEDURE[] = "HoldHookGetMessage";
constexpr int HOLD_TEXT_SIZE = 300;

enum HoldWhen { HOLD_NEXT_MESSAGE = 0, HOLD_TEXT_SET = 1, HOLD_AFTER_WAIT = 2 };

struct HoldRequest {
  volatile LONG armed;  // 1: a point is asked for; the hook sets 0 when it holds
  LONG serial;          // a new number for each request
  HWND dialog;
  LONG control;
  LONG prefix;
  LONG when;            // HoldWhen
  DWORD waitMs;
  char text[HOLD_TEXT_SIZE];
  // Written by the hook when it holds: the control's text then.
  char seen[HOLD_TEXT_SIZE];
};

}  // namespace hold_point
