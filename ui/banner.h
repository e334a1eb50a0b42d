// Dialog colours, the banner bitmap and the progress bar of the main dialog.
//
// The colour set is derived from the current system colours so that the hint line,
// the hover frame and the status text stay distinguishable from their backgrounds
// under any scheme; the banner (bitmap resource 104) is composited over the button
// face colour and scaled to the banner control 1023; the progress bar (control 1020)
// is an owner-drawn strip whose filled part is the inverse of the caption colour.
// Colour and geometry rules are pure functions below; the Win32 calls wrap them.
#pragma once
#include <windows.h>
#include <cstdint>

#include "ui/dialog_facts.h"  // ID_BANNER (also the agreement dialog's) and ID_PROGRESS

constexpr WORD BANNER_BITMAP_ID = 104;

// The colour set of the dialogs; one per process, rebuilt on every system colour
// change. Colours are COLORREF values (red in the low byte).
struct DialogColourSet {
  COLORREF face;                // COLOR_BTNFACE: the banner's background
  COLORREF hintText;            // text of the hint line 1021 and the agreement text
  COLORREF hintBackground;      // background of the hint line and the agreement text
  HBRUSH hintBackgroundBrush;   // solid brush of hintBackground; null when not built
  HBRUSH frameBrush;            // the hover frame's brush; null when not built
  COLORREF accentText;          // text of the status control 1014
  HBITMAP bannerBitmap;         // composited and scaled; null when there is no banner
  int bannerX, bannerY;         // position in the client area of control 1023
  int bannerWidth, bannerHeight;
};
extern DialogColourSet DialogColours;

// Computes DialogColours from the system colours, then BuildBanner(dialog). Called at
// the main dialog's initialisation and, after FreeDialogColours, on WM_SYSCOLORCHANGE.
void BuildDialogColours(HWND dialog);
// Deletes the banner bitmap and both brushes (each only if present) and clears them.
void FreeDialogColours();
// Loads bitmap 104, composites it over the face colour and scales it to the client
// area of the dialog's control 1023. Leaves no banner when any step fails (a failed
// scaling keeps the unscaled banner).
void BuildBanner(HWND dialog);
// Copies the banner to `dc` at its position (nothing when there is no banner). Called
// from WM_DRAWITEM of control 1023 with ODA_DRAWENTIRE.
void DrawBanner(HDC dc);

// ---- Pure colour rules (no device access) ----

// Sum of the absolute differences of red, green and blue: 0 to 765.
int ColourDistance(COLORREF a, COLORREF b);
// The face colour moved the way `target` differs from `reference`, per component; a
// component that would overflow by more than 32 and by more than half the difference
// moves the other way by half the difference instead.
COLORREF ShiftedColour(COLORREF face, COLORREF target, COLORREF reference);

// The system colours the rules read.
struct SystemColourFacts {
  COLORREF face;            // COLOR_BTNFACE
  COLORREF window;          // COLOR_WINDOW
  COLORREF windowText;      // COLOR_WINDOWTEXT
  COLORREF buttonText;      // COLOR_BTNTEXT
  COLORREF infoBackground;  // COLOR_INFOBK
  COLORREF infoText;        // COLOR_INFOTEXT
};
// Maps a colour to the nearest one the display shows (GetNearestColor on the screen).
typedef COLORREF (*NearestColourFunction)(void* context, COLORREF colour);
// The colours of the set, before any brush exists; `frame` is already the nearest
// displayable colour.
struct DerivedColours {
  COLORREF face;
  COLORREF hintText;
  COLORREF hintBackground;
  COLORREF frame;
  COLORREF accentText;
};
DerivedColours DeriveDialogColours(const SystemColourFacts& facts, NearestColourFunction nearest,
                                   void* context);

// ---- Pure banner rules ----

// Header fields of bitmap 104 (a 40-byte BITMAPINFOHEADER, 32 bits per pixel, BI_RGB,
// bottom-up, no colour table, pixels blue, green, red, alpha with premultiplied colour).
constexpr uint32_t BANNER_HEADER_SIZE = 40;
// Width and height of a source that has that form and holds all its pixels; false for
// anything else (then there is no banner).
bool ReadBannerSource(const void* data, uint32_t size, int* width, int* height);
// Composites premultiplied pixels (blue, green, red, alpha) over `face` in place:
// alpha 0 takes the face colour, 1 to 254 adds face · (255 − alpha) / 255 to each
// colour (8-bit sum), 255 stays.
void CompositeOverFace(uint8_t* pixels, uint32_t pixelCount, COLORREF face);

// Where the banner goes in a control's client area: the largest scale of s quarters
// at which it fits (s 0 when even a quarter does not fit), right-aligned and centred
// vertically.
struct BannerPlacement {
  int quarters;         // s; 4 means the bitmap's own size
  int x, y, width, height;
};
BannerPlacement PlaceBanner(int clientWidth, int clientHeight, int bitmapWidth, int bitmapHeight);

// ---- Scale ----

// The program declares system DPI awareness (resources/setup.manifest): the dialogs are
// laid out in dialog units and so grow with the system font, and what is drawn in
// pixels grows with them by this scale.

// The system's DPI (LOGPIXELSY of the screen); 96 when it cannot be read.
int ScreenDpi();
// Pure: `pixels` at 96 DPI at `dpi`, rounded to the nearest pixel (MulDiv); a DPI of 0
// or less counts as 96.
int ScaleForDpi(int pixels, int dpi);

// ---- Progress bar ----

// The width of the bar's caption-colour frame at 96 DPI.
constexpr int PROGRESS_FRAME = 2;

// State of the owner-drawn bar, control 1020 of the main dialog.
struct ProgressBarState {
  HWND window;          // the bar; taken at dialog initialisation (AttachProgressBar)
  uint32_t fullScale;   // inner width in pixels: item width − 2 · frame; 0 until the first full draw
  uint16_t position;    // pixels filled
  RECT inner;           // the item rectangle inset by the frame at top, bottom and left
  bool updatePending;   // an update came before the first full draw; applied by it
};
// What the bar shows now (owned by ui/banner.cpp).
const ProgressBarState& ProgressBarShown();

// Takes the bar window (control 1020 of the main dialog) as a new bar: nothing drawn
// yet, no scale, no position.
void AttachProgressBar(HWND bar);
// WM_DRAWITEM of the bar with ODA_DRAWENTIRE: the caption colour, then the filled part
// inverted inside a frame of PROGRESS_FRAME pixels at 96 DPI (ScaleForDpi). Sets the full scale; a publication that is installed
// shows full.
void DrawProgressBar(const DRAWITEMSTRUCT* item);
// Moves the bar to BytesDone (sequence/sequence_state.h), inverting only the strip between the old and the new
// position. Before the first full draw it only marks the update pending: that draw
// then shows the position of BytesDone.
void UpdateProgress();

// Pure: pixels filled for `bytesDone` on a bar of `fullScale` pixels that is full at
// `total` bytes (bytes per pixel at least 1), limited to the full scale.
uint16_t ProgressPosition(uint32_t bytesDone, uint32_t fullScale, uint32_t total);
// Pure: the strip of `inner` between two positions, left edge first whichever way the
// bar moves.
RECT ProgressStrip(const RECT& inner, uint16_t from, uint16_t to);
