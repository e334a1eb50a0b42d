// FieldEditProc, the window procedure of the input fields' edit windows (the folder
// edit and the Start Menu combo box's edit part): Down opens the Start Menu list, and a
// click inside selected text starts a drag of that text (BeginTextDrag, ui/drag_drop.h).
// Every other message goes to the edit class's own procedure.
#pragma once
#include <windows.h>

// Subclasses an input field's edit window with FieldEditProc; the window keeps the
// procedure it had in its GWLP_USERDATA. A window subclassed already is left as it is.
void SubclassFieldEdit(HWND edit);
LRESULT CALLBACK FieldEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
