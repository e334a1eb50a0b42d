// The hint line (control 1021 of the main dialog) and the hover frame.
//
// Whenever the keyboard focus moves to a control, or the mouse rests over one, the hint
// line shows that control's hint and a ring three pixels wide (at 96 DPI, scaled to the
// system's DPI) is drawn just outside the control (an input field together with its
// label) and just outside the hint line, in the frame brush of DialogColours
// (ui/banner.h).
//
// A frame that follows the mouse falls back to the focused control after 4000 ms; a
// frame on the focused control goes after 400 ms and its hint stays. Painting erases
// the frame; the dialog posts itself WM_REDRAW_FRAME after painting and the frame is
// drawn again. Progress and status texts of the sequences replace the hint until the
// next ShowHint.
#pragma once
#include <windows.h>

constexpr UINT FOCUS_FRAME_MS = 400;   // a frame on the focused control
constexpr UINT HOVER_FRAME_MS = 4000;  // a frame anywhere else

// Moves or removes the frame and sets the hint line. `target` is a control (framed with
// its hint), null (the frame goes), or the main dialog itself (the frame moves to the
// focused control if a frame is shown, else nothing).
void ShowHint(HWND target);
// After the sequences' progress texts: the hint of the control framed last comes back,
// then its frame goes.
void RestoreLastHint();
// Timer 3: a frame on the focused control goes; a frame elsewhere moves to the focused
// control.
void ShowHintOnTimer();
// The hint of a control other than the input fields (whose hints are in the edit-field
// table), from the sequences' state and whether the options panel is collapsed; the
// empty text for controls without one.
const char* HintText(int id, bool optionsCollapsed);
// The first child of the main dialog in Z order whose window rectangle holds the cursor,
// group boxes skipped (hidden and disabled windows are not); `fallback` when none.
HWND ChildUnderCursor(HWND fallback);


// The main dialog's messages that concern the hint line and the frame.
//
// WM_PAINT: posts WM_REDRAW_FRAME to the dialog; painting stays with the default.
void HintDialogPainted();
// WM_REDRAW_FRAME: draws a shown frame again after painting erased it.
void RedrawHintFrame();
// WM_ACTIVATEAPP with deactivation: the frame goes and the control framed for taking the
// focus is forgotten.
void HintApplicationDeactivated();
// WM_SETCURSOR, `over` the window the message names: frames the control under the
// mouse. Returns true when the dialog handled the cursor (the hourglass while an install
// step sequence runs).
bool HintSetCursor(HWND over);
// WM_CTLCOLOR* for `control`: the hint line's colours (returns its brush); for any
// other control that has the focus, moves the frame to it (returns null).
HBRUSH HintControlColour(HDC context, HWND control);
// WM_LBUTTONDOWN on the dialog: a click on a field's label puts the focus into the field.
void HintDialogClicked();
// An input field's notification `code` (EN_* or CBN_*): select-all and frame on gaining
// the focus, the frame goes on losing it and on every other code but EN_CHANGE and
// EN_UPDATE.
void HintFieldNotification(HWND field, bool combo, int code);
// EN_SETFOCUS of the hint line: the focus goes back where the last frame was.
void HintLineFocused();
