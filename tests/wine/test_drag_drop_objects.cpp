// The drag-and-drop objects called through their COM interfaces: the format
// enumerator's Next, Skip, Reset and Clone as a table, QueryInterface, the data object
// rendering the selected text of a live edit window (also after the text shrank), the
// drop source's answers, the drop effect of each modifier combination, and the cut of a
// dropped text to its first line and the field's limit in whole characters.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/drag_drop.h"

namespace {

// Where an enumerator is after each call of a sequence, and what the call returned.
struct EnumStep {
  // CLONE_NEXT clones the enumerator and calls Next on the clone, so the original's position must
  // stay where it was.
  enum Call { NEXT, SKIP, RESET, CLONE_NEXT } call;
  ULONG count;        // Next's or Skip's count
  HRESULT result;     // expected result
  ULONG fetched;      // Next: expected records fetched
};

// stepCount is needed because unused steps are zero-filled, and a zero step would read as a valid
// Next of 0 records.
struct EnumCase {
  const char* name;
  EnumStep steps[4];
  int stepCount;
};

// The caller owns the returned reference and must release it. On failure the pointer stays null,
// which the caller has to check.
IEnumFORMATETC* NewEnumerator() {
  IEnumFORMATETC* enumerator = nullptr;
  EXPECT_EQ(S_OK, TextDataObject()->EnumFormatEtc(DATADIR_GET, &enumerator));
  return enumerator;
}

// The one format on offer: ANSI text in global memory, for the whole content (index -1) and no
// particular target device.
void ExpectTextFormat(const FORMATETC& format) {
  EXPECT_EQ(CF_TEXT, format.cfFormat);
  EXPECT_EQ(nullptr, format.ptd);
  EXPECT_EQ(DWORD(DVASPECT_CONTENT), format.dwAspect);
  EXPECT_EQ(-1, format.lindex);
  EXPECT_EQ(DWORD(TYMED_HGLOBAL), format.tymed);
}

TEST(FormatEnumerator, NextSkipResetAndCloneWalkTheOneFormat) {
  // Next answers S_OK only if it delivered the full count, so asking for 3 gives one record and
  // S_FALSE. A Skip that would pass the end leaves the index alone. In the huge Skip the index is
  // 1, and 1 + 0xFFFFFFFF wraps to 0 in 32 bits; a plain sum would pass the range check and
  // rewind, so the following Next must still find the end.
  const EnumCase cases[] = {
      {"Next 1 twice", {{EnumStep::NEXT, 1, S_OK, 1}, {EnumStep::NEXT, 1, S_FALSE, 0}}, 2},
      {"Next 3 gives the one format", {{EnumStep::NEXT, 3, S_FALSE, 1}, {EnumStep::NEXT, 1, S_FALSE, 0}}, 2},
      {"Next 0", {{EnumStep::NEXT, 0, S_OK, 0}, {EnumStep::NEXT, 1, S_OK, 1}}, 2},
      {"Skip 1 leaves it at the end", {{EnumStep::SKIP, 1, S_OK, 0}, {EnumStep::NEXT, 1, S_FALSE, 0}}, 2},
      {"Skip 2 fails and keeps the index", {{EnumStep::SKIP, 2, S_FALSE, 0}, {EnumStep::NEXT, 1, S_OK, 1}}, 2},
      {"Skip past the end after Next", {{EnumStep::NEXT, 1, S_OK, 1}, {EnumStep::SKIP, 1, S_FALSE, 0}}, 2},
      {"Skip of a huge count does not wrap",
       {{EnumStep::NEXT, 1, S_OK, 1}, {EnumStep::SKIP, 0xFFFFFFFFu, S_FALSE, 0}, {EnumStep::NEXT, 1, S_FALSE, 0}},
       3},
      {"Reset starts again",
       {{EnumStep::NEXT, 1, S_OK, 1}, {EnumStep::RESET, 0, S_OK, 0}, {EnumStep::NEXT, 1, S_OK, 1}},
       3},
      {"a clone keeps the position",
       {{EnumStep::CLONE_NEXT, 1, S_OK, 1}, {EnumStep::NEXT, 1, S_OK, 1}, {EnumStep::CLONE_NEXT, 1, S_FALSE, 0}},
       3},
  };
  for (const EnumCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new enumerator for each case, so that every sequence starts at index 0.
    IEnumFORMATETC* enumerator = NewEnumerator();
    ASSERT_NE(nullptr, enumerator);
    for (int i = 0; i < c.stepCount; ++i) {
      const EnumStep& step = c.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      // Room for the largest count in the table, 3, and cleared in each step so that no record
      // from an earlier step can satisfy the format check.
      FORMATETC formats[3] = {};
      // A value no step expects, so a Next that leaves the count unwritten fails even where 0 is
      // expected.
      ULONG fetched = 99;
      switch (step.call) {
        case EnumStep::NEXT:
          EXPECT_EQ(step.result, enumerator->Next(step.count, formats, &fetched));
          EXPECT_EQ(step.fetched, fetched);
          break;
        case EnumStep::SKIP:
          EXPECT_EQ(step.result, enumerator->Skip(step.count));
          break;
        case EnumStep::RESET:
          EXPECT_EQ(S_OK, enumerator->Reset());
          break;
        case EnumStep::CLONE_NEXT: {
          IEnumFORMATETC* clone = nullptr;
          ASSERT_EQ(S_OK, enumerator->Clone(&clone));
          ASSERT_NE(nullptr, clone);
          EXPECT_EQ(step.result, clone->Next(step.count, formats, &fetched));
          EXPECT_EQ(step.fetched, fetched);
          // Zero shows that the clone has its own reference count and that this was its only
          // reference.
          EXPECT_EQ(0u, clone->Release());
          break;
        }
      }
      if (step.fetched == 1) ExpectTextFormat(formats[0]);
    }
    EXPECT_EQ(0u, enumerator->Release()) << "the enumerator is freed with its last reference";
  }
}

TEST(FormatEnumerator, OnlyTheGetDirectionEnumerates) {
  // A non-null marker that is not dereferenced; it shows that the failing call clears the output
  // pointer.
  IEnumFORMATETC* enumerator = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(E_FAIL, TextDataObject()->EnumFormatEtc(DATADIR_SET, &enumerator));
  EXPECT_EQ(nullptr, enumerator);
}

TEST(DragDropObjects, QueryInterfaceAnswersOwnInterfaceAndUnknownOnly) {
  struct Row {
    const char* name;
    IUnknown* object;
    const IID* own;
  };
  const Row rows[] = {
      {"data object", TextDataObject(), &IID_IDataObject},
      {"drop source", TextDropSource(), &IID_IDropSource},
      {"drop target", PathDropTarget(), &IID_IDropTarget},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    void* out = nullptr;
    ASSERT_EQ(S_OK, row.object->QueryInterface(*row.own, &out));
    EXPECT_EQ(row.object, out);
    // The count after one balanced round trip serves as the baseline, so the test need not know
    // how many references the object starts with.
    ULONG count = row.object->Release();
    ASSERT_EQ(S_OK, row.object->QueryInterface(IID_IUnknown, &out));
    // A second round trip, through IUnknown this time, must come back to the same count.
    EXPECT_EQ(count, row.object->Release()) << "AddRef and Release balance";
    // out still holds the pointer from the previous query, so the null check below proves that a
    // refusal clears it.
    EXPECT_EQ(E_NOINTERFACE, row.object->QueryInterface(IID_IEnumFORMATETC, &out));
    EXPECT_EQ(nullptr, out);
  }
  // A null format is answered as unsupported instead of being read.
  EXPECT_EQ(S_FALSE, TextDataObject()->QueryGetData(nullptr));
}

TEST(DragDropObjects, DataObjectRendersTheSelectedTextOfTheSource) {
  HWND edit = CreateWindowExA(0, "EDIT", "C:\\Program Files\\Quillmark", WS_POPUP | ES_AUTOHSCROLL, 0, 0, 200, 20,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, edit);
  // OLE is not initialised here: BeginTextDrag only records the source and answers 0.
  ASSERT_FALSE(OleInitialised());
  // The low word is the start of the selection and the high word its end, exclusive: characters 3
  // to 15 of the path are "Program Files".
  EXPECT_EQ(0, BeginTextDrag(edit, MAKELONG(3, 16)));
  ASSERT_EQ(edit, DragSourceWindow());

  FORMATETC text = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // Differs from the supported format only in the clipboard format, and the next one only in the
  // medium, so each refusal tests one field.
  FORMATETC wide = {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  FORMATETC file = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_FILE};
  EXPECT_EQ(S_OK, TextDataObject()->QueryGetData(&text));
  EXPECT_EQ(S_FALSE, TextDataObject()->QueryGetData(&wide));
  EXPECT_EQ(S_FALSE, TextDataObject()->QueryGetData(&file));
  STGMEDIUM medium = {};
  EXPECT_EQ(DV_E_FORMATETC, TextDataObject()->GetData(&wide, &medium));

  struct Row {
    const char* name;
    const char* windowText;
    std::string expected;
  };
  // The recorded range stays 3 to 16 while the text changes. "C:\\Prog" has 7 characters, so the
  // end is cut to 7 and "Prog" remains. "C:" has 2, fewer than the start, so the result is empty
  // and the call still succeeds.
  const Row rows[] = {
      {"the selection", "C:\\Program Files\\Quillmark", "Program Files"},
      {"a text that shrank into the selection", "C:\\Prog", "Prog"},
      {"a text that shrank before the selection", "C:", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Changed after the drag began, which shows that GetData reads the window when it is called
    // and not when the drag starts.
    SetWindowTextA(edit, row.windowText);
    STGMEDIUM rendered = {};
    ASSERT_EQ(S_OK, TextDataObject()->GetData(&text, &rendered));
    ASSERT_EQ(DWORD(TYMED_HGLOBAL), rendered.tymed);
    // Null means that the receiver owns the memory, and ReleaseStgMedium below frees it. Each
    // GetData call therefore needs its own release.
    EXPECT_EQ(nullptr, rendered.pUnkForRelease);
    const char* bytes = static_cast<const char*>(GlobalLock(rendered.hGlobal));
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(row.expected, std::string(bytes));
    // The memory must be unlocked before it is released, and bytes is not valid after this.
    GlobalUnlock(rendered.hGlobal);
    ReleaseStgMedium(&rendered);
  }
  FORMATETC canonical = {};
  // Set to something non-null so that the check below can tell that the call cleared it.
  canonical.ptd = reinterpret_cast<DVTARGETDEVICE*>(&canonical);
  EXPECT_EQ(DATA_S_SAMEFORMATETC, TextDataObject()->GetCanonicalFormatEtc(&text, &canonical));
  EXPECT_EQ(nullptr, canonical.ptd);
  // The object is read-only: it takes no data, and it does not render into a medium supplied by
  // the caller.
  EXPECT_EQ(E_FAIL, TextDataObject()->SetData(&text, &medium, FALSE));
  EXPECT_EQ(E_NOTIMPL, TextDataObject()->GetDataHere(&text, &medium));
  DestroyWindow(edit);
}

TEST(DragDropObjects, DropSourceAndEffectOfTheModifierKeys) {
  // Escape cancels even while the left button is still down. Without Escape, releasing that button
  // drops whatever modifier is held, and holding it continues the drag.
  EXPECT_EQ(DRAGDROP_S_CANCEL, TextDropSource()->QueryContinueDrag(TRUE, MK_LBUTTON));
  EXPECT_EQ(DRAGDROP_S_DROP, TextDropSource()->QueryContinueDrag(FALSE, MK_CONTROL));
  EXPECT_EQ(S_OK, TextDropSource()->QueryContinueDrag(FALSE, MK_LBUTTON | MK_SHIFT));
  EXPECT_EQ(DRAGDROP_S_USEDEFAULTCURSORS, TextDropSource()->GiveFeedback(DROPEFFECT_COPY));

  struct Row {
    DWORD keys;
    // Expected effect when the drag started in this program, and when it came from another one.
    DWORD fromHere, fromElsewhere;
  };
  // Only the row without modifiers depends on the source: move from here, copy from elsewhere.
  // Ctrl copies, and Shift or Alt moves. Shift with Ctrl gives no drop at all, but adding Alt to
  // the two makes it a copy.
  const Row rows[] = {
      {MK_LBUTTON, DROPEFFECT_MOVE, DROPEFFECT_COPY},
      {MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY, DROPEFFECT_COPY},
      {MK_LBUTTON | MK_SHIFT, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
      {MK_LBUTTON | MK_ALT, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
      {MK_LBUTTON | MK_SHIFT | MK_CONTROL, DROPEFFECT_NONE, DROPEFFECT_NONE},
      {MK_LBUTTON | MK_CONTROL | MK_ALT, DROPEFFECT_COPY, DROPEFFECT_COPY},
      {MK_LBUTTON | MK_SHIFT | MK_ALT, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
      {MK_LBUTTON | MK_SHIFT | MK_CONTROL | MK_ALT, DROPEFFECT_COPY, DROPEFFECT_COPY},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.fromHere, DropEffectForKeys(row.keys, true)) << "keys " << row.keys;
    EXPECT_EQ(row.fromElsewhere, DropEffectForKeys(row.keys, false)) << "keys " << row.keys;
  }
}

TEST(DroppedText, FirstLineWithinTheLimit) {
  // Longer than both limits used below, 64 and 258, so each of them has to cut it.
  const std::string long300(300, 'w');
  struct Row {
    const char* name;
    std::string text;
    unsigned limit;
    unsigned expected;
  };
  // Only a carriage return ends the line. In "C:\\At\nlas\rx" the line feed counts as a character,
  // giving 5 + 1 + 3 = 9. The limit is the greatest length returned, so a text of exactly 64 is
  // kept whole.
  const Row rows[] = {
      {"one line", "C:\\Atlas", 64, 8},
      {"up to the first carriage return", "C:\\Atlas\r\nsecond", 258, 8},
      {"a line feed alone does not end it", "C:\\At\nlas\rx", 258, 9},
      {"a first empty line", "\r\nC:\\Atlas", 258, 0},
      {"300 characters into the group", long300, 64, 64},
      {"300 characters into the folder", long300, 258, 258},
      {"exactly the limit", std::string(64, 'g'), 64, 64},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, DroppedTextLength(row.text.c_str(), row.limit)) << row.name;
  }
}

TEST(DroppedText, DbcsNeverSplitsACharacterAtTheLimit) {
  // Whether a byte leads a double-byte character depends on the system's ANSI code page, so the
  // lengths below hold only under 932.
  if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
  ASSERT_TRUE(IsDBCSLeadByte(0x82));
  // "a" and then double-byte characters: the 64th byte would be a lead byte.
  std::string text = "a";
  // 1 + 2 * 150 = 301 bytes, more than every limit tested.
  for (int i = 0; i < 150; ++i) text += "\x82\xA0";
  // The single-byte "a" makes whole characters end at odd lengths. Under 64 that is 1 + 2 * 31 =
  // 63, and under 258 it is 1 + 2 * 128 = 257. A limit of 65 fits 1 + 2 * 32 exactly, so nothing
  // is given up there.
  EXPECT_EQ(63u, DroppedTextLength(text.c_str(), 64));
  EXPECT_EQ(257u, DroppedTextLength(text.c_str(), 258));
  EXPECT_EQ(65u, DroppedTextLength(text.c_str(), 65));
}

}  // namespace
