// OLE drag and drop of plain text (CF_TEXT) out of and into the main dialog's two path
// fields, the Start Menu group (999) and the installation folder (1000).
//
// The four COM objects are written out by hand: each is a small structure whose first
// field points at its table of functions (in the interface's slot order) and whose
// second is a 32-bit reference count starting at 1.
//
//   object               instances               extra fields
//   data object          one, static             -   (the text comes live from the drag source)
//   drop source          one, static             -
//   drop target          one, static             -   (registered on the main dialog)
//   format enumerator    LocalAlloc per request  index (16-bit position in the format list)
//
// The static objects share one AddRef and one Release that never frees; the enumerator
// frees itself with LocalFree when its count reaches 0. The format list has one entry,
// CF_TEXT as an HGLOBAL of the content aspect.
//
// A dropped text is cut to its first line (up to the first carriage return) and to the
// field's length limit of the edit-field table, in whole characters.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <cstdint>

// The drag state is private to the module; these two read it.
HWND DragSourceWindow();  // the edit window whose selection is dragged, or null
bool OleInitialised();    // OLE was initialised on this thread by RegisterDropTarget
constexpr unsigned DROP_TEXT_LIMIT = 260;  // bytes of dropped text taken at most

// Called once at the end of the main dialog's initialisation: initialises OLE on the
// dialog's thread (only the 23.639 or later libraries, only when this call initialises
// it) and registers the drop target on `dialog`. Drag and drop stays off otherwise.
void RegisterDropTarget(HWND dialog);
// Called once when the program ends: undoes RegisterDropTarget.
void RevokeDropTarget();
// Drags the selected text of `edit` (`selection` as EM_GETSEL gives it). Returns 1 when
// the drag was cancelled or the text was dropped with copy or move (a move removes the
// selection from the edit), 0 when nothing happened or drag and drop is off.
uint16_t BeginTextDrag(HWND edit, DWORD selection);

// The drop effect for the modifier keys of `keyState` (MK_SHIFT, MK_CONTROL, MK_ALT)
// over a path field that accepts the drop: none of them moves a drag that started in
// this dialog and copies one from elsewhere; Shift and Ctrl together refuse; otherwise
// Ctrl copies and Shift or Alt moves.
DWORD DropEffectForKeys(DWORD keyState, bool dragStartedHere);
// The part of `text` (zero-terminated) that a drop puts into a field of `limit`
// characters: the longest run of whole characters (CharNextA) before the first carriage
// return that is not longer than `limit` bytes. Returns its length in bytes.
unsigned DroppedTextLength(const char* text, unsigned limit);

// The static objects, for the dialog and for tests; the caller gets no reference of its
// own (AddRef first to keep one).
IDataObject* TextDataObject();
IDropSource* TextDropSource();
IDropTarget* PathDropTarget();
