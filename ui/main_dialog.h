// The main dialog (template 102): its procedure, the commands it carries out, and the
// message pump that long operations run on the dialog's thread. The facts the other
// parts of the dialog share (control ids, timers, the window handle, the field table)
// are in ui/dialog_facts.h and ui/edit_fields.h.
#pragma once
#include <windows.h>
#include <cstdint>

#include "install/install_state.h"
#include "install/sequence_view.h"
#include "ui/dialog_facts.h"
#include "ui/edit_fields.h"

// The dialog procedure of template 102.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dispatches every queued message of the thread until the queue is empty. WM_QUIT is
// posted again and ends the pump; WM_CLOSE is posted again to its window and ends the
// pump, so that a close request is handled after the operation in progress.
void PumpMessages();
// The retries' wait while the dialog exists (SetSharingRetryWait): returns once the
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
// What a command of the dialog does while an operation runs (OperationInProgress): the
// one rule for every control id, applied before any command is carried out. Input
// fields and the hint line are not commands and are always taken.
//   TAKEN          Options; button 2 as Stop while installing, outside a retry's wait
//   STOP_DEFERRED  button 2 as Stop inside a retry's wait: taken once the step returned
//   EXIT_DEFERRED  button 2 as Exit, or as the Open of the installation completing in
//                  this run (its last step's pass): carried out once the operation returned
//   IGNORED        button 2 as the Open of an installation made before the operation
//                  began; Install (clicks and posted steps), Browse, Reset, Uninstall,
//                  Admin and every other id
enum class WhileBusy : uint8_t { TAKEN, IGNORED, EXIT_DEFERRED, STOP_DEFERRED };
WhileBusy RuleWhileBusy(int id);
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
// Button 2 outside an operation (RuleWhileBusy decides inside one): Stop while
// installing, Open after a completed installation, else Exit.
void ExitOpenStopCommand();
// Carries out, once no operation runs, a button 2 click that ExitOpenStopCommand
// deferred and a close request that the dialog deferred; called after every command
// and prior-installation check.
void RunDeferredExitCommand();
// The one way out of the main dialog: when an installation began and did not
// complete, stops a running step sequence and restores the prior state
// (RestoreUnfinishedInstallation); then ends the dialog with 0.
void CloseMainDialog();
// Once after the main dialog has ended: deletes its fonts, revokes drag and drop and
// frees the dialog colours.
void ReleaseMainDialogResources();
// Puts the dialog into the installed state: flags set, full progress, button 2 "&Open".
void RecogniseInstallation();
// Puts the dialog into the partially installed state, for an installation cut off
// before it wrote its marker: flags as a failure within a run leaves them, an empty
// progress bar, button 2 "E&xit".
void RecogniseCutOffInstallation();
// Handler of PRIOR_CHECK_TIMER: offers to recognise a typed folder that holds the
// installation marker (installed) or only its journal objects (partially installed).
void CheckPriorInstallation();
