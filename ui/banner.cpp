#include "ui/banner.h"

#include "install/image_layout.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "install/item_table.h"
#include "install/payload.h"
#include "base/text_util.h"
#include "base/process_values.h"

DialogColourSet DialogColours = {};
// The main dialog's progress bar, taken anew by AttachProgressBar as each dialog
// initialises; written only by the bar's functions below.
static ProgressBarState ProgressBar = {};

namespace {

// Distances below these count as "too close to tell apart".
constexpr int HINT_MIN_DISTANCE = 24;
constexpr int FRAME_MIN_DISTANCE = 256;
constexpr int ACCENT_MIN_DISTANCE = 128;

// Fallback hint colours: light yellow (or yellow) on orange-red.
constexpr COLORREF HINT_FALLBACK_BACKGROUND = RGB(255, 255, 192);
constexpr COLORREF HINT_FALLBACK_TEXT = RGB(255, 80, 0);
constexpr COLORREF HINT_SECOND_BACKGROUND = RGB(255, 255, 64);
// The hover frame is yellow, or the face shifted the way yellow differs from grey.
constexpr COLORREF FRAME_COLOUR = RGB(255, 255, 0);
constexpr COLORREF FRAME_REFERENCE = RGB(192, 192, 192);

int AbsoluteValue(int v) { return v < 0 ? -v : v; }

int ShiftedComponent(int b, int a, int c) {
  int difference = a - c;
  int v = b + difference;
  int half = difference / 2;  // C++ division truncates toward zero
  if (v > 255) return (v - 255 < half || v < 288) ? 255 : b - half;
  if (v < 0) return (v > half || v >= -32) ? 0 : 128 - half;
  return v;
}

// Result of each rule clamped into a byte for the COLORREF (the rule's results stay in
// 0..255 for every input; the clamp only keeps the packing exact).
BYTE ToByte(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

COLORREF NearestOnScreen(void* context, COLORREF colour) {
  return GetNearestColor(static_cast<HDC>(context), colour);
}

// Loads bitmap 104 through the in-memory payload loader (it is stored as it is, so the
// loader hands out the mapped data and never touches the install sequence's stream),
// composites it over the face colour and makes a screen-compatible bitmap of it at its
// own size; null on any failure.
HBITMAP CreateCompositedBanner(HDC screen, int* width, int* height) {
  HRSRC found = FindResourceA(Process.ModuleHandle, MAKEINTRESOURCEA(BANNER_BITMAP_ID), MAKEINTRESOURCEA(2));
  if (!found) return nullptr;
  // The resource handle is the resource's data entry.
  LoadedPayload source = LoadPayloadToMemory(Process.ModuleHandle, reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(found));
  if (!source.bytes) return nullptr;
  HBITMAP bitmap = nullptr;
  uint8_t* block = nullptr;
  uint32_t pixelCount = 0;
  uint32_t blockSize = 0;
  if (ReadBannerSource(source.bytes, source.size, width, height)) {
    pixelCount = static_cast<uint32_t>(*width) * static_cast<uint32_t>(*height);
    blockSize = BANNER_HEADER_SIZE + pixelCount * 4;
    block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, blockSize));
  }
  if (block) {
    CopyBytes(blockSize, source.bytes, block);
    CompositeOverFace(block + BANNER_HEADER_SIZE, pixelCount, DialogColours.face);
    bitmap = CreateCompatibleBitmap(screen, static_cast<WORD>(*width), static_cast<WORD>(*height));
    if (bitmap) {
      SetDIBits(screen, bitmap, 0, static_cast<UINT>(*height), block + BANNER_HEADER_SIZE,
                reinterpret_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS);
    }
    GlobalFree(block);
  }
  if (source.owned) HeapFree(GetProcessHeap(), 0, const_cast<uint8_t*>(source.bytes));
  return bitmap;
}

// The banner stretched to width × height with halftoning; null when that fails.
HBITMAP StretchBanner(HDC screen, HDC sourceDc, HDC targetDc, HBITMAP banner, int bannerWidth,
                      int bannerHeight, int width, int height) {
  // Compatible with the screen, as the banner is (a fresh memory DC holds only a
  // monochrome bitmap).
  HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
  if (!scaled) return nullptr;
  HGDIOBJ oldSource = SelectObject(sourceDc, banner);
  HGDIOBJ oldTarget = SelectObject(targetDc, scaled);
  SetStretchBltMode(targetDc, HALFTONE);
  SetBrushOrgEx(targetDc, 0, 0, nullptr);
  BOOL stretched = StretchBlt(targetDc, 0, 0, width, height, sourceDc, 0, 0, bannerWidth, bannerHeight, SRCCOPY);
  SelectObject(targetDc, oldTarget);
  SelectObject(sourceDc, oldSource);
  if (stretched) return scaled;
  DeleteObject(scaled);
  return nullptr;
}

}  // namespace

int ColourDistance(COLORREF a, COLORREF b) {
  return AbsoluteValue(GetRValue(a) - GetRValue(b)) + AbsoluteValue(GetGValue(a) - GetGValue(b)) +
         AbsoluteValue(GetBValue(a) - GetBValue(b));
}

COLORREF ShiftedColour(COLORREF face, COLORREF target, COLORREF reference) {
  return RGB(ToByte(ShiftedComponent(GetRValue(face), GetRValue(target), GetRValue(reference))),
             ToByte(ShiftedComponent(GetGValue(face), GetGValue(target), GetGValue(reference))),
             ToByte(ShiftedComponent(GetBValue(face), GetBValue(target), GetBValue(reference))));
}

DerivedColours DeriveDialogColours(const SystemColourFacts& facts, NearestColourFunction nearest,
                                   void* context) {
  DerivedColours result = {};
  result.face = facts.face;

  // Hint line: the tooltip colours, unless they cannot be told apart from each other
  // or both lie on top of the window colours; then light yellow on orange-red.
  result.hintBackground = nearest(context, facts.infoBackground);
  result.hintText = nearest(context, facts.infoText);
  bool sameAsEachOther = result.hintBackground == result.hintText;
  bool likeWindow = ColourDistance(result.hintBackground, facts.window) < HINT_MIN_DISTANCE &&
                    ColourDistance(result.hintText, facts.windowText) < HINT_MIN_DISTANCE;
  if (sameAsEachOther || likeWindow) {
    result.hintBackground = nearest(context, HINT_FALLBACK_BACKGROUND);
    result.hintText = nearest(context, HINT_FALLBACK_TEXT);
    if (ColourDistance(result.hintBackground, facts.window) < HINT_MIN_DISTANCE) {
      result.hintBackground = nearest(context, HINT_SECOND_BACKGROUND);
    }
  }

  // Hover frame: yellow, unless the face is yellowish; then the face shifted.
  COLORREF frame = FRAME_COLOUR;
  if (ColourDistance(frame, facts.face) < FRAME_MIN_DISTANCE) {
    frame = ShiftedColour(facts.face, FRAME_COLOUR, FRAME_REFERENCE);
  }
  result.frame = nearest(context, frame);

  // Accent text: the button text with blue moved by half the range, or red when that
  // comes too close to the face.
  BYTE r = GetRValue(facts.buttonText), g = GetGValue(facts.buttonText), b = GetBValue(facts.buttonText);
  result.accentText = RGB(r, g, static_cast<BYTE>(b + 128));
  if (ColourDistance(result.accentText, facts.face) < ACCENT_MIN_DISTANCE) {
    result.accentText = RGB(static_cast<BYTE>(r + 128), g, b);
  }
  return result;
}

bool ReadBannerSource(const void* data, uint32_t size, int* width, int* height) {
  if (!data || size < BANNER_HEADER_SIZE) return false;
  BITMAPINFOHEADER header;
  CopyBytes(BANNER_HEADER_SIZE, data, &header);
  if (header.biSize != BANNER_HEADER_SIZE || header.biPlanes != 1 || header.biBitCount != 32 ||
      header.biCompression != BI_RGB || header.biClrUsed != 0) {
    return false;
  }
  // Bottom-up and small enough that the pixel count and the bitmap size stay in range.
  if (header.biWidth <= 0 || header.biHeight <= 0 || header.biWidth > 0x7FFF || header.biHeight > 0x7FFF) {
    return false;
  }
  uint64_t needed = BANNER_HEADER_SIZE + static_cast<uint64_t>(header.biWidth) * header.biHeight * 4;
  if (needed > size) return false;
  *width = header.biWidth;
  *height = header.biHeight;
  return true;
}

void CompositeOverFace(uint8_t* pixels, uint32_t pixelCount, COLORREF face) {
  const uint32_t faceBgr[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
  for (uint32_t i = 0; i < pixelCount; ++i) {
    uint8_t* pixel = pixels + i * 4;
    uint32_t alpha = pixel[3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      if (alpha == 0) {
        pixel[c] = static_cast<uint8_t>(faceBgr[c]);
      } else {
        pixel[c] = static_cast<uint8_t>(pixel[c] + faceBgr[c] * (255 - alpha) / 255);
      }
    }
  }
}

BannerPlacement PlaceBanner(int clientWidth, int clientHeight, int bitmapWidth, int bitmapHeight) {
  BannerPlacement placement = {};
  if (bitmapWidth <= 0 || bitmapHeight <= 0 || clientWidth < 0 || clientHeight < 0) return placement;
  // The largest s with (s · W) / 4 ≤ client width is (4 · client width + 3) / W, and
  // likewise for the height; s is the smaller of the two.
  int byWidth = static_cast<int>((4LL * clientWidth + 3) / bitmapWidth);
  int byHeight = static_cast<int>((4LL * clientHeight + 3) / bitmapHeight);
  int s = byWidth < byHeight ? byWidth : byHeight;
  placement.quarters = s;
  placement.width = static_cast<int>(static_cast<long long>(s) * bitmapWidth / 4);
  placement.height = static_cast<int>(static_cast<long long>(s) * bitmapHeight / 4);
  placement.x = clientWidth - placement.width;
  placement.y = (clientHeight - placement.height) / 2;
  return placement;
}

void BuildDialogColours(HWND dialog) {
  FreeDialogColours();  // a rebuild without a free first must not leak the old set
  HDC screen = GetDC(nullptr);
  SystemColourFacts facts = {};
  facts.face = GetSysColor(COLOR_BTNFACE);
  facts.window = GetSysColor(COLOR_WINDOW);
  facts.windowText = GetSysColor(COLOR_WINDOWTEXT);
  facts.buttonText = GetSysColor(COLOR_BTNTEXT);
  facts.infoBackground = GetSysColor(COLOR_INFOBK);
  facts.infoText = GetSysColor(COLOR_INFOTEXT);
  DerivedColours derived = DeriveDialogColours(facts, NearestOnScreen, screen);
  ReleaseDC(nullptr, screen);

  DialogColours.face = derived.face;
  DialogColours.hintText = derived.hintText;
  DialogColours.hintBackground = derived.hintBackground;
  DialogColours.accentText = derived.accentText;
  DialogColours.frameBrush = CreateSolidBrush(derived.frame);
  DialogColours.hintBackgroundBrush = CreateSolidBrush(derived.hintBackground);
  BuildBanner(dialog);
}

void FreeDialogColours() {
  if (DialogColours.bannerBitmap) DeleteObject(DialogColours.bannerBitmap);
  if (DialogColours.hintBackgroundBrush) DeleteObject(DialogColours.hintBackgroundBrush);
  if (DialogColours.frameBrush) DeleteObject(DialogColours.frameBrush);
  DialogColours.bannerBitmap = nullptr;
  DialogColours.hintBackgroundBrush = nullptr;
  DialogColours.frameBrush = nullptr;
  DialogColours.bannerWidth = 0;
  DialogColours.bannerHeight = 0;
}

void BuildBanner(HWND dialog) {
  if (DialogColours.bannerBitmap) DeleteObject(DialogColours.bannerBitmap);
  DialogColours.bannerBitmap = nullptr;
  DialogColours.bannerWidth = 0;
  DialogColours.bannerHeight = 0;

  HDC sourceDc = CreateCompatibleDC(nullptr);
  HDC targetDc = CreateCompatibleDC(nullptr);
  HDC screen = GetDC(nullptr);
  if (sourceDc && targetDc && screen) {
    int width = 0, height = 0;
    HBITMAP banner = CreateCompositedBanner(screen, &width, &height);
    if (banner) {
      RECT client = {};
      HWND control = dialog ? GetDlgItem(dialog, ID_BANNER) : nullptr;
      if (control) GetClientRect(control, &client);
      BannerPlacement placement = PlaceBanner(client.right, client.bottom, width, height);
      if (placement.quarters != 4 && placement.quarters != 0) {
        HBITMAP scaled = StretchBanner(screen, sourceDc, targetDc, banner, width, height, placement.width, placement.height);
        if (scaled) {
          DeleteObject(banner);
          banner = scaled;
        } else {
          // A failed scaling keeps the unscaled banner, placed as at its own size.
          placement.width = width;
          placement.height = height;
          placement.x = client.right - width;
          placement.y = (client.bottom - height) / 2;
        }
      }
      DialogColours.bannerBitmap = banner;
      DialogColours.bannerX = placement.x;
      DialogColours.bannerY = placement.y;
      DialogColours.bannerWidth = placement.width;
      DialogColours.bannerHeight = placement.height;
    }
  }
  if (screen) ReleaseDC(nullptr, screen);
  if (targetDc) DeleteDC(targetDc);
  if (sourceDc) DeleteDC(sourceDc);
}

void DrawBanner(HDC dc) {
  if (!DialogColours.bannerBitmap || DialogColours.bannerWidth <= 0 || DialogColours.bannerHeight <= 0) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HGDIOBJ old = SelectObject(memory, DialogColours.bannerBitmap);
  BitBlt(dc, DialogColours.bannerX, DialogColours.bannerY, DialogColours.bannerWidth, DialogColours.bannerHeight,
         memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// ---- Scale ----

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 96;
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int ScaleForDpi(int pixels, int dpi) { return dpi > 0 ? MulDiv(pixels, dpi, 96) : pixels; }

// ---- Progress bar ----

uint16_t ProgressPosition(uint32_t bytesDone, uint32_t fullScale, uint32_t total) {
  if (fullScale == 0) return 0;
  uint32_t bytesPerPixel = total / fullScale;
  if (bytesPerPixel == 0) bytesPerPixel = 1;
  uint32_t position = bytesDone / bytesPerPixel;
  if (position > fullScale) position = fullScale;
  if (position > 0xFFFF) position = 0xFFFF;
  return static_cast<uint16_t>(position);
}

RECT ProgressStrip(const RECT& inner, uint16_t from, uint16_t to) {
  RECT strip = inner;
  uint16_t low = from < to ? from : to;
  uint16_t high = from < to ? to : from;
  strip.left = inner.left + low;
  strip.right = inner.left + high;
  return strip;
}

const ProgressBarState& ProgressBarShown() { return ProgressBar; }

void AttachProgressBar(HWND bar) {
  ProgressBar = ProgressBarState{};
  ProgressBar.window = bar;
}

void DrawProgressBar(const DRAWITEMSTRUCT* item) {
  if (!ProgressBar.window) ProgressBar.window = item->hwndItem;
  RECT fill = item->rcItem;
  HBRUSH caption = CreateSolidBrush(GetSysColor(COLOR_ACTIVECAPTION));
  if (caption) {
    FillRect(item->hDC, &fill, caption);
    DeleteObject(caption);
  }
  const int frame = ScaleForDpi(PROGRESS_FRAME, ScreenDpi());
  long width = fill.right - fill.left;
  ProgressBar.fullScale = width > 2 * frame ? static_cast<uint32_t>(width - 2 * frame) : 0;
  if (ProgressBar.updatePending) {
    ProgressBar.position = ProgressPosition(BytesDone, ProgressBar.fullScale, ProgressFullScaleTotal());
    ProgressBar.updatePending = false;
  }
  if (Flags.PublicationInstalled) ProgressBar.position = static_cast<uint16_t>(ProgressBar.fullScale);
  if (ProgressBar.position > ProgressBar.fullScale) {
    ProgressBar.position = static_cast<uint16_t>(ProgressBar.fullScale);
  }
  ProgressBar.inner = fill;
  ProgressBar.inner.left += frame;
  ProgressBar.inner.top += frame;
  ProgressBar.inner.bottom -= frame;
  RECT filled = ProgressStrip(ProgressBar.inner, 0, ProgressBar.position);
  InvertRect(item->hDC, &filled);
}

void UpdateProgress() {
  if (ProgressBar.fullScale == 0) {
    ProgressBar.updatePending = true;
    return;
  }
  uint16_t next = ProgressPosition(BytesDone, ProgressBar.fullScale, ProgressFullScaleTotal());
  if (next == ProgressBar.position) return;
  HDC dc = ProgressBar.window ? GetDC(ProgressBar.window) : nullptr;
  if (dc) {
    RECT strip = ProgressStrip(ProgressBar.inner, ProgressBar.position, next);
    InvertRect(dc, &strip);
    ReleaseDC(ProgressBar.window, dc);
  }
  ProgressBar.position = next;
}
