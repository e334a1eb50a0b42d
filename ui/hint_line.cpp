#include "ui/hint_line.h"

#include <cstdint>

#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "base/process_values.h"
#include "ui/banner.h"
#include "ui/layout.h"
#include "ui/dialog_facts.h"
#include "ui/edit_fields.h"

namespace {

// The main dialog's hover frame: where it is drawn now and what it framed before. One
// per process, as the dialog is; written only by the functions of this file.
struct HoverFrame {
  HWND framed;       // carries the frame now, or null; a combo box's edit part
  HWND lastFramed;   // framed most recently; kept after the frame has gone
  HWND focusFramed;  // framed last because it took the focus; null after deactivation
  RECT controlRect;  // outermost ring around the control, dialog client coordinates
  RECT hintRect;     // outermost ring around the hint line
};
HoverFrame Frame = {};

constexpr int LABEL_ID_OFFSET = 5;  // a field's label has the field's id + 5
constexpr int FRAME_RINGS = 3;      // one-pixel rings at 96 DPI, each one pixel further out
constexpr LONG GROUP_BOX_STYLE = BS_GROUPBOX;  // the low 16 bits of a group box's style

// When a row of the hint table applies.
enum HintCondition : uint8_t {
  HINT_INVALID = 0,
  HINT_ALWAYS = 1,             // no condition
  HINT_NOT_INSTALLED = 2,      // PublicationInstalled clear (Install reads "&Install")
  HINT_INSTALLED = 3,          // PublicationInstalled set (Install reads "Re&install")
  HINT_STEPS_RUNNING = 4,      // an install step sequence runs (button 2 reads "&Stop")
  HINT_OPEN_OFFERED = 5,       // installed and may be opened (button 2 reads "&Open")
  HINT_OPTIONS_COLLAPSED = 6,  // the options panel is collapsed
  HINT_OPTIONS_EXPANDED = 7,   // the options panel is expanded
};

// Rows: control id, condition, hint. The first row of the id whose condition holds
// gives the hint.
struct HintRow {
  int id;
  HintCondition condition;
  const char* text;
};
const HintRow HINT_TABLE[] = {
    {ID_INSTALL, HINT_NOT_INSTALLED,
     "Install will copy this publication to your system, after above information is entered"},
    {ID_INSTALL, HINT_INSTALLED,
     "Reinstall repeats the copying of this publication to your system, using above information"},
    {ID_EXIT, HINT_STEPS_RUNNING, "Stop interrupts installation"},
    {ID_EXIT, HINT_OPEN_OFFERED, "Open proceeds to use the publication"},
    {ID_EXIT, HINT_ALWAYS, "Exit leaves this installer now"},
    {ID_BROWSE, HINT_ALWAYS, "Explore and choose a destination from the existing folders"},
    {ID_RESET, HINT_ALWAYS, "Resets the Start Menu and Installation Folder settings to their default values"},
    {ID_UNINSTALL, HINT_ALWAYS, "Uninstall removes the publication from your system"},
    {ID_ADMIN, HINT_ALWAYS,
     "Recommencing as a user with Administrator group membership enabled can facilitate sharing this "
     "product among all users"},
    {ID_OPTIONS, HINT_OPTIONS_COLLAPSED, "Specify Installation Folder or Start Menu Group"},
    {ID_OPTIONS, HINT_OPTIONS_EXPANDED, "Hide Options"},
};

bool ConditionHolds(HintCondition condition, bool optionsCollapsed) {
  switch (condition) {
    case HINT_ALWAYS:
      return true;
    case HINT_NOT_INSTALLED:
      return !Flags.PublicationInstalled;
    case HINT_INSTALLED:
      return Flags.PublicationInstalled;
    case HINT_STEPS_RUNNING:
      return Flags.InstallRunning;
    case HINT_OPEN_OFFERED:
      return Flags.OpenOffered && Flags.PublicationInstalled;
    case HINT_OPTIONS_COLLAPSED:
      return optionsCollapsed;
    case HINT_OPTIONS_EXPANDED:
      return !optionsCollapsed;
    default:
      return false;
  }
}

// What ShowHint was asked for.
enum HintRequest : uint8_t {
  REQUEST_WINDOW = 1,  // frame this window, or remove the frame (null)
  REQUEST_DIALOG = 2,  // the main dialog: back to the focused control if a frame is shown
  REQUEST_TIMER = 3,   // timer 3: the focused control, or nothing if it carries the frame
};

// The window with the keyboard focus when it belongs to the main dialog, else null.
HWND DialogFocus(HWND dialog) {
  HWND focus = GetFocus();
  return focus != nullptr && IsChild(dialog, focus) ? focus : nullptr;
}

// The rectangle of `window` in the dialog's client coordinates.
RECT DialogRectOf(HWND dialog, HWND window) {
  RECT rect = {};
  if (window != nullptr && GetWindowRect(window, &rect)) {
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  }
  return rect;
}

// Erases the frame that is shown: its rings are painted over by the dialog.
void RemoveFrame(HWND dialog) {
  InvalidateRect(dialog, &Frame.controlRect, TRUE);
  InvalidateRect(dialog, &Frame.hintRect, TRUE);
  Frame.framed = nullptr;
  KillTimer(dialog, HOVER_FRAME_TIMER);
}

// Three one-pixel rings (at 96 DPI, scaled to the system's) just outside each
// rectangle; both come back enlarged to the outermost ring.
void DrawRings(HWND dialog, RECT* control, RECT* hint) {
  HDC context = GetDC(dialog);
  const int rings = ScaleForDpi(FRAME_RINGS, ScreenDpi());
  for (int ring = 0; ring < rings; ++ring) {
    InflateRect(control, 1, 1);
    if (context != nullptr) FrameRect(context, control, DialogColours.frameBrush);
  }
  for (int ring = 0; ring < rings; ++ring) {
    InflateRect(hint, 1, 1);
    if (context != nullptr) FrameRect(context, hint, DialogColours.frameBrush);
  }
  if (context != nullptr) ReleaseDC(dialog, context);
}

void ShowHintFor(HintRequest request, HWND window) {
  HWND dialog = MainDialog;
  if (dialog == nullptr) return;
  HWND focus = DialogFocus(dialog);
  HWND target = window;
  if (request == REQUEST_TIMER) target = focus == Frame.framed ? nullptr : focus;
  if (request == REQUEST_DIALOG) target = Frame.framed != nullptr ? focus : nullptr;
  if (target != nullptr) {
    HWND child = GetWindow(target, GW_CHILD);  // a combo box's edit part
    if (child != nullptr) target = child;
  }
  if (target == Frame.framed) return;
  if (Frame.framed != nullptr) RemoveFrame(dialog);
  if (target == nullptr) return;

  HWND parent = GetParent(target);
  HWND control = parent == dialog ? target : parent;
  int id = GetDlgCtrlID(control);
  RECT rect = DialogRectOf(dialog, control);
  const char* text;
  const EditFieldSpec* field = FindEditField(id);
  if (field != nullptr) {
    text = field->hint;
    RECT label = DialogRectOf(dialog, GetDlgItem(dialog, id + LABEL_ID_OFFSET));
    UnionRect(&rect, &rect, &label);
  } else {
    text = HintText(id, OptionsPanelCollapsed());
  }
  SetDlgItemTextA(dialog, ID_HINT, text);
  RECT hint = DialogRectOf(dialog, GetDlgItem(dialog, ID_HINT));
  DrawRings(dialog, &rect, &hint);

  Frame.controlRect = rect;
  Frame.hintRect = hint;
  Frame.framed = target;
  Frame.lastFramed = target;
  UINT period = target == focus ? FOCUS_FRAME_MS : HOVER_FRAME_MS;
  if (SetTimer(dialog, HOVER_FRAME_TIMER, period, nullptr) == 0) ShowHintFor(REQUEST_WINDOW, nullptr);
}

}  // namespace

const char* HintText(int id, bool optionsCollapsed) {
  for (const HintRow& row : HINT_TABLE) {
    if (row.id == id && ConditionHolds(row.condition, optionsCollapsed)) return row.text;
  }
  return "";
}

HWND ChildUnderCursor(HWND fallback) {
  POINT cursor;
  if (MainDialog == nullptr || !GetCursorPos(&cursor)) return fallback;
  for (HWND child = GetWindow(MainDialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (LOWORD(GetWindowLongA(child, GWL_STYLE)) == GROUP_BOX_STYLE) continue;
    RECT rect;
    if (GetWindowRect(child, &rect) && PtInRect(&rect, cursor)) return child;
  }
  return fallback;
}

void ShowHint(HWND target) {
  ShowHintFor(target != nullptr && target == MainDialog ? REQUEST_DIALOG : REQUEST_WINDOW, target);
}

void RestoreLastHint() {
  ShowHint(Frame.lastFramed);
  ShowHint(nullptr);
}

void ShowHintOnTimer() { ShowHintFor(REQUEST_TIMER, nullptr); }

void HintDialogPainted() {
  if (MainDialog != nullptr) PostMessageA(MainDialog, WM_REDRAW_FRAME, 0, 0);
}

void RedrawHintFrame() {
  if (Frame.framed == nullptr) return;
  HWND framed = Frame.framed;
  Frame.framed = nullptr;
  ShowHint(framed);
}

void HintApplicationDeactivated() {
  Frame.focusFramed = nullptr;
  ShowHint(nullptr);
}

bool HintSetCursor(HWND over) {
  HWND dialog = MainDialog;
  if (dialog == nullptr || GetActiveWindow() != dialog) return false;
  HWND window = over;
  if (window == dialog) {
    window = ChildUnderCursor(dialog);
    int id = GetDlgCtrlID(window);
    if (window != dialog && FindEditField(id - LABEL_ID_OFFSET) != nullptr) {
      id -= LABEL_ID_OFFSET;
      window = GetDlgItem(dialog, id);
    }
    if (id >= ID_STATUS || window == nullptr || !IsWindowVisible(window)) window = dialog;
  }
  if (window != GetDlgItem(dialog, ID_HINT)) {
    HWND child = GetWindow(window, GW_CHILD);
    if ((child != nullptr ? child : window) != Frame.lastFramed) ShowHint(window);
  }
  if (!Flags.InstallRunning) return false;
  SetCursor(Process.WaitCursor);
  return true;
}

HBRUSH HintControlColour(HDC context, HWND control) {
  HWND dialog = MainDialog;
  if (dialog == nullptr || control == nullptr) return nullptr;
  if (control == GetDlgItem(dialog, ID_HINT)) {
    SetTextColor(context, DialogColours.hintText);
    SetBkColor(context, DialogColours.hintBackground);
    return DialogColours.hintBackgroundBrush;
  }
  if (control == GetFocus() && control != Frame.focusFramed) {
    Frame.focusFramed = control;
    ShowHint(control);
  }
  return nullptr;
}

void HintDialogClicked() {
  HWND dialog = MainDialog;
  if (dialog == nullptr) return;
  HWND window = ChildUnderCursor(dialog);
  if (window == dialog) return;
  int fieldId = GetDlgCtrlID(window) - LABEL_ID_OFFSET;
  if (FindEditField(fieldId) == nullptr) return;
  HWND field = GetDlgItem(dialog, fieldId);
  // A disabled field (an installation is present or runs) does not take the focus.
  if (field != nullptr && IsWindowEnabled(field)) SendMessageA(dialog, WM_NEXTDLGCTL, WPARAM(field), TRUE);
}

void HintFieldNotification(HWND field, bool combo, int code) {
  HWND child = GetWindow(field, GW_CHILD);
  HWND edit = child != nullptr ? child : field;
  if (code == (combo ? CBN_SETFOCUS : EN_SETFOCUS)) {
    if (combo) {
      PostMessageA(field, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    } else {
      PostMessageA(field, EM_SETSEL, 0, -1);
    }
    if (edit != Frame.focusFramed) {
      Frame.focusFramed = edit;
      ShowHint(field);
    }
    return;
  }
  if (code == (combo ? CBN_KILLFOCUS : EN_KILLFOCUS)) {
    SendMessageA(edit, WM_LBUTTONUP, 0, -1);  // ends a mouse selection in progress
    ShowHint(nullptr);
    return;
  }
  if (code != EN_CHANGE && code != EN_UPDATE) ShowHint(nullptr);
}

void HintLineFocused() {
  HWND dialog = MainDialog;
  if (dialog == nullptr) return;
  // Posted, not sent: the focus is still moving to the hint line.
  if (Frame.lastFramed != nullptr && IsWindow(Frame.lastFramed) && IsWindowEnabled(Frame.lastFramed) &&
      IsWindowVisible(Frame.lastFramed)) {
    PostMessageA(dialog, WM_NEXTDLGCTL, WPARAM(Frame.lastFramed), TRUE);
  } else {
    PostMessageA(dialog, WM_NEXTDLGCTL, 0, FALSE);  // the next control in tab order
  }
}
