// The dialogs at 96, 120, 144 and 192 DPI. For each DPI the test sets the system DPI that
// Wine reads when a process starts (HKCU\Control Panel\Desktop LogPixels) and runs this
// program again as a child, which opens the main dialog as the setup does, the scope
// dialog, the closing dialog and the files-in-use notice, and checks that
//   - the process runs at that DPI, and its manifest (the setup's, which the test
//     programs carry) declares system DPI awareness as the loader reads it. Windows lays
//     an unaware process out at 96 DPI and stretches its windows as bitmaps; Wine
//     reports the system DPI to unaware processes as well, so only the declaration can
//     be checked here;
//   - the text of every visible control fits its rectangle, measured with the control's
//     font as the control draws it (wrapped statics, single-line buttons), and no input
//     field is lower than its font;
//   - the scope dialog's texts overlap neither each other nor the buttons;
//   - the banner is the largest quarter scale that fits its control, the progress bar's
//     frame and the hover frame are as wide as 2 and 3 pixels at 96 DPI scaled to the
//     DPI, and the program icon is the size the system asks for, taken from an image of
//     exactly that size.
// Each dialog is saved as a bitmap, BUILD_DIR/dpi-layout/NAME-DPI.bmp, to be looked at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/process_state.h"
#include "tests/wine/test_child.h"
#include "base/process_values.h"
#include "base/system_library.h"
#include "base/build_constants.h"
#include "install/item_table.h"
#include "startup/scope.h"
#include "startup/startup.h"
#include "ui/banner.h"
#include "ui/dialog_facts.h"
#include "ui/hint_line.h"
#include "ui/layout.h"
#include "ui/main_dialog.h"

namespace {

const int DPIS[] = {96, 120, 144, 192};
constexpr int SETUP_ICON_GROUP = 101;
constexpr int UNINSTALLER_ICON_GROUP = 103;

// ---- The child: one DPI -----------------------------------------------------------

void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(5);
  } while (GetTickCount() - start < ms);
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The size `text` takes in `window`'s font: wrapped at `width` (DT_WORDBREAK) or on one
// line, as the control draws it.
SIZE Measure(HWND window, const std::string& text, int width, UINT format) {
  HDC dc = GetDC(window);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT rect = {0, 0, width, 0};
  DrawTextA(dc, text.c_str(), -1, &rect, format | DT_CALCRECT);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

int FontHeight(HWND window) {
  HDC dc = GetDC(window);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return metrics.tmHeight;
}

// The rectangle of `child` in its dialog's client coordinates.
RECT DialogRect(HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Checks the text of every visible child of `dialog` against its rectangle.
void CheckTextsFit(HWND dialog, const char* name) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    std::string kind = ClassOf(child);
    std::string text = TextOf(child);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    RECT client = {};
    GetClientRect(child, &client);
    std::string what = std::string(name) + " control " + std::to_string(GetDlgCtrlID(child)) + " \"" + text + "\"";
    if (lstrcmpiA(kind.c_str(), "Static") == 0) {
      if ((style & SS_TYPEMASK) == SS_ICON || text.empty()) continue;
      UINT format = DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
      SIZE size = Measure(child, text, client.right, format);
      EXPECT_LE(size.cx, client.right) << what;
      EXPECT_LE(size.cy, client.bottom) << what << " is " << size.cy << " pixels high";
    } else if (lstrcmpiA(kind.c_str(), "Button") == 0) {
      LONG type = style & BS_TYPEMASK;
      if (type == BS_OWNERDRAW || type == BS_GROUPBOX || text.empty()) continue;
      // A push button draws its text on one line inside its 3D edge and the focus
      // rectangle: two edges and a pixel of room each side.
      SIZE size = Measure(child, text, 0, DT_SINGLELINE);
      int room = client.right - 2 * (2 * GetSystemMetrics(SM_CXEDGE) + 1);
      EXPECT_LE(size.cx, room) << what << " is " << size.cx << " pixels wide";
      EXPECT_LE(size.cy, client.bottom - 2 * GetSystemMetrics(SM_CYEDGE)) << what;
    } else if (lstrcmpiA(kind.c_str(), "Edit") == 0) {
      if ((style & ES_MULTILINE) != 0) {
        SIZE size = Measure(child, text, client.right, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        EXPECT_LE(size.cy, client.bottom) << what;
      } else {
        EXPECT_LE(FontHeight(child), client.bottom) << what;
      }
    } else if (lstrcmpiA(kind.c_str(), "ComboBox") == 0) {
      HWND edit = GetWindow(child, GW_CHILD);
      ASSERT_NE(nullptr, edit) << what;
      RECT editClient = {};
      GetClientRect(edit, &editClient);
      EXPECT_LE(FontHeight(edit), editClient.bottom) << what;
    }
  }
}

// The number of rings of `colour` just outside the left edge of `rect` (dialog client
// coordinates), counted outward at the rectangle's vertical middle.
int RingsLeftOf(HWND dialog, const RECT& rect, COLORREF colour) {
  HDC dc = GetDC(dialog);
  int y = (rect.top + rect.bottom) / 2, rings = 0;
  while (rings < 20 && GetPixel(dc, rect.left - 1 - rings, y) == colour) ++rings;
  ReleaseDC(dialog, dc);
  return rings;
}

// Writes the window's image, as the screen shows it, as a 24-bit bitmap file.
void SaveWindow(HWND window, const std::string& path) {
  // Shown and drawn first, so that the screen holds what a user would see.
  ShowWindow(window, SW_SHOWNORMAL);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump(300);
  RECT rect;
  GetWindowRect(window, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  DWORD rowBytes = (DWORD(width) * 3 + 3) & ~3u;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + rowBytes * height;
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(out, &file, sizeof file, &written, nullptr);
    WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
    WriteFile(out, bits, rowBytes * height, &written, nullptr);
    CloseHandle(out);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

std::string ShotPath(const char* name, int dpi) {
  const char* build = std::getenv("BUILD_DIR");
  std::string folder = std::string("Z:") + (build != nullptr ? build : "/tmp") + "/dpi-layout";
  for (char& c : folder) c = c == '/' ? '\\' : c;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\" + name + "-" + std::to_string(dpi) + ".bmp";
}

// The width of the image of icon group `id` that the system picks for `size` pixels.
int IconImageWidth(int id, int size) {
  HRSRC group = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  if (group == nullptr) return 0;
  auto directory = static_cast<PBYTE>(LockResource(LoadResource(nullptr, group)));
  int image = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
  HRSRC icon = FindResourceA(nullptr, MAKEINTRESOURCEA(image), MAKEINTRESOURCEA(3));  // RT_ICON
  if (icon == nullptr) return 0;
  auto header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(nullptr, icon)));
  return header != nullptr ? header->biWidth : 0;
}

int IconWidth(HICON icon) {
  ICONINFO info = {};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap = {};
  GetObjectA(info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST(DpiLayoutChild, DialogsAtTheSystemDpi) {
  const char* wanted = std::getenv("DPI_LAYOUT_CHILD");
  if (wanted == nullptr) GTEST_SKIP() << "run by DpiLayout.DialogsFitAtEveryDpi as a child";
  const int dpi = std::atoi(wanted);
  HDC screen = GetDC(nullptr);
  int reported = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(dpi, reported) << "the process does not run at the system DPI";
  typedef BOOL(WINAPI * QuerySettingsFn)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
  auto query = LookUpFunction<QuerySettingsFn>(GetModuleHandleA("kernel32.dll"), "QueryActCtxSettingsW");
  ASSERT_NE(nullptr, query);
  wchar_t aware[16] = {};
  SIZE_T length = 0;
  EXPECT_TRUE(query(0, nullptr, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", aware, 16,
                    &length));
  EXPECT_EQ(std::wstring(L"true"), std::wstring(aware)) << "the manifest does not declare system DPI awareness";
  EXPECT_EQ(ScaleForDpi(3, dpi), ScaleForDpi(3, ScreenDpi()));

  // The main dialog, as the setup opens it.
  ProcessState.ModuleHandle = GetModuleHandleA(nullptr);
  GetModuleFileNameA(nullptr, ProcessState.OwnPath, sizeof ProcessState.OwnPath);
  ProcessState.RunMode = RUN_MODE_SETUP;
  ProcessState.WindowTitle = SETUP_TITLE;
  ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
  LoadProgramIcons();
  HWND dialog = CreateDialogParamA(ProcessState.ModuleHandle, MAKEINTRESOURCEA(MAIN_DIALOG_TEMPLATE), nullptr,
                                   MainDialogProc, 0);
  ASSERT_NE(nullptr, dialog);
  Pump(300);
  CheckTextsFit(dialog, "main dialog");

  // The program icon: the size the system asks for, from an image of that size.
  const int iconSize = GetSystemMetrics(SM_CXICON);
  EXPECT_EQ(iconSize, IconWidth(ProcessState.BigProgramIcon));
  EXPECT_EQ(iconSize, IconImageWidth(SETUP_ICON_GROUP, iconSize)) << "icon group 101 has no image of " << iconSize;
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), IconWidth(ProcessState.SmallProgramIcon));
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), IconImageWidth(SETUP_ICON_GROUP, GetSystemMetrics(SM_CXSMICON)));
  EXPECT_EQ(iconSize, IconImageWidth(UNINSTALLER_ICON_GROUP, iconSize)) << "icon group 103 has no image of " << iconSize;
  HWND iconControl = GetDlgItem(dialog, ID_PROGRAM_ICON);
  RECT iconRect = {};
  GetClientRect(iconControl, &iconRect);
  EXPECT_EQ(iconSize, iconRect.right);

  // The banner: the largest quarter scale that fits its control.
  RECT bannerClient = {};
  GetClientRect(GetDlgItem(dialog, ID_BANNER), &bannerClient);
  ASSERT_NE(nullptr, DialogColours.bannerBitmap);
  BITMAP banner = {};
  GetObjectA(DialogColours.bannerBitmap, sizeof banner, &banner);
  EXPECT_LE(DialogColours.bannerWidth, bannerClient.right);
  EXPECT_LE(DialogColours.bannerHeight, bannerClient.bottom);
  EXPECT_EQ(DialogColours.bannerWidth, banner.bmWidth);

  // The progress bar's frame: 2 pixels at 96 DPI.
  HWND bar = GetDlgItem(dialog, ID_PROGRESS);
  InvalidateRect(bar, nullptr, TRUE);
  UpdateWindow(bar);
  RECT barClient = {};
  GetClientRect(bar, &barClient);
  const ProgressBarState& shown = ProgressBarShown();
  EXPECT_EQ(ScaleForDpi(2, dpi), shown.inner.top - barClient.top);
  EXPECT_EQ(ScaleForDpi(2, dpi), barClient.bottom - shown.inner.bottom);
  EXPECT_EQ(ScaleForDpi(2, dpi), shown.inner.left - barClient.left);
  EXPECT_EQ(uint32_t(barClient.right - 2 * ScaleForDpi(2, dpi)), shown.fullScale);

  // The hover frame: 3 pixels at 96 DPI, around the control and around the hint line.
  HWND exitButton = GetDlgItem(dialog, ID_EXIT);
  ShowHint(exitButton);
  Pump(50);
  LOGBRUSH frame = {};
  GetObjectA(DialogColours.frameBrush, sizeof frame, &frame);
  HDC dialogDc = GetDC(dialog);
  COLORREF frameColour = GetNearestColor(dialogDc, frame.lbColor);
  ReleaseDC(dialog, dialogDc);
  EXPECT_EQ(ScaleForDpi(3, dpi), RingsLeftOf(dialog, DialogRect(exitButton), frameColour));
  EXPECT_EQ(ScaleForDpi(3, dpi), RingsLeftOf(dialog, DialogRect(GetDlgItem(dialog, ID_HINT)), frameColour));
  CheckTextsFit(dialog, "main dialog with a hint");
  SaveWindow(dialog, ShotPath("main", dpi));
  // The options panel shown as well.
  if (OptionsPanelCollapsed()) ToggleOptionsPanel();
  Pump(100);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, ID_FOLDER_FIELD)));
  CheckTextsFit(dialog, "main dialog with its options");
  SaveWindow(dialog, ShotPath("main-options", dpi));
  DestroyWindow(dialog);
  ReleaseDialogResources();
  ProcessState.BigProgramIcon = ProcessState.SmallProgramIcon = nullptr;

  // The scope dialog: texts within their rectangles, apart from each other and above
  // the buttons.
  LoadProgramIcons();
  HWND scope = CreateDialogParamA(ProcessState.ModuleHandle, MAKEINTRESOURCEA(SCOPE_DIALOG_TEMPLATE), nullptr, ScopeDialog, 0);
  ASSERT_NE(nullptr, scope);
  Pump(200);
  CheckTextsFit(scope, "scope dialog");
  std::vector<RECT> texts;
  for (HWND child = GetWindow(scope, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    bool icon = (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
    if (ClassOf(child) == "Static" && !icon && !TextOf(child).empty()) texts.push_back(DialogRect(child));
  }
  ASSERT_EQ(2u, texts.size());
  EXPECT_LE(texts[0].bottom, texts[1].top) << "the scope dialog's texts overlap";
  for (int button : {ID_ALL_USERS, ID_THIS_USER}) {
    RECT buttonRect = DialogRect(GetDlgItem(scope, button));
    for (const RECT& text : texts) EXPECT_LE(text.bottom, buttonRect.top) << "a text reaches over button " << button;
  }
  RECT scopeClient = {};
  GetClientRect(scope, &scopeClient);
  EXPECT_LE(DialogRect(GetDlgItem(scope, ID_ALL_USERS)).bottom, scopeClient.bottom);
  SaveWindow(scope, ShotPath("scope", dpi));
  DestroyWindow(scope);

  // The agreement dialog, the closing dialog and the files-in-use notice, with their
  // template texts.
  ASSERT_NE(nullptr, LoadSystemLibrary("riched32.dll"));
  const struct {
    int id;
    const char* name;
  } plainDialogs[] = {{105, "agreement"}, {109, "closing"}, {110, "in-use"}};
  for (const auto& plainDialog : plainDialogs) {
    HWND plain = CreateDialogParamA(ProcessState.ModuleHandle, MAKEINTRESOURCEA(plainDialog.id), nullptr, PlainDialog, 0);
    ASSERT_NE(nullptr, plain) << plainDialog.name;
    ShowWindow(plain, SW_SHOW);
    Pump(100);
    CheckTextsFit(plain, plainDialog.name);
    SaveWindow(plain, ShotPath(plainDialog.name, dpi));
    DestroyWindow(plain);
  }
}

// ---- The test: every DPI --------------------------------------------------------------

bool SetSystemDpi(int dpi) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  DWORD value = DWORD(dpi);
  bool set = RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
             ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

int RunChild(int dpi) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  return RunTestChild(self, "DpiLayoutChild.*", "DPI_LAYOUT_CHILD", std::to_string(dpi).c_str(), nullptr, true);
}

TEST(DpiLayout, DialogsFitAtEveryDpi) {
  if (std::getenv("DPI_LAYOUT_CHILD") != nullptr) GTEST_SKIP() << "the child runs only its own test";
  for (int dpi : DPIS) {
    ASSERT_TRUE(SetSystemDpi(dpi));
    EXPECT_EQ(0, RunChild(dpi)) << "at " << dpi << " DPI (the child's output is above)";
  }
  SetSystemDpi(96);
}

// A text that wraps to more lines than the template gives it (as with a wider system
// font) grows, and what lies below it moves down with the dialog's bottom.
TEST(DpiLayout, ScopeTextsGrowWithTheirLines) {
  if (std::getenv("DPI_LAYOUT_CHILD") != nullptr) GTEST_SKIP() << "the child runs only its own test";
  ProcessState.ModuleHandle = GetModuleHandleA(nullptr);
  ProcessState.WindowTitle = SETUP_TITLE;
  HWND scope = CreateDialogParamA(ProcessState.ModuleHandle, MAKEINTRESOURCEA(SCOPE_DIALOG_TEMPLATE), nullptr, ScopeDialog, 0);
  ASSERT_NE(nullptr, scope);
  std::vector<HWND> texts;
  for (HWND child = GetWindow(scope, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    bool icon = (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
    if (ClassOf(child) == "Static" && !icon) texts.push_back(child);
  }
  ASSERT_EQ(2u, texts.size());
  RECT before = DialogRect(texts[0]), secondBefore = DialogRect(texts[1]);
  RECT buttonBefore = DialogRect(GetDlgItem(scope, ID_ALL_USERS)), clientBefore = {};
  GetClientRect(scope, &clientBefore);
  // Two lines more in the first text.
  SetWindowTextA(texts[0], (TextOf(texts[0]) + "\nA fourth line.\nA fifth line.").c_str());
  FitDialogTexts(scope);
  RECT after = DialogRect(texts[0]), secondAfter = DialogRect(texts[1]);
  RECT buttonAfter = DialogRect(GetDlgItem(scope, ID_ALL_USERS)), clientAfter = {};
  GetClientRect(scope, &clientAfter);
  int grown = (after.bottom - after.top) - (before.bottom - before.top);
  SIZE needed = Measure(texts[0], TextOf(texts[0]), after.right - after.left, DT_WORDBREAK | DT_EXPANDTABS);
  EXPECT_EQ(needed.cy, after.bottom - after.top);
  EXPECT_GT(grown, 0);
  EXPECT_EQ(secondBefore.top + grown, secondAfter.top);
  EXPECT_EQ(buttonBefore.top + grown, buttonAfter.top);
  EXPECT_EQ(clientBefore.bottom + grown, clientAfter.bottom);
  EXPECT_LE(after.bottom, secondAfter.top);
  EXPECT_LE(secondAfter.bottom, buttonAfter.top);
  // Texts that fit keep their rectangles.
  FitDialogTexts(scope);
  RECT again = DialogRect(texts[1]);
  EXPECT_EQ(secondAfter.top, again.top);
  EXPECT_EQ(secondAfter.bottom, again.bottom);
  DestroyWindow(scope);
}

// The pure scale: what is n pixels at 96 DPI, rounded to the nearest pixel.
TEST(DpiLayout, ScaleForDpi) {
  struct Case {
    int pixels, dpi, scaled;
  } const cases[] = {{2, 96, 2}, {3, 96, 3}, {2, 120, 3}, {3, 120, 4}, {2, 144, 3},
                     {3, 144, 5}, {2, 192, 4}, {3, 192, 6}, {3, 72, 2}, {3, 0, 3}};
  for (const Case& c : cases) EXPECT_EQ(c.scaled, ScaleForDpi(c.pixels, c.dpi)) << c.pixels << " at " << c.dpi;
}

}  // namespace
