// The input fields' edit procedure; see ui/field_edit.h.
#include "ui/field_edit.h"

#include <cstdint>

#include "ui/dialog_facts.h"
#include "ui/drag_drop.h"

namespace {

// Each subclassed edit window keeps the procedure it had before (SubclassFieldEdit) in
// its GWLP_USERDATA, which the edit class leaves to the program.
WNDPROC PreviousProcOf(HWND window) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CallPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = PreviousProcOf(window);
  if (previous == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return CallWindowProcA(previous, window, message, wParam, lParam);
}

// Down in the Start Menu field opens its list when it is closed.
bool OpenGroupList(HWND window) {
  HWND parent = GetParent(window);
  if (parent == nullptr || GetDlgCtrlID(parent) != ID_GROUP_FIELD) return false;
  if (SendMessageA(parent, CB_GETDROPPEDSTATE, 0, 0) != 0) return false;
  SendMessageA(parent, CB_SHOWDROPDOWN, TRUE, 0);
  return true;
}

// A left click without Shift: an ordinary click, or a drag of the selection when it
// fell inside the selection that was there before.
void FieldClicked(HWND window, WPARAM wParam, LPARAM lParam) {
  DWORD before = DWORD(CallPrevious(window, EM_GETSEL, 0, 0));
  CallPrevious(window, WM_LBUTTONDOWN, wParam, lParam);
  DWORD after = DWORD(CallPrevious(window, EM_GETSEL, 0, 0));
  uint16_t caret = HIWORD(after);
  if (caret < LOWORD(before) || caret >= HIWORD(before)) return;
  CallPrevious(window, EM_SETSEL, LOWORD(before), HIWORD(before));
  CallPrevious(window, WM_LBUTTONUP, wParam, lParam);  // the edit releases the mouse
  if (BeginTextDrag(window, before) == 0) CallPrevious(window, EM_SETSEL, LOWORD(after), HIWORD(after));
}

}  // namespace

void SubclassFieldEdit(HWND edit) {
  if (edit == nullptr) return;
  WNDPROC previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_WNDPROC));
  if (previous == FieldEditProc) return;  // subclassed already
  // Kept before the procedure changes: the first message may come at once.
  SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(previous));
  SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FieldEditProc));
}

LRESULT CALLBACK FieldEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_DOWN && OpenGroupList(window)) return 0;
  if (message == WM_LBUTTONDOWN && (wParam & MK_SHIFT) == 0) {
    FieldClicked(window, wParam, lParam);
    return 0;
  }
  return CallPrevious(window, message, wParam, lParam);
}
