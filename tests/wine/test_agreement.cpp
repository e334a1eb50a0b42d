// The agreement dialog under Wine: what it shows, which result each way out gives,
// and printing: the page layout, the page loop with the document calls injected and an
// enhanced metafile standing in for the printer, and Print without a default printer.
#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/process_state.h"
#include "base/build_constants.h"
#include "base/process_values.h"
#include "ui/agreement.h"
#include "ui/banner.h"

namespace {

class RichEditLibrary : public ::testing::Environment {
 public:
  void SetUp() override {
    library_ = LoadLibraryA("riched32.dll");
    ASSERT_NE(nullptr, library_);
    BuildDialogColours(nullptr);
  }
  void TearDown() override {
    FreeDialogColours();
    FreeLibrary(library_);
  }

 private:
  HMODULE library_ = nullptr;
};
::testing::Environment* const richEdit = ::testing::AddGlobalTestEnvironment(new RichEditLibrary);

// ---------------------------------------------------------------------------------
// The dialog, driven from a thread timer that the modal loop dispatches

enum class Way { Accept, Decline, Escape, CloseBox, PrintThenDecline };

// Shared between the timer callback, which fills it while the dialog is open, and the tests, which
// read it after the dialog is gone. Texts and colours are therefore copied out, and
// RunAgreementDialog clears the whole set before each run.
struct Drive {
  Way way;
  int ticks;           // timer ticks so far (watchdog)
  int step;            // actions done
  HWND dialog;
  // What the dialog showed when it was found.
  std::string caption, heading, text;
  std::wstring notice;
  LONG headingWeight;
  HFONT headingFont;
  int headingHeight;
  COLORREF textColour;
  bool bannerDisabled;
  bool printLeftItOpen;
};
Drive drive;

// Callback of EnumThreadWindows. #32770 is the system's class for dialogs; one that is not yet
// visible is passed over, and a later tick finds it. FALSE ends the enumeration at the first
// match, so a later window cannot overwrite the handle.
BOOL CALLBACK FindDialogOfThread(HWND window, LPARAM found) {
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

std::string WindowText(HWND window) {
  char text[8192] = {};
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

void RecordWhatIsShown(HWND dialog) {
  drive.caption = WindowText(dialog);
  drive.heading = WindowText(GetDlgItem(dialog, AGREEMENT_HEADING_ID));
  drive.text = WindowText(GetDlgItem(dialog, AGREEMENT_TEXT_CONTROL_ID));
  wchar_t notice[256] = {};
  GetWindowTextW(GetDlgItem(dialog, AGREEMENT_NOTICE_ID), notice, 256);
  drive.notice = notice;
  HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, AGREEMENT_HEADING_ID, WM_GETFONT, 0, 0));
  LOGFONTA logFont = {};
  if (font) GetObjectA(font, sizeof logFont, &logFont);
  drive.headingWeight = logFont.lfWeight;
  drive.headingFont = font;
  RECT frame = {};
  GetWindowRect(GetDlgItem(dialog, AGREEMENT_HEADING_ID), &frame);
  drive.headingHeight = frame.bottom - frame.top;
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  // EM_GETCHARFORMAT with TRUE reports the selection; an empty selection at 0 makes that the
  // format at the start of the text.
  SendDlgItemMessageA(dialog, AGREEMENT_TEXT_CONTROL_ID, EM_SETSEL, 0, 0);
  SendDlgItemMessageA(dialog, AGREEMENT_TEXT_CONTROL_ID, EM_GETCHARFORMAT, TRUE, reinterpret_cast<LPARAM>(&format));
  drive.textColour = format.crTextColor;
  drive.bannerDisabled = !IsWindowEnabled(GetDlgItem(dialog, ID_BANNER));
}

// Each tick counts towards the limit, looks for the dialog until it is found, records it once, and
// then performs the way out. The timer is killed after the last action, so no button is clicked
// twice.
void CALLBACK DriveDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  if (++drive.ticks > 250) {  // five seconds: give up rather than hang the suite
    KillTimer(nullptr, timer);
    // 99 equals none of the results the tests expect, so a run that was cut off fails.
    if (drive.dialog) EndDialog(drive.dialog, 99);
    return;
  }
  if (!drive.dialog) {
    EnumThreadWindows(GetCurrentThreadId(), FindDialogOfThread, reinterpret_cast<LPARAM>(&drive.dialog));
    if (!drive.dialog) return;
    RecordWhatIsShown(drive.dialog);
  }
  HWND d = drive.dialog;
  switch (drive.way) {
    case Way::Accept:
      // Posted, not sent, so this callback kills its timer and returns before the click ends the
      // dialog.
      PostMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
      break;
    case Way::Decline:
      PostMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
      break;
    case Way::Escape: {
      // Keys go to the control with the focus, and the dialog loop turns Escape there into an
      // IDCANCEL command. Without a focus window the dialog itself takes the key.
      HWND focus = GetFocus();
      PostMessageA(focus ? focus : d, WM_KEYDOWN, VK_ESCAPE, 0);
      break;
    }
    case Way::CloseBox:
      PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case Way::PrintThenDecline:
      if (drive.step == 0) {
        // Sent, so Print has run to its end before the next line asks whether the dialog is still
        // there. The return below leaves the timer alive for the Decline.
        SendMessageA(GetDlgItem(d, AGREEMENT_PRINT_ID), BM_CLICK, 0, 0);
        drive.printLeftItOpen = IsWindow(d) && IsWindowVisible(d);
        ++drive.step;
        return;  // decline on the next tick
      }
      PostMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
      break;
  }
  KillTimer(nullptr, timer);
}

// Opens the dialog modally and returns what it was ended with. The timer must be set before
// DialogBoxParam, which blocks until the dialog ends. With no window, SetTimer picks its own id,
// which the callback receives as well and uses to kill the timer.
INT_PTR RunAgreementDialog(Way way) {
  drive = Drive{};
  drive.way = way;
  UINT_PTR timer = SetTimer(nullptr, 0, 20, DriveDialog);
  EXPECT_NE(0u, timer);
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(AGREEMENT_DIALOG_ID), nullptr,
                                   AgreementDialog, 0);
  // Needed when the dialog could not be created and no tick ever ran; after a normal run the timer
  // is already gone and the call merely fails.
  KillTimer(nullptr, timer);
  return result;
}

// IDOK is 1 and IDCANCEL is 2; Decline, Escape and the close box must all end in the same result.
TEST(AgreementDialog, OnlyAcceptGivesOne) {
  struct Case { Way way; INT_PTR result; const char* what; } cases[] = {
      {Way::Accept, IDOK, "Accept"},
      {Way::Decline, IDCANCEL, "Decline"},
      {Way::Escape, IDCANCEL, "Escape"},
      {Way::CloseBox, IDCANCEL, "the close box"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, RunAgreementDialog(c.way)) << c.what;
    EXPECT_NE(nullptr, drive.dialog) << c.what << ": the dialog never appeared";
  }
}

TEST(AgreementDialog, ShowsTitleHeadingTextAndNoticeInTheHintColours) {
  ASSERT_EQ(IDOK, RunAgreementDialog(Way::Accept));
  EXPECT_EQ(ProcessState.WindowTitle, drive.caption);
  EXPECT_EQ("License Agreement - Standalone", drive.heading);
  EXPECT_NE(std::string::npos, drive.text.find("Quillmark Atlas, 6th Edition, 2013")) << drive.text.substr(0, 200);
  EXPECT_NE(std::string::npos, drive.text.find("Decline"));
  EXPECT_EQ(std::string::npos, drive.text.find("\\rtf")) << "the text was not read as RTF";
  EXPECT_EQ(L'\u00a9', drive.notice.empty() ? 0 : drive.notice[0]) << "notice line set as ISO 8859-1";
  EXPECT_EQ(FW_BOLD, drive.headingWeight);
  EXPECT_GT(drive.headingHeight, 8) << "the heading control grew for its larger font";
  // GetObjectType answers 0 for a handle that no longer names an object. The bold weight above
  // shows that the handle was valid while the dialog was open.
  EXPECT_EQ(0u, GetObjectType(drive.headingFont)) << "the heading font outlived its dialog";
  EXPECT_EQ(DialogColours.hintText, drive.textColour);
  EXPECT_TRUE(drive.bannerDisabled);
}

TEST(AgreementDialog, MissingTextResourceLeavesTheControlEmpty) {
  HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "RICHEDIT", "", ES_MULTILINE | WS_CHILD, 0, 0, 300, 200, parent,
                              reinterpret_cast<HMENU>(AGREEMENT_TEXT_CONTROL_ID), nullptr, nullptr);
  ASSERT_NE(nullptr, edit);
  // ProcessState is shared with the other tests, so the module handle is put back right after the
  // call and before the checks.
  HINSTANCE own = ProcessState.ModuleHandle;
  ProcessState.ModuleHandle = GetModuleHandleA("kernel32.dll");  // a module without resource 1800
  LoadAgreementText(parent);
  ProcessState.ModuleHandle = own;
  EXPECT_EQ(0, GetWindowTextLengthA(edit));
  // The second load, with the right module, shows that the control does accept the text, so the
  // length 0 above came from the missing resource.
  LoadAgreementText(parent);
  EXPECT_GT(GetWindowTextLengthA(edit), 1000) << "the text of resource 1800";
  DestroyWindow(parent);
}

// ---------------------------------------------------------------------------------
// Print without a default printer

// Counts, and refuses, every top-level window created while it is installed: a
// printer dialog or a message box would be one.
int windowsAttempted = 0;
LRESULT CALLBACK RefuseTopLevelWindows(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CBT_CREATEWNDA* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
    if (!(create->lpcs->style & WS_CHILD)) {
      ++windowsAttempted;
      // A nonzero answer makes the creation fail, so a modal box cannot stop the suite.
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(AgreementPrint, WithoutDefaultPrinterPrintDoesNothingAndShowsNothing) {
  char name[256];
  DWORD size = sizeof name;
  if (GetDefaultPrinterA(name, &size)) GTEST_SKIP() << "this machine has a default printer: " << name;
  // Created before the hook goes in, since this window is itself top-level and would be refused.
  HWND edit = CreateWindowExA(0, "RICHEDIT", "Some agreement text.", ES_MULTILINE | WS_POPUP, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, edit);
  SendMessageA(edit, EM_SETSEL, 3, 7);
  windowsAttempted = 0;
  HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseTopLevelWindows, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, hook);
  PrintAgreement(edit);
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(0, windowsAttempted) << "Print opened a window";
  CHARRANGE selection = {};
  SendMessageA(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
  EXPECT_EQ(3, selection.cpMin) << "the text keeps its place";
  EXPECT_EQ(7, selection.cpMax);
  DestroyWindow(edit);
}

TEST(AgreementPrint, PrintButtonLeavesTheDialogOpen) {
  EXPECT_EQ(IDCANCEL, RunAgreementDialog(Way::PrintThenDecline));
  EXPECT_TRUE(drive.printLeftItOpen);
}

// ---------------------------------------------------------------------------------
// Print layout and page loop

TEST(AgreementPrint, LayoutCountsMarginsFromTheSheetEdges) {
  // The facts are dots per inch, the offset of the printable area and the sheet size in pixels;
  // rectangles come out in twips, with the printable corner as origin. First row: -100 * 1440 /
  // 600 = -240 is the sheet's left edge, 5100 * 1440 / 600 - 240 = 12000 its right, and a margin
  // of 1440 gives text from 1200 to 10560. Header values are in pixels: 750 is 1.25 inches at 600
  // dpi.
  struct Case { PrinterFacts facts; PrintLayout expected; } cases[] = {
      // 600 dpi letter with a printable area 1/6 inch inside the sheet.
      {{600, 600, 100, 100, 5100, 6600},
       {{-240, -240, 12000, 15600}, {1200, 1600, 10560, 14520}, 750, 300, 467, -117}},
      // 300 dpi A4 without offsets.
      {{300, 300, 0, 0, 2480, 3508},
       {{0, 0, 11904, 16838}, {1440, 1840, 10464, 15758}, 375, 150, 233, -58}},
  };
  for (const Case& c : cases) {
    PrintLayout got = ComputePrintLayout(c.facts);
    const PrintLayout& e = c.expected;
    EXPECT_TRUE(EqualRect(&e.page, &got.page)) << got.page.left << "," << got.page.top << "," << got.page.right
                                               << "," << got.page.bottom;
    EXPECT_TRUE(EqualRect(&e.text, &got.text)) << got.text.left << "," << got.text.top << "," << got.text.right
                                               << "," << got.text.bottom;
    EXPECT_EQ(1840, got.text.top - got.page.top) << "text starts about 1.28 inches below the sheet's top";
    EXPECT_EQ(e.headerX, got.headerX);
    EXPECT_EQ(e.titleY, got.titleY);
    EXPECT_EQ(e.headingY, got.headingY);
    EXPECT_EQ(e.headerFontHeight, got.headerFontHeight);
  }
}

// Fake document calls: counts, and fails the call number given (0: never). Wine's
// rich edit control does not implement EM_FORMATRANGE (it answers 0), so the fake
// formats instead: LINE_TWIPS per line, CHARS_PER_LINE characters per line, and like
// the control it shrinks the rectangle to what it filled.
constexpr LONG LINE_TWIPS = 240;
constexpr LONG CHARS_PER_LINE = 40;
// The fail numbers count from 1. Each fake raises its counter before comparing, so 0 never
// matches.
struct DocumentLog {
  int startDocs, startPages, endPages, endDocs;
  int failStartDoc, failStartPage, failEndPage;
  std::string documentName;
  int renders, releases, wrongRectangles;
  RECT expectedText;
};
DocumentLog doc;
// Two kinds of call: no rendering and no range releases the formatting data, everything else is a
// page, answered with the index of the first character that did not fit. For the letter sheet
// 12920 / 240 = 53 lines fit, so a page takes 53 * 40 = 2120 characters and the bottom moves up to
// top + 12720.
LRESULT FakeFormatRange(HWND, BOOL render, FORMATRANGE* range) {
  if (!render && !range) {
    ++doc.releases;
    return 0;
  }
  ++doc.renders;
  // Checked before the rectangle is shrunk below. A loop that handed the shrunk rectangle to the
  // next page would be counted here.
  if (!EqualRect(&range->rc, &doc.expectedText)) ++doc.wrongRectangles;
  LONG lines = (range->rc.bottom - range->rc.top) / LINE_TWIPS;
  // No progress: answering cpMin tells the loop that nothing fitted, and it must stop rather than
  // repeat the page for ever.
  if (lines <= 0) return range->chrg.cpMin;
  range->rc.bottom = range->rc.top + lines * LINE_TWIPS;
  LONG next = range->chrg.cpMin + lines * CHARS_PER_LINE;
  return next < range->chrg.cpMax ? next : range->chrg.cpMax;
}
int WINAPI FakeStartDoc(HDC, const DOCINFOA* info) {
  ++doc.startDocs;
  doc.documentName = info && info->lpszDocName ? info->lpszDocName : "";
  return doc.failStartDoc == doc.startDocs ? 0 : 1;
}
int WINAPI FakeStartPage(HDC) { ++doc.startPages; return doc.failStartPage == doc.startPages ? 0 : 1; }
int WINAPI FakeEndPage(HDC) { ++doc.endPages; return doc.failEndPage == doc.endPages ? -1 : 1; }
int WINAPI FakeEndDoc(HDC) { ++doc.endDocs; return 1; }
const PrintDocumentCalls FAKE_CALLS = {FakeStartDoc, FakeStartPage, FakeEndPage, FakeEndDoc, FakeFormatRange};

// Texts written to the metafile with their reference points.
struct TextRecord {
  std::wstring text;
  POINT at;
};
int CALLBACK CollectText(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM found) {
  auto* texts = reinterpret_cast<std::vector<TextRecord>*>(found);
  if (record->iType == EMR_EXTTEXTOUTW || record->iType == EMR_EXTTEXTOUTA) {
    const EMREXTTEXTOUTW* out = reinterpret_cast<const EMREXTTEXTOUTW*>(record);
    // offString counts bytes from the start of the record, not from the text structure.
    const BYTE* base = reinterpret_cast<const BYTE*>(record);
    TextRecord t;
    t.at = {out->emrtext.ptlReference.x, out->emrtext.ptlReference.y};
    if (record->iType == EMR_EXTTEXTOUTW) {
      t.text.assign(reinterpret_cast<const wchar_t*>(base + out->emrtext.offString), out->emrtext.nChars);
    } else {
      const char* a = reinterpret_cast<const char*>(base + out->emrtext.offString);
      for (DWORD i = 0; i < out->emrtext.nChars; ++i) t.text += wchar_t(BYTE(a[i]));
    }
    texts->push_back(t);
  }
  return 1;
}

struct PrintRun {
  int pages;
  int characters;         // length of the text printed
  int titles, headings;   // header lines written, at their positions
  int misplacedHeaders;
};

// Prints `lines` lines of text with `facts` onto a metafile through the fake calls.
PrintRun PrintLines(int lines, const PrinterFacts& facts) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "Condition line " + std::to_string(i) + " of the agreement.\r\n";
  HWND edit = CreateWindowExA(0, "RICHEDIT", "", ES_MULTILINE | WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  SendMessageA(edit, EM_EXLIMITTEXT, 0, 1 << 20);
  SetWindowTextA(edit, text.c_str());
  HDC metafile = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  PrintRun run = {};
  run.characters = GetWindowTextLengthA(edit);
  // Has to be in place before the loop runs, as the fake compares every page with it.
  doc.expectedText = ComputePrintLayout(facts).text;
  run.pages = PrintAgreementPages(edit, metafile, facts, FAKE_CALLS);
  // The records can be read only once the metafile is closed; closing also ends its device
  // context.
  HENHMETAFILE recorded = CloseEnhMetaFile(metafile);
  std::vector<TextRecord> texts;
  EnumEnhMetaFile(nullptr, recorded, CollectText, &texts, nullptr);
  DeleteEnhMetaFile(recorded);
  DestroyWindow(edit);
  PrintLayout layout = ComputePrintLayout(facts);
  for (const TextRecord& t : texts) {
    bool title = t.text == L"Quillmark Atlas, 6th Edition, 2013";
    bool heading = t.text == L"License Agreement - Standalone";
    if (title) ++run.titles;
    if (heading) ++run.headings;
    if ((title && (t.at.x != layout.headerX || t.at.y != layout.titleY)) ||
        (heading && (t.at.x != layout.headerX || t.at.y != layout.headingY))) {
      ++run.misplacedHeaders;
    }
  }
  return run;
}

// A letter sheet at the metafile's (the screen's) resolution.
PrinterFacts ScreenLetter(double heightInches) {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // At 96 dpi and 11 inches this is {96, 96, 24, 24, 816, 1056}: a quarter inch of unprintable
  // edge and 17 / 2 = 8.5 inches of width.
  return PrinterFacts{dpi, dpi, dpi / 4, dpi / 4, dpi * 17 / 2, int(dpi * heightInches)};
}

TEST(AgreementPrint, EveryPageCarriesBothHeaderLines) {
  // The failure columns give the number of the call that fails. A failed StartPage keeps the
  // earlier pages and still needs EndDoc; a failed StartDoc must not be followed by EndDoc. At 1.5
  // inches the text height is 2160 - 1840 - 1080 = -760 twips, so the page is started and
  // abandoned.
  struct Case {
    const char* what;
    int lines;
    double sheetInches;
    int failStartDoc, failStartPage, failEndPage;
    bool allPages;  // every page of the text is printed (pages from the text's length)
    int pages, startPages, endPages, endDocs;
  } cases[] = {
      {"a short text gives exactly one page", 3, 11, 0, 0, 0, false, 1, 1, 1, 1},
      {"a long text goes on over several pages", 400, 11, 0, 0, 0, true, 0, 0, 0, 1},
      {"a page that cannot be started ends printing", 400, 11, 0, 2, 0, false, 1, 2, 1, 1},
      {"a page that cannot be ended ends printing", 400, 11, 0, 0, 1, false, 0, 1, 1, 1},
      {"a document that cannot be started prints nothing", 3, 11, 1, 0, 0, false, 0, 0, 0, 0},
      {"a sheet with no room for text ends without ending the page", 3, 1.5, 0, 0, 0, false, 0, 1, 0, 1},
  };
  // The letter sheet's text rectangle holds 12920 twips: 53 lines of the fake.
  const LONG perPage = (11 * 1440 - 1840 - 1080) / LINE_TWIPS * CHARS_PER_LINE;
  for (const Case& c : cases) {
    doc = DocumentLog{};
    doc.failStartDoc = c.failStartDoc;
    doc.failStartPage = c.failStartPage;
    doc.failEndPage = c.failEndPage;
    PrintRun run = PrintLines(c.lines, ScreenLetter(c.sheetInches));
    if (c.allPages) {
      // Rounds up: 15092 characters, for example, give (15092 + 2119) / 2120 = 8 pages.
      int pages = int((run.characters + perPage - 1) / perPage);
      EXPECT_GT(pages, 2) << c.what;
      EXPECT_EQ(pages, run.pages) << c.what;
      EXPECT_EQ(pages, doc.startPages) << c.what;
      EXPECT_EQ(pages, doc.endPages) << c.what;
    } else {
      EXPECT_EQ(c.pages, run.pages) << c.what;
      EXPECT_EQ(c.startPages, doc.startPages) << c.what;
      EXPECT_EQ(c.endPages, doc.endPages) << c.what;
    }
    EXPECT_EQ(c.endDocs, doc.endDocs) << c.what;
    EXPECT_EQ(1, doc.startDocs) << c.what;
    EXPECT_EQ(SETUP_TITLE, doc.documentName) << c.what;
    EXPECT_EQ(c.failStartDoc ? 0 : 1, doc.releases) << c.what << ": formatting data released once";
    EXPECT_EQ(0, doc.wrongRectangles) << c.what << ": every page formats the full text rectangle";
    // Every started page got both lines, at the same place.
    EXPECT_EQ(doc.startPages - (c.failStartPage ? 1 : 0), run.titles) << c.what;
    // The title count allows for a StartPage that failed, as nothing is drawn then. On the sheet
    // without room both lines are drawn all the same, although the page is never ended.
    EXPECT_EQ(run.titles, run.headings) << c.what;
    EXPECT_EQ(0, run.misplacedHeaders) << c.what;
  }
}

}  // namespace
