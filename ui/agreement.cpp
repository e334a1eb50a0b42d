#include "ui/agreement.h"

#include <commdlg.h>
#include <richedit.h>

#include "base/build_constants.h"
#include "install/payload.h"
#include "base/text_util.h"
#include "base/process_values.h"
#include "ui/banner.h"
#include "ui/layout.h"

const char AGREEMENT_HEADING[] = "License Agreement - Standalone";

namespace {

// Sizes that the platform's 32-bit layouts give these structures; the calls below
// pass them as the structures' size fields.
constexpr DWORD PRINTDLG_SIZE = 66;
constexpr UINT CHARFORMAT_SIZE = 60;
constexpr int DOCINFO_SIZE = 20;
static_assert(sizeof(void*) != 4 || sizeof(PRINTDLGA) == PRINTDLG_SIZE, "PRINTDLGA layout");
static_assert(sizeof(void*) != 4 || sizeof(CHARFORMATA) == CHARFORMAT_SIZE, "CHARFORMATA layout");
static_assert(sizeof(void*) != 4 || sizeof(DOCINFOA) == DOCINFO_SIZE, "DOCINFOA layout");

// One inch in twips, and the printed page's margins in twips.
constexpr int TWIPS_PER_INCH = 1440;
constexpr int MARGIN_LEFT = 1440;
constexpr int MARGIN_TOP = 1840;   // leaves room for the two header lines
constexpr int MARGIN_RIGHT = 1440;
constexpr int MARGIN_BOTTOM = 1080;
constexpr int HEADING_LINE_OFFSET = 400;  // twips between the two header lines
constexpr int HEADER_POINTS = 14;
constexpr LONG HEADER_WEIGHT = 600;

// Where the stream-in of the agreement text stands.
struct AgreementSource {
  const uint8_t* bytes;
  uint32_t size;
  uint32_t delivered;
};

// EM_STREAMIN reader: hands out the next part of the resource; 0 bytes ends it.
DWORD CALLBACK ReadAgreementText(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  AgreementSource* source = reinterpret_cast<AgreementSource*>(cookie);
  uint32_t left = source->size - source->delivered;
  uint32_t count = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
  if (count > left) count = left;
  CopyBytes(count, source->bytes + source->delivered, buffer);
  source->delivered += count;
  *given = static_cast<LONG>(count);
  return 0;
}

// tmHeight of `font` on a screen device context.
int MeasureFont(HFONT font) {
  HDC screen = GetDC(nullptr);
  if (!screen) return 0;
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICA metrics;
  FillBytes(sizeof metrics, &metrics, 0);
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return metrics.tmHeight;
}

// The agreement text in the hint colours, like the main dialog's hint line. Without a
// built colour set the control keeps its own colours.
void ColourAgreementText(HWND richEdit) {
  if (!DialogColours.hintBackgroundBrush) return;
  SendMessageA(richEdit, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(DialogColours.hintBackground));
  CHARFORMATA format;
  FillBytes(sizeof format, &format, 0);
  format.cbSize = CHARFORMAT_SIZE;
  format.dwMask = CFM_COLOR;
  format.dwEffects = 0;
  format.crTextColor = DialogColours.hintText;
  SendMessageA(richEdit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
}

void InitialiseAgreementDialog(HWND dialog) {
  SetWindowTextA(dialog, Process.WindowTitle);
  SetHeadingFont(dialog, AGREEMENT_HEADING_ID);
  SetDlgItemTextA(dialog, AGREEMENT_HEADING_ID, AGREEMENT_HEADING);
  SetWideText(GetDlgItem(dialog, AGREEMENT_NOTICE_ID), NOTICE_LINE);
  SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Process.BigProgramIcon));
  SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Process.SmallProgramIcon));
  LoadAgreementText(dialog);
  ColourAgreementText(GetDlgItem(dialog, AGREEMENT_TEXT_CONTROL_ID));
}

LRESULT SendFormatRange(HWND richEdit, BOOL render, FORMATRANGE* range) {
  return SendMessageA(richEdit, EM_FORMATRANGE, render, reinterpret_cast<LPARAM>(range));
}

}  // namespace

const PrintDocumentCalls GDI_DOCUMENT_CALLS = {StartDocA, StartPage, EndPage, EndDoc, SendFormatRange};

INT_PTR CALLBACK AgreementDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitialiseAgreementDialog(dialog);
      return TRUE;  // the dialog manager sets the default focus
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == AGREEMENT_PRINT_ID) {
        PrintAgreement(GetDlgItem(dialog, AGREEMENT_TEXT_CONTROL_ID));
      } else if (id != AGREEMENT_TEXT_CONTROL_ID) {
        // Accept (1), Decline (2), and Escape and the close box as IDCANCEL (2).
        EndDialog(dialog, id);
      }
      return TRUE;
    }
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (wParam == ID_BANNER && (item->itemAction & ODA_DRAWENTIRE)) DrawBanner(item->hDC);
      return TRUE;
    }
    case WM_DESTROY:
      DeleteHeadingFont(dialog);
      return FALSE;
    default:
      return FALSE;
  }
}

void SetHeadingFont(HWND dialog, int id) {
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (!dialogFont) return;
  LOGFONTA font;
  FillBytes(sizeof font, &font, 0);
  if (!GetObjectA(dialogFont, sizeof font, &font)) return;
  font.lfHeight -= 6;
  font.lfWeight = FW_BOLD;
  HFONT heading = CreateFontIndirectA(&font);
  if (!heading) return;
  // The dialog keeps its font until it is destroyed.
  DeleteHeadingFont(dialog);
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(heading));
  HWND control = GetDlgItem(dialog, id);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(heading), FALSE);

  int h = MeasureFont(heading);
  int s = SystemFontHeight();
  RECT frame;
  if (!control || !GetWindowRect(control, &frame)) return;
  SetWindowPos(control, nullptr, 0, 0, frame.right - frame.left, h + (h < s ? h : s) / 2,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void LoadAgreementText(HWND dialog) {
  HRSRC found = FindResourceA(Process.ModuleHandle, MAKEINTRESOURCEA(AGREEMENT_RESOURCE_ID),
                             MAKEINTRESOURCEA(PAYLOAD_RESOURCE_TYPE));
  if (!found) return;
  HGLOBAL loaded = LoadResource(Process.ModuleHandle, found);
  if (!loaded) return;
  AgreementSource source = {static_cast<const uint8_t*>(LockResource(loaded)), SizeofResource(Process.ModuleHandle, found), 0};
  if (source.bytes) {
    EDITSTREAM stream = {};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.dwError = 0;
    stream.pfnCallback = ReadAgreementText;
    SendDlgItemMessageA(dialog, AGREEMENT_TEXT_CONTROL_ID, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  }
  FreeResource(loaded);
}

void DeleteHeadingFont(HWND dialog) {
  HFONT heading = reinterpret_cast<HFONT>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (heading) DeleteObject(heading);
  SetWindowLongPtrA(dialog, DWLP_USER, 0);
}

PrintLayout ComputePrintLayout(const PrinterFacts& facts) {
  PrintLayout layout = {};
  int width = MulDiv(facts.physicalWidth, TWIPS_PER_INCH, facts.dpiX);
  int height = MulDiv(facts.physicalHeight, TWIPS_PER_INCH, facts.dpiY);
  // The printer DC's origin is the printable area's corner, which lies the physical
  // offset inside the sheet: the sheet starts that far up and to the left.
  int offsetX = MulDiv(facts.offsetX, TWIPS_PER_INCH, facts.dpiX);
  int offsetY = MulDiv(facts.offsetY, TWIPS_PER_INCH, facts.dpiY);
  layout.page = {-offsetX, -offsetY, width - offsetX, height - offsetY};
  layout.text = {layout.page.left + MARGIN_LEFT, layout.page.top + MARGIN_TOP, layout.page.right - MARGIN_RIGHT,
                 layout.page.bottom - MARGIN_BOTTOM};
  layout.headerX = facts.dpiX * 5 / 4;
  layout.titleY = facts.dpiY / 2;
  layout.headingY = layout.titleY + MulDiv(HEADING_LINE_OFFSET, facts.dpiY, TWIPS_PER_INCH);
  layout.headerFontHeight = -MulDiv(HEADER_POINTS, facts.dpiY, 72);
  return layout;
}

int PrintAgreementPages(HWND richEdit, HDC printer, const PrinterFacts& facts, const PrintDocumentCalls& calls) {
  PrintLayout layout = ComputePrintLayout(facts);
  FORMATRANGE range = {};
  range.hdc = printer;
  range.hdcTarget = printer;
  range.rcPage = layout.page;

  LOGFONTA headerFont;
  FillBytes(sizeof headerFont, &headerFont, 0);
  headerFont.lfHeight = layout.headerFontHeight;
  headerFont.lfWeight = HEADER_WEIGHT;
  headerFont.lfCharSet = ANSI_CHARSET;
  headerFont.lfOutPrecision = OUT_DEVICE_PRECIS;
  headerFont.lfPitchAndFamily = FF_ROMAN | DEFAULT_PITCH;
  HFONT font = CreateFontIndirectA(&headerFont);

  SendMessageA(richEdit, EM_SETSEL, 0, -1);
  SendMessageA(richEdit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range.chrg));

  int pagesEnded = 0;
  DOCINFOA document;
  FillBytes(sizeof document, &document, 0);
  document.cbSize = DOCINFO_SIZE;
  document.lpszDocName = SETUP_TITLE;  // the setup's title in either run mode
  if (calls.startDoc(printer, &document) > 0) {
    HGDIOBJ previousFont = nullptr;
    while (range.chrg.cpMin < range.chrg.cpMax) {
      if (calls.startPage(printer) <= 0) break;
      SetMapMode(printer, MM_TEXT);
      // A new page may reset the DC, so the header font is selected on every page.
      HGDIOBJ replaced = font ? SelectObject(printer, font) : nullptr;
      if (!previousFont) previousFont = replaced;
      TextOutA(printer, layout.headerX, layout.titleY, FULL_TITLE, TextLength(FULL_TITLE));
      TextOutA(printer, layout.headerX, layout.headingY, AGREEMENT_HEADING, TextLength(AGREEMENT_HEADING));
      range.rc = layout.text;  // the control may shrink it to what it filled
      LONG next = static_cast<LONG>(calls.formatRange(richEdit, TRUE, &range));
      if (next <= range.chrg.cpMin) break;  // nothing fitted: stop without ending the page
      range.chrg.cpMin = next;
      if (calls.endPage(printer) <= 0) break;
      ++pagesEnded;
    }
    calls.formatRange(richEdit, FALSE, nullptr);
    calls.endDoc(printer);
    if (previousFont) SelectObject(printer, previousFont);
  }
  if (font) DeleteObject(font);
  return pagesEnded;
}

void PrintAgreement(HWND richEdit) {
  PRINTDLGA request;
  FillBytes(sizeof request, &request, 0);
  request.lStructSize = PRINTDLG_SIZE;
  request.hwndOwner = richEdit;
  request.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  if (!PrintDlgA(&request)) return;  // no default printer: nothing to do, nothing to say

  if (request.hDC) {
    PrinterFacts facts = {};
    facts.dpiX = GetDeviceCaps(request.hDC, LOGPIXELSX);
    facts.dpiY = GetDeviceCaps(request.hDC, LOGPIXELSY);
    facts.offsetX = GetDeviceCaps(request.hDC, PHYSICALOFFSETX);
    facts.offsetY = GetDeviceCaps(request.hDC, PHYSICALOFFSETY);
    facts.physicalWidth = GetDeviceCaps(request.hDC, PHYSICALWIDTH);
    facts.physicalHeight = GetDeviceCaps(request.hDC, PHYSICALHEIGHT);
    if (facts.dpiX > 0 && facts.dpiY > 0) PrintAgreementPages(richEdit, request.hDC, facts, GDI_DOCUMENT_CALLS);
    DeleteDC(request.hDC);
  }
  if (request.hDevMode) GlobalFree(request.hDevMode);
  if (request.hDevNames) GlobalFree(request.hDevNames);
  SendMessageA(richEdit, EM_SETSEL, 0, 0);
  SetFocus(richEdit);
}
