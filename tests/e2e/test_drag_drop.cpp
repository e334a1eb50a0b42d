// Drag and drop of path text under real pointer input (xdotool): the selected part of
// the folder field dragged onto the group field is moved, with Ctrl copied; a drop onto
// the field the drag came from is refused, and a press and release inside the selection
// without moving leaves the caret where the button went down; text dragged in from
// another application (a window of this driver) is copied, cut to its first line and to
// the field's length limit, and refused with Shift and Ctrl held.
#include <gtest/gtest.h>
#include <ole2.h>

#include <string>

#include "driver.h"
#include "driver_input.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using real_input::CentreOf;
using real_input::CharacterPoint;

namespace {

constexpr int GLIDE_STEPS = 8;
// Passed to the waits for what a release of the button brings about: the text reaching the target
// field, or the outside drag coming to its end. Both happen in other threads or processes, so the
// tests poll for them instead of reading once.
constexpr DWORD DROP_WAIT_MS = 10000;

// EM_GETSEL without pointers returns both ends packed in one value: the start in the low word, the
// end behind the last selected character in the high word. Characters 9 to 12 selected give
// MAKELONG(9, 13), and equal words mean a bare caret. If the dialog does not answer within 3
// seconds, the value stays 0, which reads as 0..0.
DWORD Selection(HWND edit) {
  DWORD_PTR selection = 0;
  SendMessageTimeoutA(edit, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 3000, &selection);
  return DWORD(selection);
}
std::string SelectionText(DWORD selection) {
  return std::to_string(LOWORD(selection)) + ".." + std::to_string(HIWORD(selection));
}

// ---- Another application's drag source: a window of this driver on a thread of its own ----

class TextData : public IDataObject {
 public:
  // Replaced by the test before each drag, while no drag is running, because the thread of the
  // outside window reads it inside GetData.
  std::string text;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant because the object is a member of OutsideApplication, which lives on
  // the test's stack. Nobody deletes it through Release, so it has to outlive every drag that uses
  // it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // Each call hands out a fresh block, one byte longer than the text for the terminating zero
    // that CF_TEXT requires.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (block == nullptr) return E_OUTOFMEMORY;
    char* bytes = static_cast<char*>(GlobalLock(block));
    memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object given, the block belongs to the receiver, who frees it with
    // ReleaseStgMedium. That is why GetData may not hand out the same block twice.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // The tymed field is a set of bits, so a request that names several media passes as long as
    // global memory is among them.
    return format->cfFormat == CF_TEXT && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    *out = nullptr;
    // No list of formats is offered. A drop target learns that there is text by asking for CF_TEXT
    // through QueryGetData or GetData.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

class ButtonSource : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // DoDragDrop asks this whenever the keys or buttons change. Escape is looked at first and
  // cancels even with the button up; otherwise the drag lasts as long as the left button is down.
  // Shift and Ctrl play no part here, so refusing them is up to the drop target.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// The outside application: a small top-most window that starts a drag of `data.text`
// when the left button goes down on it.
struct OutsideApplication {
  TextData data;
  ButtonSource source;
  HWND window = nullptr;
  // Signalled by the thread once `window` has been filled in, so the test does not read the handle
  // too early.
  HANDLE ready = nullptr;
  HANDLE thread = nullptr;
  volatile LONG drags = 0;  // drags that ended
  HRESULT result = E_FAIL;
  DWORD effect = 0;
};
// The window procedure and the thread reach the test's data through this pointer. It has to be set
// before the thread starts and stay valid until the thread has ended.
OutsideApplication* Outside;

LRESULT CALLBACK OutsideWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    DWORD effect = DROPEFFECT_NONE;
    // Blocks in OLE's own modal loop until the button is released or the drag is cancelled. Both
    // copy and move are offered, so a reported copy is the target's choice and not the only effect
    // it could pick.
    Outside->result = DoDragDrop(&Outside->data, &Outside->source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    Outside->effect = effect;
    // Counted last: the test waits for the number to change and then reads `effect`, which must be
    // stored by then.
    InterlockedIncrement(&Outside->drags);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI OutsideThread(void*) {
  // DoDragDrop works only on a thread that has initialised OLE, and the window's messages arrive
  // on the thread that created it, so both happen here.
  OleInitialize(nullptr);
  WNDCLASSA type = {};
  type.lpfnWndProc = OutsideWindowProc;
  type.hInstance = GetModuleHandleA(nullptr);
  type.hCursor = LoadCursor(nullptr, IDC_ARROW);
  type.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  type.lpszClassName = "OutsideDragSource";
  RegisterClassA(&type);
  // Top-most, so that the pointer hits it and not a window below; not activated, so that pressing
  // on it does not take the activation away from the setup's dialog.
  Outside->window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_NOACTIVATE, "OutsideDragSource", "outside",
                                    WS_POPUP, 760, 80, 200, 100, nullptr, nullptr, type.hInstance, nullptr);
  ShowWindow(Outside->window, SW_SHOWNOACTIVATE);
  // Set even when the window could not be created; the test checks the handle itself after the
  // wait.
  SetEvent(Outside->ready);
  MSG message;
  // Ends on WM_QUIT, which gives 0, and on an error, which gives -1. The window is then destroyed
  // here because only the thread that created it may do so.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  DestroyWindow(Outside->window);
  OleUninitialize();
  return 0;
}

class DragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(pointer_.Begin(&why)) << why;
    dialog_ = setup_.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog_);
    ASSERT_TRUE(pointer_.FindDesktop(&why)) << why;
    ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog_, OPTIONS) == "O&ptions >>"; }));
    ASSERT_TRUE(Click(dialog_, OPTIONS));
    // The changed caption shows that the click has been handled; the fields are looked up only
    // after that.
    ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog_, OPTIONS) == "O&ptions <<"; }));
    folder_ = GetDlgItem(dialog_, FOLDER_FIELD);
    group_ = GetDlgItem(dialog_, GROUP_FIELD);
    // The group field is a combo box. Its text, selection and focus belong to the edit control
    // inside it, so the tests address that child.
    groupEdit_ = GetWindow(group_, GW_CHILD);
    ASSERT_NE(nullptr, groupEdit_) << "the group combo box has no edit part";
  }
  void TearDown() override {
    // Also runs when SetUp stopped halfway; without a dialog or a running setup there is nothing
    // to click.
    if (dialog_ == nullptr || !IsRunning(setup_.Process())) return;
    Click(dialog_, EXIT);
    DWORD code = 1234;
    EXPECT_TRUE(WaitForExit(setup_.Process(), WAIT_MS, &code));
    EXPECT_EQ(0u, code);
  }

  // Clicks into `edit` (really), waits until the setup has taken the whole click and
  // the select-all that focusing brings (when the field did not have the focus yet),
  // then selects start..end.
  void SelectInField(HWND edit, int start, int end) {
    bool focused = FocusOf(dialog_) == edit;
    ASSERT_TRUE(pointer_.MoveTo(CentreOf(edit)));
    ASSERT_TRUE(pointer_.Press());
    ASSERT_TRUE(pointer_.Release());
    // The field holds the capture from the press until it has taken the release.
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(dialog_) == edit && CaptureOf(edit) == nullptr; }))
        << "the click did not focus the field, or the field did not take the release";
    if (!focused) {
      // The select-all is posted as the press focuses the field, and so taken before
      // the release; a motion that the setup takes after it while the button is still
      // down moves the selection's end to the pointer, as in any edit control (a
      // loaded machine lets that happen). Without the select-all the press leaves the
      // caret under the pointer.
      DWORD selection = Selection(edit);
      ASSERT_TRUE(LOWORD(selection) == 0 && HIWORD(selection) > 0)
          << "focusing did not select from the start: " << SelectionText(selection);
    }
    PostMessageA(edit, EM_SETSEL, start, end);
    ASSERT_TRUE(WaitUntil([&] { return Selection(edit) == DWORD(MAKELONG(start, end)); }))
        << "selection " << SelectionText(Selection(edit));
  }

  // Presses inside the selection at character `index` and glides to `to`; releases
  // there unless `release` is false.
  void DragFrom(HWND edit, int index, POINT to) {
    POINT from = CharacterPoint(edit, index, 2);
    RECT client;
    // Screen coordinates, the same as those the pointer is moved to. A long path may be scrolled
    // so that the character lies outside the field, and the press would then hit something else.
    GetWindowRect(edit, &client);
    ASSERT_TRUE(PtInRect(&client, from)) << "character " << index << " is not visible in the field";
    ASSERT_TRUE(pointer_.MoveTo(from));
    ASSERT_TRUE(pointer_.Press());
    ASSERT_TRUE(pointer_.GlideTo(to, GLIDE_STEPS));
  }

  real_input::Pointer pointer_;
  SetupSession setup_;
  HWND dialog_ = nullptr;
  HWND folder_ = nullptr, group_ = nullptr, groupEdit_ = nullptr;
};

TEST_F(DragDrop, FolderTextMovesIntoTheGroupFieldAndCopiesWithCtrl) {
  const std::string folder = WindowText(folder_);
  size_t last = folder.rfind('\\');
  ASSERT_NE(std::string::npos, last) << folder;
  // Move the last component ("2013").
  const int start = int(last) + 1, end = int(folder.size());
  const std::string part = folder.substr(start);
  ASSERT_FALSE(part.empty()) << folder;
  SelectInField(folder_, start, end);
  DragFrom(folder_, start + 1, CentreOf(groupEdit_));
  std::string shots = real_input::ScreenshotFolder();
  if (!shots.empty()) {
    std::string why;
    EXPECT_TRUE(pointer_.Screenshot(shots + "/drag-onto-group-field.png", &why)) << why;
  }
  ASSERT_TRUE(pointer_.Release());
  EXPECT_TRUE(WaitUntil([&] { return WindowText(groupEdit_) == part; }, DROP_WAIT_MS))
      << "the group field reads \"" << WindowText(groupEdit_) << "\", expected \"" << part << "\"";
  const std::string moved = folder.substr(0, start);
  EXPECT_TRUE(WaitUntil([&] { return WindowText(folder_) == moved; }))
      << "the folder field reads \"" << WindowText(folder_) << "\", expected \"" << moved << "\"";
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(dialog_) == groupEdit_; })) << "the drop did not focus the group field";

  // Copy the component before it with Ctrl held: the folder keeps it.
  size_t before = moved.rfind('\\', moved.size() - 2);
  ASSERT_NE(std::string::npos, before) << moved;
  const int copyStart = int(before) + 1, copyEnd = int(moved.size()) - 1;
  const std::string copied = moved.substr(copyStart, copyEnd - copyStart);
  SelectInField(folder_, copyStart, copyEnd);
  ASSERT_TRUE(pointer_.KeyDown("ctrl", VK_CONTROL)) << "Ctrl did not reach this desktop";
  DragFrom(folder_, copyStart + 1, CentreOf(groupEdit_));
  ASSERT_TRUE(pointer_.Release());
  ASSERT_TRUE(pointer_.KeyUp("ctrl", VK_CONTROL));
  EXPECT_TRUE(WaitUntil([&] { return WindowText(groupEdit_) == copied; }, DROP_WAIT_MS))
      << "the group field reads \"" << WindowText(groupEdit_) << "\", expected \"" << copied << "\"";
  // A move would empty the selection once the drag is over, before the capture goes.
  EXPECT_TRUE(WaitUntil([&] { return CaptureOf(folder_) == nullptr; })) << "the drag did not end";
  EXPECT_EQ(moved, WindowText(folder_)) << "a copy must leave the folder field as it was";
}

TEST_F(DragDrop, OntoItsOwnFieldOrWithoutMovingNothingChanges) {
  const std::string folder = WindowText(folder_);
  const std::string group = WindowText(groupEdit_);
  size_t last = folder.rfind('\\');
  ASSERT_NE(std::string::npos, last) << folder;
  const int start = int(last) + 1, end = int(folder.size());
  ASSERT_LT(start + 2, end) << folder;

  // Dropped onto the folder field itself, a little to the left: refused.
  SelectInField(folder_, start, end);
  DragFrom(folder_, start + 1, CharacterPoint(folder_, start - 3, 0));
  ASSERT_TRUE(pointer_.Release());
  // The drag ends as if it were a click where the button went down: the caret there.
  EXPECT_TRUE(WaitUntil([&] {
    DWORD selection = Selection(folder_);
    return LOWORD(selection) == HIWORD(selection);
  })) << "selection " << SelectionText(Selection(folder_));
  EXPECT_EQ(folder, WindowText(folder_));
  EXPECT_EQ(group, WindowText(groupEdit_));

  // Pressed and released inside the selection without moving: the caret goes where the
  // button went down.
  SelectInField(folder_, start, end);
  POINT inside = CharacterPoint(folder_, start + 2, 1);
  ASSERT_TRUE(pointer_.MoveTo(inside));
  ASSERT_TRUE(pointer_.Press());
  ASSERT_TRUE(pointer_.Release());
  EXPECT_TRUE(WaitUntil([&] {
    DWORD selection = Selection(folder_);
    return LOWORD(selection) == HIWORD(selection) && LOWORD(selection) >= start && LOWORD(selection) <= end;
  })) << "selection " << SelectionText(Selection(folder_)) << ", selected was " << start << ".." << end;
  EXPECT_EQ(folder, WindowText(folder_));

  // The group field's text dropped onto its own combo box (the list button): refused.
  int groupLength = int(group.size());
  ASSERT_GT(groupLength, 2) << group;
  SelectInField(groupEdit_, 0, groupLength);
  RECT combo;
  GetWindowRect(group_, &combo);
  POINT button = {combo.right - 6, (combo.top + combo.bottom) / 2};
  RECT comboClosed = {};
  GetWindowRect(groupEdit_, &comboClosed);
  button.y = (comboClosed.top + comboClosed.bottom) / 2;
  DragFrom(groupEdit_, 1, button);
  ASSERT_TRUE(pointer_.Release());
  EXPECT_TRUE(WaitUntil([&] { return CaptureOf(groupEdit_) == nullptr; })) << "the drag did not end";
  EXPECT_EQ(group, WindowText(groupEdit_));
  EXPECT_EQ(folder, WindowText(folder_));
}

TEST_F(DragDrop, TextFromAnotherApplicationIsCopiedAsItsFirstLineWithinTheLimit) {
  OutsideApplication outside;
  Outside = &outside;
  outside.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  outside.thread = CreateThread(nullptr, 0, OutsideThread, nullptr, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(outside.ready, WAIT_MS));
  ASSERT_NE(nullptr, outside.window);

  DWORD_PTR folderLimit = 0;
  SendMessageTimeoutA(folder_, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, 3000, &folderLimit);
  ASSERT_GT(folderLimit, 12u);
  // The limit must be below 300, or the 300 characters would fit and the row for the folder field
  // would not show any cutting.
  ASSERT_LT(folderLimit, 300u);
  const std::string long300(300, 'w');
  const std::string group = WindowText(groupEdit_);
  struct Row {
    const char* name;
    std::string text;
    bool toGroup;
    bool shiftCtrl;
    std::string expected;
    DWORD effect;
  };
  // The rows run in order on the same dialog, each starting from the text the one before left. The
  // refused row therefore finds the 64 characters of the second row in the group field and must
  // leave them there; its own expected text is not used.
  const Row rows[] = {
      {"several lines onto the folder", "C:\\Dropped\\First line\r\nSecond line\r\n", false, false,
       "C:\\Dropped\\First line", DROPEFFECT_COPY},
      {"300 characters onto the group", long300, true, false, std::string(64, 'w'), DROPEFFECT_COPY},
      {"300 characters onto the folder", long300, false, false, std::string(folderLimit, 'w'), DROPEFFECT_COPY},
      {"Shift and Ctrl onto the group", "refused", true, true, "", DROPEFFECT_NONE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND target = row.toGroup ? groupEdit_ : folder_;
    const std::string before = WindowText(target);
    outside.data.text = row.text;
    // Noted before the button goes down, so that the end of this drag is seen as a change of the
    // count.
    LONG drags = outside.drags;
    if (row.shiftCtrl) {
      ASSERT_TRUE(pointer_.KeyDown("shift", VK_SHIFT));
      ASSERT_TRUE(pointer_.KeyDown("ctrl", VK_CONTROL));
    }
    ASSERT_TRUE(pointer_.MoveTo(CentreOf(outside.window)));
    ASSERT_TRUE(pointer_.Press());
    ASSERT_TRUE(pointer_.GlideTo(CentreOf(target), GLIDE_STEPS));
    ASSERT_TRUE(pointer_.Release());
    EXPECT_TRUE(WaitUntil([&] { return outside.drags != drags; }, DROP_WAIT_MS)) << "the drag did not end";
    // The keys are let go only once the drag has ended, so the target sees them during the drop.
    // EXPECT is used so that Shift is released even when releasing Ctrl fails.
    if (row.shiftCtrl) {
      EXPECT_TRUE(pointer_.KeyUp("ctrl", VK_CONTROL));
      EXPECT_TRUE(pointer_.KeyUp("shift", VK_SHIFT));
    }
    EXPECT_EQ(row.effect, outside.effect) << "drop effect";
    const std::string expected = row.effect == DROPEFFECT_NONE ? before : row.expected;
    EXPECT_TRUE(WaitUntil([&] { return WindowText(target) == expected; }))
        << "the field reads \"" << WindowText(target) << "\", expected \"" << expected << "\"";
  }
  EXPECT_NE(group, WindowText(groupEdit_)) << "the group field never took a drop";

  // Ends the thread's message loop. The thread still reads `Outside` when it destroys its window,
  // so the wait comes before the pointer is cleared and the structure goes out of scope.
  PostMessageA(outside.window, WM_QUIT, 0, 0);
  WaitForSingleObject(outside.thread, WAIT_MS);
  CloseHandle(outside.thread);
  CloseHandle(outside.ready);
  Outside = nullptr;
}

}  // namespace
