// The closing dialog (template 109): asks whether a running instance of the publication
// may be closed, posts a quit message to each of its threads, and watches its exit code
// with a visible countdown; an instance still running after ten seconds is left to the
// user to quit by hand for another ten.
//
//   asking --Yes/Enter, or the close-all flag--> waiting --10 s--> hand-quit --10 s--> 1
//     |                                           |                 |
//     +--Stop/Escape: 0        instance gone: 2 --+-----------------+
//
// The dialog runs in a nested modal loop inside the scan (inuse/running_instances.h) and
// works on the scan it is given: its instance record and its snapshot of threads. It only posts to the
// instance's threads and polls its exit code: it never waits on it or ends it.
#pragma once
#include <windows.h>
#include <cstdint>

#include "inuse/instance_scan.h"

constexpr int CLOSING_DIALOG_TEMPLATE = 109;

// Controls of dialog 109.
constexpr int ID_CLOSE_ICON = 1016;         // warning icon; the error icon in the hand-quit phase
constexpr int ID_CLOSE_QUESTION = 1029;     // "Do you want the publication closed?"
constexpr int ID_CLOSE_YES = 6;             // default button
constexpr int ID_CLOSE_STATUS = 1030;       // countdown and outcome
constexpr int ID_CLOSE_STOP = 2;            // also Escape and the close box
constexpr int ID_CLOSE_INSTRUCTION = 1031;  // below the part shown at first

constexpr UINT_PTR CLOSE_TICK_TIMER = 5;
constexpr UINT CLOSE_TICK_MS = 250;
constexpr int32_t CLOSE_PHASE_MS = 10000;  // each of the waiting and the hand-quit phase

// Results of the dialog.
constexpr int CLOSE_STOPPED = 0;  // the user chose Stop
constexpr int CLOSE_GAVE_UP = 1;  // still running at the end of the hand-quit phase
constexpr int CLOSE_ENDED = 2;    // the instance has ended (or can no longer be queried)

extern const char CLOSING_TITLE[];
// How to quit the publication by hand; shown by this dialog and the files-in-use notice.
extern const char QUIT_BY_HAND_TEXT[];
extern const char NOT_CLOSED_TEXT[];
extern const char OTHER_SESSION_TEXT[];

// The dialog procedure of template 109.
INT_PTR CALLBACK ClosePublicationDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Runs dialog 109 modally, owned by `owner`, for the scan's instance (the scan's
// closeAll is set when the user agrees); its result.
int RunClosingDialog(HWND owner, InstanceScanState* scan);

// Posts WM_QUIT (wParam 2) to every thread of the scan's instance in its snapshot; the
// number of threads that took it (0 when the thread walk is not available).
uint32_t PostQuitToInstance(const InstanceScanState& scan);
// True only when the scan's instance's process can be queried and its exit code is
// STILL_ACTIVE.
bool InstanceStillRunning(const InstanceScanState& scan);
