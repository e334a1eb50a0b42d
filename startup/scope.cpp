#include "startup/scope.h"

#include "base/text_util.h"
#include "base/process_values.h"
#include "startup/process_state.h"

namespace {
constexpr DWORD SHELL_EXECUTE_INFO_SIZE = 60;  // cbSize of the 32-bit structure

// The rectangle of `child` in the client coordinates of `dialog`.
RECT ChildRect(HWND dialog, HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The height `text` takes in `control` at its client width, wrapped as a static text
// control wraps it; 0 when it cannot be measured.
int WrappedTextHeight(HWND control, const char* text, LONG style) {
  RECT client = {};
  if (!GetClientRect(control, &client)) return 0;
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT measured = {0, 0, client.right, 0};
  UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
  int height = DrawTextA(dc, text, -1, &measured, format) != 0 ? measured.bottom - measured.top : 0;
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return height;
}

// Moves every child of `dialog` whose top is at `from` or below down by `by` pixels,
// and makes the dialog as much taller.
void MoveDownFrom(HWND dialog, LONG from, int by) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect = ChildRect(dialog, child);
    if (rect.top >= from) SetWindowPos(child, nullptr, rect.left, rect.top + by, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  }
  RECT window = {};
  GetWindowRect(dialog, &window);
  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + by,
               SWP_NOZORDER | SWP_NOMOVE);
}

}  // namespace

void FitDialogTexts(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char kind[8];
    if (GetClassNameA(child, kind, sizeof kind) == 0 || lstrcmpiA(kind, "Static") != 0) continue;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) != SS_LEFT) continue;
    char text[512];
    if (GetWindowTextA(child, text, sizeof text) == 0) continue;
    RECT rect = ChildRect(dialog, child);
    int extra = WrappedTextHeight(child, text, style) - (rect.bottom - rect.top);
    if (extra <= 0) continue;
    SetWindowPos(child, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top + extra,
                 SWP_NOZORDER | SWP_NOMOVE);
    MoveDownFrom(dialog, rect.bottom, extra);
  }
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
      FitDialogTexts(dialog);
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
  ProcessState.PeerProcess = RelaunchElevated(calls);
  AdminOutcome outcome = ADMIN_STARTED;
  if (Process.PeerProcess != nullptr) {
    closeDialog();
  } else {
    outcome = ADMIN_FAILED;
    beep(MB_ICONEXCLAMATION);
    ReleaseStartupMutex();
  }
  EnableWindow(dialog, TRUE);
  return outcome;
}
