#include "ui/drag_drop.h"

#include "ui/hint_line.h"
#include "ui/dialog_facts.h"
#include "ui/edit_fields.h"

namespace {

// The drag out of a path field: the edit window and its selection, which the data object
// renders when asked. BeginTextDrag sets them; the edit window is cleared once
// DoDragDrop has returned.
struct TextDrag {
  HWND source;      // the edit window whose selection is dragged, or null
  DWORD selection;  // as EM_GETSEL gives it: start low 16 bits, end high
};
TextDrag Drag = {};

// The drop target's registration on the main dialog, made by RegisterDropTarget and
// undone by RevokeDropTarget.
struct DropRegistration {
  bool oleReady;    // OLE was initialised on this thread by RegisterDropTarget
  HWND dialog;      // the window RegisterDragDrop was given
  HRESULT result;   // of RegisterDragDrop
};
DropRegistration Registration = {false, nullptr, E_FAIL};

}  // namespace

HWND DragSourceWindow() { return Drag.source; }
bool OleInitialised() { return Registration.oleReady; }

namespace {

// The OLE libraries that drag and drop needs: version 23, build 639 or later.
constexpr WORD OLE_MAJOR_VERSION = 23;
constexpr WORD OLE_MINIMUM_BUILD = 639;
// The format list: CF_TEXT only.
constexpr unsigned FORMAT_COUNT = 1;

// The first two fields of every object: its table of functions and its reference count.
struct ComObject {
  // Has to stay the first field: a COM caller finds the functions through the pointer at the
  // object's address.
  const void* table;
  ULONG count;
};
// The ComObject comes first so that the pointer COM passes in can be cast back to the whole
// enumerator.
struct FormatEnumerator {
  ComObject object;
  uint16_t index;  // position in the format list
};

// Tables of functions in the slot order of their interfaces. Every function receives
// the object as its first argument, as COM calls it.
struct EnumFormatTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ComObject*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ComObject*);
  ULONG(STDMETHODCALLTYPE* Release)(ComObject*);
  HRESULT(STDMETHODCALLTYPE* Next)(ComObject*, ULONG, FORMATETC*, ULONG*);
  HRESULT(STDMETHODCALLTYPE* Skip)(ComObject*, ULONG);
  HRESULT(STDMETHODCALLTYPE* Reset)(ComObject*);
  HRESULT(STDMETHODCALLTYPE* Clone)(ComObject*, IEnumFORMATETC**);
};
struct DataObjectTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ComObject*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ComObject*);
  ULONG(STDMETHODCALLTYPE* Release)(ComObject*);
  HRESULT(STDMETHODCALLTYPE* GetData)(ComObject*, FORMATETC*, STGMEDIUM*);
  HRESULT(STDMETHODCALLTYPE* GetDataHere)(ComObject*, FORMATETC*, STGMEDIUM*);
  HRESULT(STDMETHODCALLTYPE* QueryGetData)(ComObject*, FORMATETC*);
  HRESULT(STDMETHODCALLTYPE* GetCanonicalFormatEtc)(ComObject*, FORMATETC*, FORMATETC*);
  HRESULT(STDMETHODCALLTYPE* SetData)(ComObject*, FORMATETC*, STGMEDIUM*, BOOL);
  HRESULT(STDMETHODCALLTYPE* EnumFormatEtc)(ComObject*, DWORD, IEnumFORMATETC**);
  HRESULT(STDMETHODCALLTYPE* DAdvise)(ComObject*, FORMATETC*, DWORD, IAdviseSink*, DWORD*);
  HRESULT(STDMETHODCALLTYPE* DUnadvise)(ComObject*, DWORD);
  HRESULT(STDMETHODCALLTYPE* EnumDAdvise)(ComObject*, IEnumSTATDATA**);
};
struct DropSourceTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ComObject*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ComObject*);
  ULONG(STDMETHODCALLTYPE* Release)(ComObject*);
  HRESULT(STDMETHODCALLTYPE* QueryContinueDrag)(ComObject*, BOOL, DWORD);
  HRESULT(STDMETHODCALLTYPE* GiveFeedback)(ComObject*, DWORD);
};
struct DropTargetTable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ComObject*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(ComObject*);
  ULONG(STDMETHODCALLTYPE* Release)(ComObject*);
  HRESULT(STDMETHODCALLTYPE* DragEnter)(ComObject*, IDataObject*, DWORD, POINTL, DWORD*);
  HRESULT(STDMETHODCALLTYPE* DragOver)(ComObject*, DWORD, POINTL, DWORD*);
  HRESULT(STDMETHODCALLTYPE* DragLeave)(ComObject*);
  HRESULT(STDMETHODCALLTYPE* Drop)(ComObject*, IDataObject*, DWORD, POINTL, DWORD*);
};

// ---- Shared by all four ----

HRESULT QueryFor(ComObject* self, REFIID asked, const IID& own, void** out) {
  // Answers only to the object's own interface and IUnknown. The result pointer is cleared on a
  // refusal, as COM callers expect.
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(asked, own) || IsEqualIID(asked, IID_IUnknown)) {
    *out = self;
    // The pointer handed out is a reference of its own, which the caller gives back with Release.
    ++self->count;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// A plain increment without interlocking, so the counts rely on calls arriving on one thread.
ULONG STDMETHODCALLTYPE AddRefObject(ComObject* self) { return ++self->count; }
// The static objects are never freed.
ULONG STDMETHODCALLTYPE ReleaseStatic(ComObject* self) { return --self->count; }

// Aspect and medium are bit masks, so a request offering several media, such as TYMED_HGLOBAL with
// TYMED_ISTREAM, passes as long as global memory is among them.
bool IsTextFormat(const FORMATETC* format) {
  return format != nullptr && format->cfFormat == CF_TEXT && (format->dwAspect & DVASPECT_CONTENT) != 0 &&
         (format->tymed & TYMED_HGLOBAL) != 0;
}

FORMATETC TextFormat() {
  // The index -1 asks for the whole content, and the null target device means the data depends on
  // no device.
  FORMATETC format = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return format;
}

// ---- Format enumerator ----

IEnumFORMATETC* NewEnumerator(uint16_t index);

HRESULT STDMETHODCALLTYPE EnumQueryInterface(ComObject* self, REFIID asked, void** out) {
  return QueryFor(self, asked, IID_IEnumFORMATETC, out);
}

ULONG STDMETHODCALLTYPE EnumRelease(ComObject* self) {
  // The count is copied first because the object no longer exists once LocalFree has run.
  ULONG count = --self->count;
  if (count == 0) LocalFree(self);
  return count;
}

// Hands out what is left and reports S_FALSE when that is less than asked. From index 0 a request
// for 3 gives one format, sets *fetched to 1, moves the index to 1 and returns S_FALSE; the next
// such request gives none.
HRESULT STDMETHODCALLTYPE EnumNext(ComObject* self, ULONG count, FORMATETC* formats, ULONG* fetched) {
  FormatEnumerator* enumerator = reinterpret_cast<FormatEnumerator*>(self);
  // The comparison keeps the unsigned subtraction from wrapping when the index is at the end.
  ULONG left = enumerator->index < FORMAT_COUNT ? FORMAT_COUNT - enumerator->index : 0;
  ULONG n = count < left ? count : left;
  if (n != 0 && formats == nullptr) return E_POINTER;
  for (ULONG i = 0; i < n; ++i) formats[i] = TextFormat();
  enumerator->index = uint16_t(enumerator->index + n);
  if (fetched != nullptr) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE EnumSkip(ComObject* self, ULONG count) {
  FormatEnumerator* enumerator = reinterpret_cast<FormatEnumerator*>(self);
  // In 64 bits: a huge count must not wrap round to a small index.
  uint64_t end = uint64_t(enumerator->index) + count;
  // A skip past the end leaves the index where it was: from 0, a count of 1 moves to 1, while a
  // count of 2 returns S_FALSE and stays at 0.
  if (end > FORMAT_COUNT) return S_FALSE;
  enumerator->index = uint16_t(end);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EnumReset(ComObject* self) {
  reinterpret_cast<FormatEnumerator*>(self)->index = 0;
  return S_OK;
}

// The copy starts at the same position but has its own index and a reference count of 1.
HRESULT STDMETHODCALLTYPE EnumClone(ComObject* self, IEnumFORMATETC** out) {
  if (out == nullptr) return E_POINTER;
  *out = NewEnumerator(reinterpret_cast<FormatEnumerator*>(self)->index);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

const EnumFormatTable ENUM_FORMAT_TABLE = {EnumQueryInterface, AddRefObject, EnumRelease, EnumNext,
                                           EnumSkip,           EnumReset,    EnumClone};

// A new enumerator with one reference, or null when memory is short.
IEnumFORMATETC* NewEnumerator(uint16_t index) {
  // LMEM_FIXED makes the result a usable pointer but does not zero the memory, so each field is
  // set below. EnumRelease frees it with the matching LocalFree.
  FormatEnumerator* enumerator = static_cast<FormatEnumerator*>(LocalAlloc(LMEM_FIXED, sizeof(FormatEnumerator)));
  if (enumerator == nullptr) return nullptr;
  enumerator->object.table = &ENUM_FORMAT_TABLE;
  enumerator->object.count = 1;
  enumerator->index = index;
  return reinterpret_cast<IEnumFORMATETC*>(enumerator);
}

// ---- Data object: the selected text of the drag source, read when asked ----

HRESULT STDMETHODCALLTYPE DataQueryInterface(ComObject* self, REFIID asked, void** out) {
  return QueryFor(self, asked, IID_IDataObject, out);
}

HRESULT STDMETHODCALLTYPE DataGetData(ComObject*, FORMATETC* format, STGMEDIUM* medium) {
  if (!IsTextFormat(format) || medium == nullptr) return DV_E_FORMATETC;
  unsigned start = LOWORD(Drag.selection);
  unsigned end = HIWORD(Drag.selection);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, end + 1);
  if (block == nullptr) return DV_E_FORMATETC;
  char* text = static_cast<char*>(GlobalLock(block));
  if (text == nullptr) {
    GlobalFree(block);
    return DV_E_FORMATETC;
  }
  // The text before the selection's end; a text that became shorter meanwhile gives
  // what is left of the selection, perhaps nothing.
  text[0] = 0;
  int read = Drag.source != nullptr ? GetWindowTextA(Drag.source, text, int(end + 1)) : 0;
  unsigned length = read > 0 ? unsigned(read) : 0;
  text[length] = 0;
  unsigned from = start < length ? start : length;
  MoveMemory(text, text + from, length - from + 1);
  GlobalUnlock(block);
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DataGetDataHere(ComObject*, FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE DataQueryGetData(ComObject*, FORMATETC* format) {
  return IsTextFormat(format) ? S_OK : S_FALSE;
}

// Says that the data is the same for an equivalent format. With this result only the target device
// field has to be filled in.
HRESULT STDMETHODCALLTYPE DataGetCanonicalFormatEtc(ComObject*, FORMATETC*, FORMATETC* out) {
  if (out == nullptr) return E_INVALIDARG;
  out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT STDMETHODCALLTYPE DataSetData(ComObject*, FORMATETC*, STGMEDIUM*, BOOL) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE DataEnumFormatEtc(ComObject*, DWORD direction, IEnumFORMATETC** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Formats can be listed only for reading, since DataSetData accepts nothing.
  if (direction != DATADIR_GET) return E_FAIL;
  *out = NewEnumerator(0);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE DataDAdvise(ComObject*, FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
  return OLE_E_ADVISENOTSUPPORTED;
}
HRESULT STDMETHODCALLTYPE DataDUnadvise(ComObject*, DWORD) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE DataEnumDAdvise(ComObject*, IEnumSTATDATA**) { return OLE_E_ADVISENOTSUPPORTED; }

const DataObjectTable DATA_OBJECT_TABLE = {
    DataQueryInterface, AddRefObject,  ReleaseStatic,     DataGetData,   DataGetDataHere, DataQueryGetData,
    DataGetCanonicalFormatEtc, DataSetData, DataEnumFormatEtc, DataDAdvise, DataDUnadvise, DataEnumDAdvise};

// ---- Drop source ----

HRESULT STDMETHODCALLTYPE SourceQueryInterface(ComObject* self, REFIID asked, void** out) {
  return QueryFor(self, asked, IID_IDropSource, out);
}

HRESULT STDMETHODCALLTYPE SourceQueryContinueDrag(ComObject*, BOOL escapePressed, DWORD keyState) {
  // Escape is tested before the button, so pressing it cancels even if the button is up in the
  // same call.
  if (escapePressed) return DRAGDROP_S_CANCEL;
  if ((keyState & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
  return S_OK;
}

// Leaves the choice of cursor to OLE, which shows the one for the current effect.
HRESULT STDMETHODCALLTYPE SourceGiveFeedback(ComObject*, DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

const DropSourceTable DROP_SOURCE_TABLE = {SourceQueryInterface, AddRefObject, ReleaseStatic,
                                           SourceQueryContinueDrag, SourceGiveFeedback};

// ---- Drop target: the two path fields of the main dialog ----

bool IsPathField(uint16_t id) { return id == ID_GROUP_FIELD || id == ID_FOLDER_FIELD; }

// Where a drop would go: the control under the cursor and what the drop does there.
struct DropPoint {
  HWND field;       // the control under the cursor (a combo box, not its edit), or null
  uint16_t id;      // its control id
  DWORD effect;     // DROPEFFECT_NONE unless it is a path field that takes the drop
};

// The drop at `point` with `keyState`; frames the field that would take it, or hands the
// frame back to the dialog.
DropPoint DropAtPoint(DWORD keyState, POINTL point) {
  POINT at = {point.x, point.y};
  HWND window = WindowFromPoint(at);
  HWND parent = window != nullptr ? GetParent(window) : nullptr;
  DropPoint drop = {};
  // The edit part of the group combo box counts as the combo box.
  drop.field = parent != MainDialog ? parent : window;
  drop.id = drop.field != nullptr ? uint16_t(GetDlgCtrlID(drop.field)) : 0;
  bool fromItself = Drag.source != nullptr && (window == Drag.source || window == GetParent(Drag.source));
  bool inDialog = drop.field != nullptr && MainDialog != nullptr && GetParent(drop.field) == MainDialog;
  if (window == nullptr || fromItself || !inDialog || !IsPathField(drop.id)) {
    ShowHint(MainDialog);
    drop.effect = DROPEFFECT_NONE;
    return drop;
  }
  ShowHint(drop.field);
  drop.effect = DropEffectForKeys(keyState, Drag.source != nullptr);
  return drop;
}

// Puts the first line of a dropped text, cut to the field's limit, into the drop's field.
void TakeDroppedText(HGLOBAL block, const DropPoint& drop) {
  const char* text = static_cast<const char*>(GlobalLock(block));
  if (text == nullptr) return;
  // Never beyond the block, even when it carries no terminator.
  SIZE_T size = GlobalSize(block);
  unsigned most = size < DROP_TEXT_LIMIT ? unsigned(size) : DROP_TEXT_LIMIT;
  char taken[DROP_TEXT_LIMIT + 1];
  unsigned length = 0;
  while (length < most && text[length] != 0) {
    taken[length] = text[length];
    ++length;
  }
  taken[length] = 0;
  const EditFieldSpec* field = FindEditField(drop.id);
  unsigned limit = field != nullptr ? field->limit() : 0;
  taken[DroppedTextLength(taken, limit)] = 0;
  SetWindowTextA(drop.field, taken);
  SendMessageA(MainDialog, WM_NEXTDLGCTL, WPARAM(drop.field), TRUE);
  GlobalUnlock(block);
}

HRESULT STDMETHODCALLTYPE TargetQueryInterface(ComObject* self, REFIID asked, void** out) {
  return QueryFor(self, asked, IID_IDropTarget, out);
}

HRESULT STDMETHODCALLTYPE TargetDragEnter(ComObject*, IDataObject*, DWORD keyState, POINTL point, DWORD* effect) {
  DWORD result = (keyState & MK_LBUTTON) != 0 ? DropAtPoint(keyState, point).effect : DROPEFFECT_NONE;
  if (effect != nullptr) *effect = result;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TargetDragOver(ComObject*, DWORD keyState, POINTL point, DWORD* effect) {
  DWORD result = DropAtPoint(keyState, point).effect;
  if (effect != nullptr) *effect = result;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TargetDragLeave(ComObject*) {
  ShowHint(MainDialog);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TargetDrop(ComObject*, IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  DropPoint drop = DropAtPoint(keyState, point);
  ShowHint(MainDialog);
  if (effect != nullptr) *effect = drop.effect;
  if ((drop.effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) == 0 || data == nullptr) return S_OK;
  FORMATETC format = TextFormat();
  STGMEDIUM medium = {};
  if (FAILED(data->GetData(&format, &medium))) return S_OK;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) TakeDroppedText(medium.hGlobal, drop);
  ReleaseStgMedium(&medium);
  return S_OK;
}

const DropTargetTable DROP_TARGET_TABLE = {TargetQueryInterface, AddRefObject,    ReleaseStatic, TargetDragEnter,
                                           TargetDragOver,       TargetDragLeave, TargetDrop};

// The three static objects, whose addresses OLE keeps while a drag or the registration
// lasts; never freed (ReleaseStatic). BeginTextDrag hands the data object and the drop
// source to DoDragDrop; RegisterDropTarget registers the drop target.
struct StaticObjects {
  ComObject data;
  ComObject source;
  ComObject target;
};
StaticObjects Objects = {{&DATA_OBJECT_TABLE, 1}, {&DROP_SOURCE_TABLE, 1}, {&DROP_TARGET_TABLE, 1}};

}  // namespace

IDataObject* TextDataObject() { return reinterpret_cast<IDataObject*>(&Objects.data); }
IDropSource* TextDropSource() { return reinterpret_cast<IDropSource*>(&Objects.source); }
IDropTarget* PathDropTarget() { return reinterpret_cast<IDropTarget*>(&Objects.target); }

// Mouse buttons in keyState are masked out. Without modifiers the origin decides; Ctrl copies,
// Shift or Alt moves, and Shift with Ctrl refuses. That refusal needs exactly those two: with Alt
// added, the Ctrl test applies and the result is a copy.
DWORD DropEffectForKeys(DWORD keyState, bool dragStartedHere) {
  DWORD modifiers = keyState & (MK_SHIFT | MK_CONTROL | MK_ALT);
  if (modifiers == 0) return dragStartedHere ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  if (modifiers == (MK_SHIFT | MK_CONTROL)) return DROPEFFECT_NONE;
  return (modifiers & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

// Counts bytes up to the first carriage return or the limit, stepping by whole characters so that
// a double-byte one is not split. "C:\Temp" followed by a line break gives 7, or 4 with a limit of
// 4. If a two-byte character starts at offset 3, a limit of 4 gives 3. A line feed alone does not
// end the text.
unsigned DroppedTextLength(const char* text, unsigned limit) {
  const char* end = text;
  while (*end != 0 && *end != '\r') {
    const char* next = CharNextA(end);
    // The first test stops the loop if CharNextA makes no progress.
    if (next == end || unsigned(next - text) > limit) break;
    end = next;
  }
  return unsigned(end - text);
}

void RegisterDropTarget(HWND dialog) {
  DWORD version = OleBuildVersion();
  if (HIWORD(version) != OLE_MAJOR_VERSION || LOWORD(version) < OLE_MINIMUM_BUILD) return;
  // Only an initialisation made here is undone by RevokeDropTarget; a thread where OLE
  // was already initialised (S_FALSE) keeps drag and drop off.
  if (OleInitialize(nullptr) != S_OK) return;
  Registration.oleReady = true;
  Registration.dialog = dialog;
  CoLockObjectExternal(reinterpret_cast<IUnknown*>(&Objects.target), TRUE, FALSE);
  Registration.result = RegisterDragDrop(dialog, PathDropTarget());
}

void RevokeDropTarget() {
  if (!Registration.oleReady) return;
  CoLockObjectExternal(reinterpret_cast<IUnknown*>(&Objects.target), FALSE, TRUE);
  if (SUCCEEDED(Registration.result)) RevokeDragDrop(Registration.dialog);
  OleUninitialize();
  Registration.oleReady = false;
  Registration.result = E_FAIL;
}

uint16_t BeginTextDrag(HWND edit, DWORD selection) {
  Drag.source = edit;
  Drag.selection = selection;
  if (!Registration.oleReady) return 0;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT result = DoDragDrop(TextDataObject(), TextDropSource(), DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  if (FAILED(result)) effect = DROPEFFECT_NONE;
  if ((effect & DROPEFFECT_MOVE) != 0) {
    SendMessageA(edit, EM_SETSEL, LOWORD(selection), HIWORD(selection));
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(""));
  }
  Drag.source = nullptr;
  return (result == DRAGDROP_S_CANCEL || (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) != 0) ? 1 : 0;
}
