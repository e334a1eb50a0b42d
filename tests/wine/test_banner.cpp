// Dialog colours, banner and progress bar: the colour rules with injected system
// colours, the banner's source form, compositing, scaling and drawing, and the
// progress bar's arithmetic and its pixels on a real window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "install/item_table.h"
#include "ui/banner.h"
#include "ui/main_dialog.h"
#include "sequence/sequence_state.h"

namespace {

// COLORREF keeps red in its lowest byte, so the text reads blue, green, red: RGB(255, 80, 0)
// becomes 0050FF.
std::string Hex(COLORREF c) {
  char text[16];
  wsprintfA(text, "%06lX", static_cast<unsigned long>(c));
  return text;
}

// ---------------------------------------------------------------------------------
// Colour rules

TEST(ColourRules, DistanceIsTheSumOfComponentDifferences) {
  // Third row: 255 - 192 twice and 192 - 0 make 63 + 63 + 192 = 318. The differences are taken as
  // absolute values, so they cannot cancel each other, and the second check swaps the arguments.
  struct Case { COLORREF a, b; int distance; } cases[] = {
      {RGB(0, 0, 0), RGB(0, 0, 0), 0},
      {RGB(0, 0, 0), RGB(255, 255, 255), 765},
      {RGB(255, 255, 0), RGB(192, 192, 192), 318},  // yellow against standard grey
      {RGB(10, 200, 30), RGB(20, 190, 30), 20},      // differences in both directions
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.distance, ColourDistance(c.a, c.b)) << Hex(c.a) << " " << Hex(c.b);
    EXPECT_EQ(c.distance, ColourDistance(c.b, c.a));
  }
}

TEST(ColourRules, ShiftedColourMovesTheFaceLikeTheTargetDiffers) {
  const COLORREF grey = RGB(192, 192, 192);
  // Each component starts as face + (target - reference); yellow against grey gives +63, +63 and
  // -192. Beyond 255 by more than 32 and by more than half the difference, it becomes the face
  // less half: 210 + 100 = 310 is 55 over, so 210 - 50 = 160. As far below 0, it becomes 128 less
  // half the negative difference: 0 - 192 gives 128 + 96 = 224. Smaller excesses clamp to 0 or
  // 255.
  struct Case { COLORREF face, target, reference, expected; const char* what; } cases[] = {
      {RGB(255, 255, 200), RGB(255, 255, 0), grey, RGB(224, 224, 8),
       "overflow by more than 32 and more than half moves back by half; blue stays in range"},
      {RGB(100, 120, 140), RGB(255, 255, 0), grey, RGB(163, 183, 0),
       "in range; blue below 0 by less than half the difference clamps to 0"},
      {RGB(220, 0, 0), RGB(255, 255, 0), grey, RGB(255, 63, 224),
       "overflow below 288 clamps to 255; blue far below 0 moves up to 128 - half"},
      {RGB(200, 210, 0), RGB(255, 255, 255), RGB(155, 155, 155), RGB(255, 160, 100),
       "overflow under half the difference clamps; above it moves back by half"},
      {RGB(0, 0, 172), RGB(255, 255, 0), grey, RGB(63, 63, 0), "blue just below 0 clamps to 0"},
      {RGB(0, 0, 10), RGB(255, 255, 0), grey, RGB(63, 63, 224), "blue far below 0 moves up: 128 - half"},
      {RGB(10, 10, 10), RGB(100, 100, 100), RGB(140, 140, 140), RGB(0, 0, 0),
       "beyond half the difference but within 32 below 0 still clamps to 0"},
      {RGB(10, 10, 10), RGB(0, 0, 0), RGB(140, 140, 140), RGB(198, 198, 198),
       "beyond half the difference and beyond 32: 128 - half"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.expected), Hex(ShiftedColour(c.face, c.target, c.reference))) << c.what;
  }
}

// A display that shows each colour exactly, so the derivation is tested on its own.
COLORREF Identity(void*, COLORREF colour) { return colour; }
// An eight-colour display: every component is either 0 or 255.
COLORREF EightColours(void* context, COLORREF colour) {
  // The context counts the calls, which shows how often the derivation asks for a displayed
  // colour.
  ++*static_cast<int*>(context);
  auto level = [](BYTE v) -> BYTE { return v >= 128 ? 255 : 0; };
  return RGB(level(GetRValue(colour)), level(GetGValue(colour)), level(GetBValue(colour)));
}

// In this order: face, window, window text, the base of the accent, tooltip background and tooltip
// text.
const SystemColourFacts CLASSIC = {RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),
                                   RGB(0, 0, 0), RGB(255, 255, 225), RGB(0, 0, 0)};

TEST(ColourRules, DerivedColoursFollowTheSchemeRules) {
  // Distances decide the rows. The tooltip pair (250, 250, 245) and (5, 5, 5) is 20 and 15 from
  // white and black, both within 24, so the fallback pair is used; one near colour alone is not
  // enough. Accent: blue 200 + 128 = 328 wraps to 72. With blue 248 it wraps to 120 and lies only
  // 20 from the navy face, so red moves from 10 to 138 and blue stays 248.
  struct Case {
    const char* scheme;
    SystemColourFacts facts;
    COLORREF hintBackground, hintText, frame, accent;
  } cases[] = {
      {"classic grey: tooltip colours kept, pure yellow frame, navy accent", CLASSIC,
       RGB(255, 255, 225), RGB(0, 0, 0), RGB(255, 255, 0), RGB(0, 0, 128)},
      {"tooltip text equals its background: light yellow on orange-red",
       {RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(128, 128, 128), RGB(128, 128, 128)},
       RGB(255, 255, 192), RGB(255, 80, 0), RGB(255, 255, 0), RGB(0, 0, 128)},
      {"tooltip colours within 24 of the window colours: fallback",
       {RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(250, 250, 245), RGB(5, 5, 5)},
       RGB(255, 255, 192), RGB(255, 80, 0), RGB(255, 255, 0), RGB(0, 0, 128)},
      {"only the background near the window: tooltip colours kept",
       {RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255), RGB(200, 0, 0)},
       RGB(255, 255, 255), RGB(200, 0, 0), RGB(255, 255, 0), RGB(0, 0, 128)},
      {"fallback background too close to a light yellow window: yellow",
       {RGB(192, 192, 192), RGB(255, 255, 200), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 200), RGB(0, 0, 0)},
       RGB(255, 255, 64), RGB(255, 80, 0), RGB(255, 255, 0), RGB(0, 0, 128)},
      {"yellowish face: shifted frame",
       {RGB(255, 255, 200), RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 225), RGB(0, 0, 0)},
       RGB(255, 255, 225), RGB(0, 0, 0), RGB(224, 224, 8), RGB(0, 0, 128)},
      {"accent too close to a navy face: red moved instead (modulo 256)",
       {RGB(0, 0, 120), RGB(255, 255, 255), RGB(0, 0, 0), RGB(10, 10, 248), RGB(255, 255, 225), RGB(0, 0, 0)},
       RGB(255, 255, 225), RGB(0, 0, 0), RGB(255, 255, 0), RGB(138, 10, 248)},
      {"accent wraps blue modulo 256 and stays when far enough from the face",
       {RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0), RGB(200, 10, 200), RGB(255, 255, 225), RGB(0, 0, 0)},
       RGB(255, 255, 225), RGB(0, 0, 0), RGB(255, 255, 0), RGB(200, 10, 72)},
  };
  for (const Case& c : cases) {
    DerivedColours d = DeriveDialogColours(c.facts, Identity, nullptr);
    EXPECT_EQ(Hex(c.facts.face), Hex(d.face)) << c.scheme;
    EXPECT_EQ(Hex(c.hintBackground), Hex(d.hintBackground)) << c.scheme;
    EXPECT_EQ(Hex(c.hintText), Hex(d.hintText)) << c.scheme;
    EXPECT_EQ(Hex(c.frame), Hex(d.frame)) << c.scheme;
    EXPECT_EQ(Hex(c.accent), Hex(d.accentText)) << c.scheme;
  }
}

TEST(ColourRules, RulesCompareTheDisplayedColours) {
  // On eight colours the tooltip colours become white on black, exactly the window's,
  // so the fallback applies; its light yellow shows as white, the window colour, so
  // the second fallback's yellow is taken; the frame goes through the display too.
  int calls = 0;
  DerivedColours d = DeriveDialogColours(CLASSIC, EightColours, &calls);
  EXPECT_EQ(Hex(RGB(255, 255, 0)), Hex(d.hintBackground));
  // The fallback text (255, 80, 0) loses its green on this display, as 80 is below 128.
  EXPECT_EQ(Hex(RGB(255, 0, 0)), Hex(d.hintText));
  EXPECT_EQ(Hex(RGB(255, 255, 0)), Hex(d.frame));
  EXPECT_EQ(6, calls);  // two tooltip colours, two fallbacks, the second fallback, the frame
}

TEST(ColourRules, BuiltSetHasBrushesAndIsFreedWhole) {
  // Without a window there is no banner control to measure; the colours and brushes are still
  // built.
  BuildDialogColours(nullptr);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), DialogColours.face);
  ASSERT_NE(nullptr, DialogColours.hintBackgroundBrush);
  ASSERT_NE(nullptr, DialogColours.frameBrush);
  LOGBRUSH brush = {};
  ASSERT_NE(0, GetObjectA(DialogColours.hintBackgroundBrush, sizeof brush, &brush));
  EXPECT_EQ(Hex(DialogColours.hintBackground), Hex(brush.lbColor));
  FreeDialogColours();
  // The handles must be null after the release, as a second release would otherwise delete them
  // again.
  EXPECT_EQ(nullptr, DialogColours.hintBackgroundBrush);
  EXPECT_EQ(nullptr, DialogColours.frameBrush);
  EXPECT_EQ(nullptr, DialogColours.bannerBitmap);
  FreeDialogColours();  // a second free finds nothing to delete
}

// ---------------------------------------------------------------------------------
// Banner source, compositing and scaling

std::vector<uint8_t> BannerHeader(int width, int height, WORD bits, DWORD compression, uint32_t extra) {
  // A width or height that is not positive adds no pixels, which is why the top-down row passes
  // its 144 * 22 * 4 bytes as extra: it has to be refused for its sign and not for lack of data.
  // Likewise the 24-bit row gets four bytes per pixel.
  std::vector<uint8_t> data(40 + (width > 0 && height > 0 ? width * height * 4 : 0) + extra);
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  std::memcpy(data.data(), &h, sizeof h);
  return data;
}

TEST(BannerSource, OnlyTheGivenFormWithAllItsPixelsIsAccepted) {
  // cut shortens only the size that is reported, the buffer stays whole. The header alone is
  // announced as 40 - 1 = 39 bytes, too short even for the header.
  struct Case { const char* what; std::vector<uint8_t> data; int cut; bool accepted; } cases[] = {
      {"144 x 22, 32 bits, BI_RGB", BannerHeader(144, 22, 32, BI_RGB, 0), 0, true},
      {"one byte short of the pixels", BannerHeader(144, 22, 32, BI_RGB, 0), 1, false},
      {"24 bits per pixel", BannerHeader(144, 22, 24, BI_RGB, 0), 0, false},
      {"bit fields", BannerHeader(144, 22, 32, BI_BITFIELDS, 0), 0, false},
      {"top-down", BannerHeader(144, -22, 32, BI_RGB, 144 * 22 * 4), 0, false},
      {"no width", BannerHeader(0, 22, 32, BI_RGB, 0), 0, false},
      {"a header alone", BannerHeader(0, 0, 32, BI_RGB, 0), 1, false},
  };
  for (const Case& c : cases) {
    int width = -1, height = -1;
    bool accepted = ReadBannerSource(c.data.data(), uint32_t(c.data.size() - c.cut), &width, &height);
    EXPECT_EQ(c.accepted, accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(144, width);
      EXPECT_EQ(22, height);
    }
  }
}

TEST(BannerSource, Resource104HasTheBannerForm) {
  // Type 2 is RT_BITMAP. Such a resource starts with the BITMAPINFOHEADER, without the file header
  // of a .bmp file, so the pixels begin at byte 40.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(BANNER_BITMAP_ID), MAKEINTRESOURCEA(2));
  ASSERT_NE(nullptr, found);
  const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
  uint32_t size = SizeofResource(nullptr, found);
  int width = 0, height = 0;
  ASSERT_TRUE(ReadBannerSource(data, size, &width, &height));
  EXPECT_EQ(144, width);
  EXPECT_EQ(22, height);
  EXPECT_EQ(40u + 144 * 22 * 4, size);
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  // 3780 pixels per metre are 96 per inch.
  EXPECT_EQ(3780, h.biXPelsPerMeter);
  EXPECT_EQ(3780, h.biYPelsPerMeter);
  int transparent = 0, partial = 0, opaque = 0, notPremultiplied = 0;
  for (int i = 0; i < width * height; ++i) {
    const uint8_t* p = data + 40 + i * 4;
    // With premultiplied alpha a colour byte cannot exceed its alpha; a larger one could pass 255
    // when the share of the face is added.
    if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) ++notPremultiplied;
    if (p[3] == 0) ++transparent;
    else if (p[3] == 255) ++opaque;
    else ++partial;
  }
  EXPECT_EQ(0, notPremultiplied);
  // The picture has to use its alpha channel: see-through, blended and solid pixels all occur.
  EXPECT_GT(transparent, 0);
  EXPECT_GT(partial, 0);
  EXPECT_GT(opaque, 0);
}

TEST(BannerCompositing, PixelsAreLaidOverTheFace) {
  const COLORREF face = RGB(192, 160, 128);  // blue 128, green 160, red 192
  // Bytes are blue, green, red, alpha. Half: 255 - 128 = 127 parts of the face are added, 128 *
  // 127 / 255 = 63, 160 * 127 / 255 = 79 and 192 * 127 / 255 = 95. At alpha 0 the colour bytes are
  // dropped, as 9 + 128 would give 137 rather than the face. The alpha byte itself stays.
  struct Case { uint8_t in[4]; uint8_t out[4]; const char* what; } cases[] = {
      {{9, 9, 9, 0}, {128, 160, 192, 0}, "transparent: the face"},
      {{10, 20, 30, 255}, {10, 20, 30, 255}, "opaque: unchanged"},
      {{64, 0, 128, 128}, {64 + 63, 0 + 79, 128 + 95, 128}, "half: face * 127 / 255 added"},
      {{0, 0, 0, 1}, {127, 159, 191, 1}, "alpha 1: face * 254 / 255 (integer division)"},
      {{254, 254, 254, 254}, {254, 254, 254, 254}, "alpha 254 adds face / 255, which is 0"},
  };
  for (const Case& c : cases) {
    uint8_t pixel[4];
    std::memcpy(pixel, c.in, 4);
    CompositeOverFace(pixel, 1, face);
    EXPECT_EQ(0, std::memcmp(pixel, c.out, 4))
        << c.what << ": " << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]) << "," << int(pixel[3]);
  }
}

TEST(BannerScaling, LargestQuarterScaleThatFits) {
  // The scale n is the largest with 144 * n / 4 and 22 * n / 4, rounded down, inside the control.
  // For 108 x 55, n = 3 gives 108 x 16, x = 108 - 108 and y = (55 - 16) / 2 = 19. For 300 x 50, n
  // = 9 would need 324 columns, so n = 8. When none fits, the size is 0 and x is the full width.
  struct Case { int cw, ch; BannerPlacement expected; } cases[] = {
      {108, 55, {3, 0, 19, 108, 16}},   // three quarters: 108 x 16, right-aligned, centred
      {144, 22, {4, 0, 0, 144, 22}},    // its own size
      {143, 30, {3, 35, 7, 108, 16}},   // one pixel too narrow for the full size
      {300, 50, {8, 12, 3, 288, 44}},   // twice the size
      {36, 5, {1, 0, 0, 36, 5}},        // a quarter fits exactly
      {35, 5, {0, 35, 2, 0, 0}},        // not even a quarter fits
      {200, 4, {0, 200, 2, 0, 0}},      // too low for a quarter
  };
  for (const Case& c : cases) {
    BannerPlacement p = PlaceBanner(c.cw, c.ch, 144, 22);
    EXPECT_EQ(c.expected.quarters, p.quarters) << c.cw << " x " << c.ch;
    EXPECT_EQ(c.expected.x, p.x) << c.cw << " x " << c.ch;
    EXPECT_EQ(c.expected.y, p.y) << c.cw << " x " << c.ch;
    EXPECT_EQ(c.expected.width, p.width) << c.cw << " x " << c.ch;
    EXPECT_EQ(c.expected.height, p.height) << c.cw << " x " << c.ch;
  }
}

// A hidden window with an owner-drawn child 1023 of the given client size, like the
// banner control of the dialogs.
struct BannerHost {
  HWND window = nullptr;
  explicit BannerHost(int width, int height) {
    window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
    // The style has no border, so the client area is exactly width by height; the id is what marks
    // it as the banner control.
    CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 10, 10, width, height,
                    window, reinterpret_cast<HMENU>(ID_BANNER), nullptr, nullptr);
  }
  ~BannerHost() { DestroyWindow(window); }
};

// The banner drawn into a screen-compatible bitmap of the control's size, first
// filled with `background`; pixels as GetPixel reads them, row by row.
std::vector<COLORREF> DrawnBanner(int width, int height, COLORREF background) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's context: a fresh memory context holds a monochrome bitmap, and a bitmap
  // compatible with it would have one bit per pixel.
  HBITMAP target = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(dc, target);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all = {0, 0, width, height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  // DrawBanner gets only the context; picture and position come from DialogColours, so
  // BuildDialogColours has to run before this helper.
  DrawBanner(dc);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(dc, x, y));
  }
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// With fewer bits GDI rounds colours, and GetPixel need not return what was set.
bool ScreenHasTrueColour() {
  HDC screen = GetDC(nullptr);
  int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits >= 24;
}

TEST(BannerDrawing, AtItsOwnSizeEveryPixelIsTheSourceOverTheFace) {
  if (!ScreenHasTrueColour()) GTEST_SKIP() << "exact colours need a true-colour screen";
  BannerHost host(144, 22);
  BuildDialogColours(host.window);
  ASSERT_NE(nullptr, DialogColours.bannerBitmap);
  EXPECT_EQ(0, DialogColours.bannerX);
  EXPECT_EQ(0, DialogColours.bannerY);
  EXPECT_EQ(144, DialogColours.bannerWidth);
  EXPECT_EQ(22, DialogColours.bannerHeight);

  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(BANNER_BITMAP_ID), MAKEINTRESOURCEA(2));
  // Copied because CompositeOverFace writes in place and resource memory is read-only.
  std::vector<uint8_t> source(static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found))),
                              static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found))) +
                                  SizeofResource(nullptr, found));
  CompositeOverFace(source.data() + 40, 144 * 22, DialogColours.face);
  std::vector<COLORREF> drawn = DrawnBanner(144, 22, RGB(1, 2, 3));
  int wrong = 0;
  // The limit is tested once per row, so a wholly wrong picture stops after its first row instead
  // of reporting 3168 pixels.
  for (int y = 0; y < 22 && wrong < 5; ++y) {
    for (int x = 0; x < 144; ++x) {
      const uint8_t* p = source.data() + 40 + ((21 - y) * 144 + x) * 4;  // bottom-up
      COLORREF expected = RGB(p[2], p[1], p[0]);
      if (drawn[y * 144 + x] != expected) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << Hex(drawn[y * 144 + x]) << " instead of "
                      << Hex(expected);
        ++wrong;
      }
    }
  }
  FreeDialogColours();
}

TEST(BannerDrawing, ScaledBannerSitsRightAlignedAndCentred) {
  BannerHost host(108, 55);
  BuildDialogColours(host.window);
  ASSERT_NE(nullptr, DialogColours.bannerBitmap);
  EXPECT_EQ(0, DialogColours.bannerX);
  EXPECT_EQ(19, DialogColours.bannerY);
  EXPECT_EQ(108, DialogColours.bannerWidth);
  EXPECT_EQ(16, DialogColours.bannerHeight);
  BITMAP bitmap = {};
  // The stored bitmap already has the scaled size, 108 x 16, not the source's 144 x 22.
  ASSERT_NE(0, GetObjectA(DialogColours.bannerBitmap, sizeof bitmap, &bitmap));
  EXPECT_EQ(108, bitmap.bmWidth);
  EXPECT_EQ(16, bitmap.bmHeight);
  EXPECT_GE(bitmap.bmBitsPixel, 16) << "the scaled bitmap must have the screen's colours, not one bit";

  const COLORREF marker = RGB(1, 2, 3);
  std::vector<COLORREF> drawn = DrawnBanner(108, 55, marker);
  int inside = 0, outside = 0, notMarker = 0;
  for (int y = 0; y < 55; ++y) {
    for (int x = 0; x < 108; ++x) {
      bool inBanner = y >= 19 && y < 35;
      if (inBanner) {
        ++inside;
        if (drawn[y * 108 + x] != marker) ++notMarker;
      } else {
        ++outside;
        if (drawn[y * 108 + x] != marker) ADD_FAILURE() << "drawn outside the banner at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(inside, notMarker) << "every pixel of the banner's rectangle is drawn";
  FreeDialogColours();
}

TEST(BannerDrawing, NoBannerControlOrNoRoomDrawsNothing) {
  // 30 x 4 is below the smallest scale, 36 x 5, so the set is built without a banner.
  BannerHost tiny(30, 4);
  BuildDialogColours(tiny.window);
  EXPECT_EQ(0, DialogColours.bannerWidth);
  std::vector<COLORREF> drawn = DrawnBanner(30, 4, RGB(1, 2, 3));
  for (COLORREF c : drawn) ASSERT_EQ(RGB(1, 2, 3), c);
  FreeDialogColours();
  DrawBanner(GetDC(nullptr));  // nothing built: returns without drawing
}

// ---------------------------------------------------------------------------------
// Progress bar

TEST(ProgressArithmetic, PositionFollowsBytesAndStopsAtFull) {
  // One pixel stands for total / fullScale bytes, at least 1: 6548800 / 400 = 16372. The cap has
  // to come before the cut to 16 bits: 0xFFFFFFFF / 16372 = 262336, whose low 16 bits would be 192
  // and not full.
  struct Case { uint32_t bytes, fullScale, total; uint16_t position; } cases[] = {
      {0, 400, 6548800, 0},
      {16371, 400, 6548800, 0},        // 16372 bytes per pixel
      {16372, 400, 6548800, 1},
      {3274400, 400, 6548800, 200},
      {6548800, 400, 6548800, 400},
      {6548800 * 2, 400, 6548800, 400},  // beyond the total: full, not more
      {0xFFFFFFFF, 400, 6548800, 400},
      {5000, 0, 6548800, 0},           // not drawn yet: no division by zero
      {50, 400, 100, 50},              // fewer bytes than pixels: one byte per pixel
      {1000, 400, 0, 400},             // no total known: full at once, no fault
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.position, ProgressPosition(c.bytes, c.fullScale, c.total))
        << c.bytes << " of " << c.total << " on " << c.fullScale;
  }
}

TEST(ProgressArithmetic, StripLiesBetweenTheTwoPositionsEitherWay) {
  const RECT inner = {2, 2, 202, 8};
  // left = 2 + 10 and right = 2 + 25, with the right edge excluded: 15 columns. Since the strip is
  // inverted, the same rectangle fills or empties the bar, and the order of the positions must not
  // matter.
  RECT filling = ProgressStrip(inner, 10, 25);
  RECT emptying = ProgressStrip(inner, 25, 10);
  for (const RECT& r : {filling, emptying}) {
    EXPECT_EQ(12, r.left);
    EXPECT_EQ(27, r.right);
    EXPECT_EQ(2, r.top);
    EXPECT_EQ(8, r.bottom);
  }
}

// A visible bar window of 204 x 10 pixels (full scale 200) on the screen, drawn the way
// the main dialog's WM_DRAWITEM draws it.
class ProgressBarWindow : public ::testing::Test {
 protected:
  // A frame of 2 pixels on each side leaves 204 - 4 = 200 columns, the full scale.
  static constexpr int WIDTH = 204, HEIGHT = 10;
  HWND bar = nullptr;
  void SetUp() override {
    // BytesDone and Flags are globals of the program, so each test starts with them cleared and
    // clears them again.
    BytesDone = 0;
    Flags.PublicationInstalled = false;
    // Topmost, as pixels covered by another window cannot be read back.
    bar = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE, 50, 50, WIDTH, HEIGHT, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, bar);
    // Has the control paint its own background now, before the bar is drawn over it.
    UpdateWindow(bar);
    AttachProgressBar(bar);
  }
  void TearDown() override {
    DestroyWindow(bar);
    AttachProgressBar(nullptr);
    BytesDone = 0;
    Flags.PublicationInstalled = false;
  }
  void Draw() {
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = ID_PROGRESS;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = bar;
    item.hDC = GetDC(bar);
    GetClientRect(bar, &item.rcItem);
    DrawProgressBar(&item);
    ReleaseDC(bar, item.hDC);
  }
  // The filled length read back from the window: pixels of the middle row whose
  // colour is the inverse caption colour, checking the frame and the rest.
  void ExpectShows(int filled) {
    if (!ScreenHasTrueColour()) return;
    COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION) & 0xFFFFFF;
    // The complement also sets the unused top byte, which the mask clears again, as GetPixel
    // returns it as 0.
    COLORREF inverse = ~caption & 0xFFFFFF;
    HDC dc = GetDC(bar);
    for (int x = 0; x < WIDTH; ++x) {
      COLORREF expected = (x >= 2 && x < 2 + filled) ? inverse : caption;
      ASSERT_EQ(Hex(expected), Hex(GetPixel(dc, x, HEIGHT / 2))) << "column " << x << ", filled " << filled;
    }
    // Column 20 is inside the bar once more than 18 pixels are filled, so an inversion that ran
    // into the frame would show.
    for (int y : {0, 1, HEIGHT - 2, HEIGHT - 1}) {
      ASSERT_EQ(Hex(caption), Hex(GetPixel(dc, 20, y))) << "frame row " << y;
    }
    ReleaseDC(bar, dc);
  }
};

TEST_F(ProgressBarWindow, FullDrawSetsTheScaleAndUpdatesInvertOnlyTheStrip) {
  Draw();
  EXPECT_EQ(200u, ProgressBarShown().fullScale);
  ExpectShows(0);
  uint32_t total = ProgressFullScaleTotal();
  struct Step { uint32_t bytes; } steps[] = {{total / 4}, {total / 2}, {total}, {total + 5000000}, {total / 8}, {0}};
  for (const Step& s : steps) {
    BytesDone = s.bytes;
    UpdateProgress();
    uint16_t expected = ProgressPosition(s.bytes, 200, total);
    EXPECT_EQ(expected, ProgressBarShown().position);
    ExpectShows(expected);
  }
}

TEST_F(ProgressBarWindow, UpdatesTouchOnlyTheStripThatChanged) {
  if (!ScreenHasTrueColour()) GTEST_SKIP() << "exact colours need a true-colour screen";
  uint32_t total = ProgressFullScaleTotal();
  if (total < 400) GTEST_SKIP() << "this build has no payload total";
  // The step that ProgressPosition uses for a scale of 200, so n * bytesPerPixel lies exactly at
  // pixel n.
  const uint32_t bytesPerPixel = total / 200;
  Draw();
  BytesDone = 50 * bytesPerPixel;
  UpdateProgress();
  ASSERT_EQ(50, ProgressBarShown().position);
  // Markers in the filled part, just left of the strip that the next update inverts,
  // and in the empty part beyond it: a full redraw would paint over them.
  const COLORREF marker = RGB(1, 2, 3);
  HDC dc = GetDC(bar);
  // Columns 2 to 51 are filled: 3 lies inside, 51 is the last of them and 150 is still empty.
  for (int x : {3, 51, 150}) SetPixel(dc, x, HEIGHT / 2, marker);
  BytesDone = 100 * bytesPerPixel;  // 100 pixels: inverts columns 52 to 101
  UpdateProgress();
  BytesDone = 101 * bytesPerPixel - 1;  // the same pixel position: nothing is drawn
  UpdateProgress();
  EXPECT_EQ(100, ProgressBarShown().position);
  EXPECT_EQ(Hex(marker), Hex(GetPixel(dc, 3, HEIGHT / 2)));
  // An update that began one column early would have inverted this marker.
  EXPECT_EQ(Hex(marker), Hex(GetPixel(dc, 51, HEIGHT / 2)));
  EXPECT_EQ(Hex(marker), Hex(GetPixel(dc, 150, HEIGHT / 2)));
  COLORREF inverse = ~GetSysColor(COLOR_ACTIVECAPTION) & 0xFFFFFF;
  // The first and the last column of the strip: 2 + 50 and 2 + 100 - 1.
  EXPECT_EQ(Hex(inverse), Hex(GetPixel(dc, 52, HEIGHT / 2)));
  EXPECT_EQ(Hex(inverse), Hex(GetPixel(dc, 101, HEIGHT / 2)));
  ReleaseDC(bar, dc);
}

TEST_F(ProgressBarWindow, AnUpdateBeforeTheFirstDrawWaitsForIt) {
  uint32_t total = ProgressFullScaleTotal();
  BytesDone = total / 2 + 1;
  uint16_t expected = ProgressPosition(BytesDone, 200, total);
  // Guards the test itself: with position 0 the checks below would hold even if nothing were
  // drawn.
  ASSERT_GT(expected, 0);
  UpdateProgress();  // the bar has no scale yet: nothing is drawn, nothing divides by 0
  EXPECT_EQ(0u, ProgressBarShown().fullScale);
  EXPECT_EQ(0, ProgressBarShown().position);
  // The first full draw sets the scale and takes up the bytes counted meanwhile.
  Draw();
  EXPECT_EQ(expected, ProgressBarShown().position);
  ExpectShows(expected);
}

TEST_F(ProgressBarWindow, AnInstalledPublicationShowsFullAndARedrawRepeatsThePosition) {
  // BytesDone is still 0 from SetUp, so the full bar can come only from the flag.
  Flags.PublicationInstalled = true;
  Draw();
  EXPECT_EQ(200, ProgressBarShown().position);
  ExpectShows(200);
  Flags.PublicationInstalled = false;
  BytesDone = ProgressFullScaleTotal() / 4;
  UpdateProgress();
  uint16_t quarter = ProgressBarShown().position;
  // Activation invalidates the bar: the full redraw paints the caption colour and one
  // inversion up to the same position.
  InvalidateRect(bar, nullptr, TRUE);
  // Makes the control paint over the bar now, so the redraw cannot rely on pixels left from
  // before.
  UpdateWindow(bar);
  Draw();
  EXPECT_EQ(quarter, ProgressBarShown().position);
  ExpectShows(quarter);
}

}  // namespace
