/*
 * Runs the scope question and the elevated relaunch behind it. Start-up calls AskInstallationScope
 * and, on Yes, RelaunchElevated; the main dialog goes through AdminCommand, which reaches the same
 * RelaunchElevated but must own Process.StartupMutex first where one exists. Either way the
 * child's handle ends up in Process.PeerProcess, which start-up hands to ServeLink and then
 * closes.
 */
#include "startup/scope.h"

#include "base/text_util.h"
#include "base/process_values.h"

namespace {
constexpr DWORD SHELL_EXECUTE_INFO_SIZE = 60;  // cbSize of the 32-bit structure
}

INT_PTR CALLBACK ScopeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowTextA(dialog, Process.WindowTitle);
      SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(Process.BigProgramIcon));
      SendMessageA(dialog, WM_SETICON, ICON_SMALL, LPARAM(Process.SmallProgramIcon));
      HWND allUsers = GetDlgItem(dialog, ID_ALL_USERS);
      SendMessageA(allUsers, BCM_SETSHIELD_MESSAGE, 0, TRUE);
      SetFocus(allUsers);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR AskInstallationScope() {
  return DialogBoxParamA(Process.ModuleHandle, MAKEINTRESOURCEA(SCOPE_DIALOG_TEMPLATE), nullptr, ScopeDialog, 0);
}

HANDLE RelaunchElevated(const ShellCalls& calls) {
  char file[PATH_CAPACITY];
  // Mapped drive letters belong to a logon session, so the elevated process may not see the
  // user's.
  UniversalForm(Process.OwnPath, file, calls);
  SHELLEXECUTEINFOA info;
  FillBytes(sizeof info, &info, 0);
  info.cbSize = SHELL_EXECUTE_INFO_SIZE;
  // Without this flag hProcess stays null, and AdminCommand would take a successful start for a
  // refusal.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "runas";
  info.lpFile = file;
  info.nShow = SW_SHOWNORMAL;
  if (!calls.shellExecuteEx(&info)) return nullptr;
  return info.hProcess;
}

AdminOutcome AdminCommand(HWND dialog, void (*closeDialog)(), const ShellCalls& calls, BOOL(WINAPI* beep)(UINT)) {
  if (Process.StartupMutex != nullptr && WaitForSingleObject(Process.StartupMutex, 0) == WAIT_TIMEOUT) {
    beep(MB_ICONEXCLAMATION);
    return ADMIN_BUSY;
  }
  EnableWindow(dialog, FALSE);
  Process.PeerProcess = RelaunchElevated(calls);
  AdminOutcome outcome = ADMIN_STARTED;
  if (Process.PeerProcess != nullptr) {
    // The mutex stays owned here; ServeOrShowConflict releases it just before serving the child.
    closeDialog();
  } else {
    outcome = ADMIN_FAILED;
    beep(MB_ICONEXCLAMATION);
    ReleaseStartupMutex();
  }
  EnableWindow(dialog, TRUE);
  return outcome;
}
