// The installation scope: a user without administrator rights installs for this user
// only, or relaunches the program elevated to install for all users. Start-up offers
// the choice in dialog 108 before the main dialog; the main dialog's Admin button
// offers the same relaunch later. The relaunched process's handle becomes Process.PeerProcess,
// so that this instance can serve the elevated one as its helper.
#pragma once
#include <windows.h>

#include "startup/shell_open.h"

constexpr int SCOPE_DIALOG_TEMPLATE = 108;
constexpr int ID_ALL_USERS = IDYES;   // 6, the default button, with the shield
constexpr int ID_THIS_USER = IDNO;    // 7
constexpr UINT BCM_SETSHIELD_MESSAGE = 0x160C;  // BCM_SETSHIELD (common controls 6)

// The dialog procedure of dialog 108: caption Process.WindowTitle, the program icons, the
// shield on All Users, which has the focus. Ends with the id of the command: 6 (All
// Users), 7 (This User) or 2 (the close box or Esc).
INT_PTR CALLBACK ScopeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Gives each text of `dialog` (its static controls other than icons, in template order)
// the height that its text takes in its font at its width where the template gives
// less, and moves every control below it down by as much, growing the dialog: a system
// font wider than the template's wraps a line more without the texts running into each
// other or the buttons. Dialog 108's WM_INITDIALOG calls it.
void FitDialogTexts(HWND dialog);
// Runs dialog 108 modally without owner; its result.
INT_PTR AskInstallationScope();

// Starts the own file with the shell's "runas" verb, by its universal (UNC) name when it
// lies on a redirected drive. The new process's handle (the caller closes it), or null
// when the start failed or the user refused the elevation.
HANDLE RelaunchElevated(const ShellCalls& calls = SystemShell);

// What the Admin command did.
enum AdminOutcome {
  ADMIN_INVALID = 0,
  ADMIN_BUSY = 1,     // another instance holds Process.StartupMutex: only the beep
  ADMIN_STARTED = 2,  // the elevated child runs (Process.PeerProcess); the dialog was closed
  ADMIN_FAILED = 3,   // refused or failed: the beep, Process.StartupMutex released again
};
// The Admin command of the main dialog: takes Process.StartupMutex without waiting (beeps and
// stops when another instance has it), disables `dialog`, relaunches elevated; on
// success keeps the child in Process.PeerProcess and calls `closeDialog` with the mutex still
// owned (start-up then serves the child); otherwise beeps and releases the mutex. The
// dialog is enabled again in the end.
AdminOutcome AdminCommand(HWND dialog, void (*closeDialog)(), const ShellCalls& calls = SystemShell,
                          BOOL(WINAPI* beep)(UINT) = MessageBeep);
