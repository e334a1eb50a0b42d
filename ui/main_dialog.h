// The main dialog (template 102): its state flags, its input fields, and the message
// pump that long operations run on the dialog's thread.
#pragma once
#include <windows.h>
#include <cstdint>

#include "install/install_state.h"
#include "install/sequence_view.h"

// Control ids of dialog 102. A field's label has the field's id + 5.
constexpr int ID_INSTALL = 1;         // Install / Reinstall (also each posted install step)
constexpr int ID_EXIT = 2;            // Exit / Stop / Open
constexpr int ID_GROUP_FIELD = 999;   // Start Menu group combo box
constexpr int ID_FOLDER_FIELD = 1000; // installation folder edit
constexpr int ID_GROUP_LABEL = 1004;
constexpr int ID_FOLDER_LABEL = 1005;
constexpr int ID_BROWSE = 1007;
constexpr int ID_RESET = 1008;
constexpr int ID_UNINSTALL = 1013;
constexpr int ID_STATUS = 1014;       // installation status line
constexpr int ID_PROGRAM_ICON = 1016;
constexpr int ID_OPTIONS_FRAME = 1019;
constexpr int ID_PROGRESS = 1020;     // owner-drawn progress bar
constexpr int ID_HINT = 1021;         // hint line and status texts
constexpr int ID_NOTICE = 1022;       // publisher's notice line
constexpr int ID_BANNER = 1023;       // owner-drawn banner
constexpr int ID_ADMIN = 1027;        // relaunch with administrator rights (hidden)
constexpr int ID_OPTIONS = 1032;      // shows or hides the options panel
constexpr int MAIN_DIALOG_TEMPLATE = 102;

// Timers of the main dialog.
constexpr UINT_PTR HOVER_FRAME_TIMER = 3;  // hover frame, 400 or 4000 ms
constexpr UINT_PTR LINK_POLL_TIMER = 4;    // link to the helper, 4097 ms
constexpr UINT_PTR PRIOR_CHECK_TIMER = 6;  // prior-installation check, 2000 ms one shot
constexpr UINT PRIOR_CHECK_DELAY_MS = 2000;
constexpr UINT LINK_POLL_PERIOD_MS = 4097;
// Posted by the dialog to itself after painting: redraw the hover frame.
constexpr UINT WM_REDRAW_FRAME = WM_USER + 257;

// The dialog's window handle while it exists, else null.
extern HWND MainDialog;

// One row per input field, looked up by the field's control id.
enum EditFieldFlags : uint16_t {
  FIELD_EDIT = 0,   // a plain edit control
  FIELD_COMBO = 1,  // a combo box: CB_LIMITTEXT, and its edit part is subclassed
};
struct EditFieldSpec {
  int id;                                  // control id of the field
  uint16_t limit;                          // characters; the buffer holds limit + 1 bytes
  uint16_t flags;                          // EditFieldFlags
  char* buffer;                            // GroupText or FolderText
  void (*validator)(WPARAM, LPARAM);       // called after each notification of the field
  const char* hint;                        // the field's hint line text
};
constexpr int EDIT_FIELD_COUNT = 2;
// Not const: start-up stores the folder row's limit (FolderCapacity - 1).
extern EditFieldSpec EditFieldTable[EDIT_FIELD_COUNT];
// The row of a field id, or null.
EditFieldSpec* FindEditField(int id);

// The dialog procedure of template 102.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dispatches every queued message of the thread until the queue is empty. WM_QUIT is
// posted again and ends the pump; WM_CLOSE is posted again to its window and ends the
// pump, so that a close request is handled after the operation in progress.
void PumpMessages();
// The retries' wait while the dialog exists (SharingRetryWait): returns once the
// milliseconds have passed, and meanwhile lets every message through with PumpMessages.
// While it runs, button 2 and close requests are deferred and no command starts
// (OperationInProgress). Inside another wait, or while a modal window of the dialog is
// up (the dialog disabled), it sleeps.
void WINAPI WaitLettingMessagesThrough(DWORD milliseconds);
// True while an operation runs and lets messages through: StartInstall or an install
// step, the uninstall, a journal pass, or a retry's wait. Commands that start
// something, change the folder or leave are not taken then (button 2 and a close
// request wait for it to return).
bool OperationInProgress();
// The view's leaveRequested: Exit clicked or a close request made during the operation
// in progress, deferred until it returns.
bool LeaveRequested();
// The view through which the engine's sequences show themselves in the main dialog:
// the hint line, message boxes owned by the dialog, PumpMessages, the posted Install
// command, the progress bar, the button states, the folder field and the agreement.
// The dialog puts it into SequenceWindow when it initialises.
SequenceView MainDialogView();
// The text of the message shown when the publication cannot be started.
extern const char LAUNCH_MESSAGE[];
// Button 2: Stop while installing, Open after a completed installation, else Exit. A
// click that is no Stop while an operation runs waits until it has returned; so does a
// Stop clicked during a retry's wait, in the middle of a step.
void ExitOpenStopCommand();
// Carries out, once no operation runs, a button 2 click that ExitOpenStopCommand
// deferred and a close request that the dialog deferred; called after every command
// and prior-installation check.
void RunDeferredExitCommand();
// The one way out of the main dialog: when an installation began and did not
// complete, stops a running step sequence and restores the prior state
// (RestoreUnfinishedInstallation); then ends the dialog with 0.
void CloseMainDialog();
// Puts the dialog into the installed state: flags set, full progress, button 2 "&Open".
void RecogniseInstallation();
// Handler of PRIOR_CHECK_TIMER: offers to recognise a typed folder that holds the
// installation marker.
void CheckPriorInstallation();
