// The agreement dialog (template 105): a heading, the agreement text (RTF resource
// 1800 of type 256) in a read-only rich edit control, and Accept, Decline and Print.
// Accept ends it with 1 (IDOK); Decline, Escape and the close box with 2 (IDCANCEL).
// Print sends the whole text to the default printer, two header lines on every page.
#pragma once
#include <windows.h>
#include <richedit.h>
#include <cstdint>

constexpr WORD AGREEMENT_DIALOG_ID = 105;
constexpr int AGREEMENT_HEADING_ID = 1024;
constexpr int AGREEMENT_TEXT_CONTROL_ID = 1025;
constexpr int AGREEMENT_PRINT_ID = 1028;
constexpr int AGREEMENT_NOTICE_ID = 1022;

// The heading of the dialog and of every printed page.
extern const char AGREEMENT_HEADING[];

// The dialog procedure; open it with DialogBoxParamA(module, 105, owner, AgreementDialog,
// 0). The dialog's result is the id of the command that ended it.
INT_PTR CALLBACK AgreementDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Gives control `id` a bold font 6 logical units taller than the dialog's and makes the
// control tall enough for it. The dialog owns the font (its DWLP_USER) until
// DeleteHeadingFont, which the agreement dialog calls as it is destroyed.
void SetHeadingFont(HWND dialog, int id);
// Deletes the font that SetHeadingFont gave `dialog`, if any.
void DeleteHeadingFont(HWND dialog);
// Streams resource 1800 into the rich edit control 1025; leaves it empty when the
// resource is missing.
void LoadAgreementText(HWND dialog);
// Prints the control's whole text on the default printer; does nothing and shows
// nothing when there is no default printer.
void PrintAgreement(HWND richEdit);


// ---- Print layout (pure) ----

// Facts of the printer's device context (GetDeviceCaps).
struct PrinterFacts {
  int dpiX, dpiY;                  // LOGPIXELSX, LOGPIXELSY
  int offsetX, offsetY;            // PHYSICALOFFSETX, PHYSICALOFFSETY (device units)
  int physicalWidth, physicalHeight;  // PHYSICALWIDTH, PHYSICALHEIGHT (device units)
};
// Where things go on every page. The rectangles are in twips relative to the printable
// area's corner (the printer DC's origin), with the page rectangle covering the whole
// sheet, so the margins count from the paper's edges; the header positions are device
// units.
struct PrintLayout {
  RECT page;          // the sheet
  RECT text;          // the sheet less 1440 left, 1840 top, 1440 right, 1080 bottom
  int headerX;        // 1.25 inches from the printable area's left edge
  int titleY;         // half an inch from its top
  int headingY;       // 400 twips below the title
  int headerFontHeight;  // −14 points in device units (a character height)
};
PrintLayout ComputePrintLayout(const PrinterFacts& facts);

// The calls of the page loop; the real ones are the GDI document calls on the printer
// DC (each positive on success) and EM_FORMATRANGE sent to the rich edit control (the
// index of the first character that did not fit; with no range it releases the
// control's formatting data).
struct PrintDocumentCalls {
  int(WINAPI* startDoc)(HDC dc, const DOCINFOA* info);
  int(WINAPI* startPage)(HDC dc);
  int(WINAPI* endPage)(HDC dc);
  int(WINAPI* endDoc)(HDC dc);
  LRESULT (*formatRange)(HWND richEdit, BOOL render, FORMATRANGE* range);
};
extern const PrintDocumentCalls GDI_DOCUMENT_CALLS;
// Prints the whole text of `richEdit` on `printer` with `calls`: one document, every
// page with the two header lines, until all text is out, a page cannot be started or
// ended, or nothing more fits on a page. Returns the pages ended.
int PrintAgreementPages(HWND richEdit, HDC printer, const PrinterFacts& facts,
                        const PrintDocumentCalls& calls);
