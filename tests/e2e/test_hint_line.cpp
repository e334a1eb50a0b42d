// The hint line and the hover frame under real pointer input (xdotool): hovering each
// control shows its hint (a disabled Uninstall and Reset too), a label frames its field
// and the label together, the status line hands a hover frame back to the focused
// control, clicking a label puts the focus into its field, the frame on the focused
// control goes after 400 ms while its hint stays, and clicking into the hint line
// leaves the focus where the last frame was.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "driver_input.h"
#include "setup_dialog.h"
#include "ui/banner.h"

using namespace setup_dialog;
using real_input::CentreOf;

namespace {

constexpr DWORD HINT_WAIT_MS = 3000;
constexpr int HOVER_ATTEMPTS = 3;
constexpr DWORD FRAME_GONE_WAIT_MS = 8000;    // the 4000 ms hover frame, with a generous margin
// The 400 ms frame on the focused control, and an immediate move, likewise; still well
// below the 4000 ms after which any hover frame moves on by itself.
constexpr DWORD FOCUS_FRAME_GONE_MS = 3000;

const char GROUP_HINT[] = "Accept the suggested default or choose another Windows Start Group name";
const char FOLDER_HINT[] = "Accept the default or choose an alternative local machine folder";
const char INSTALL_HINT[] = "Install will copy this publication to your system, after above information is entered";
const char EXIT_HINT[] = "Exit leaves this installer now";
const char UNINSTALL_HINT[] = "Uninstall removes the publication from your system";
const char OPTIONS_COLLAPSED_HINT[] = "Specify Installation Folder or Start Menu Group";
const char OPTIONS_EXPANDED_HINT[] = "Hide Options";
const char BROWSE_HINT[] = "Explore and choose a destination from the existing folders";
const char RESET_HINT[] = "Resets the Start Menu and Installation Folder settings to their default values";

COLORREF NearestOnScreen(void* context, COLORREF colour) {
  return GetNearestColor(static_cast<HDC>(context), colour);
}

// The hover frame's colour as the setup derives it from this desktop's system colours.
COLORREF FrameColour() {
  SystemColourFacts facts = {GetSysColor(COLOR_BTNFACE),  GetSysColor(COLOR_WINDOW),
                             GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNTEXT),
                             GetSysColor(COLOR_INFOBK),    GetSysColor(COLOR_INFOTEXT)};
  HDC screen = GetDC(nullptr);
  COLORREF frame = DeriveDialogColours(facts, NearestOnScreen, screen).frame;
  ReleaseDC(nullptr, screen);
  return frame;
}

COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return colour;
}

std::string Hex(COLORREF colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06lX", static_cast<unsigned long>(colour));
  return text;
}

// Points on the three-pixel ring just outside `rect` (screen coordinates): the middle
// of the left and of the right edge, 2 pixels out.
struct RingPoints {
  POINT left, right;
};
RingPoints RingAround(const RECT& rect) {
  int y = (rect.top + rect.bottom) / 2;
  return {{rect.left - 2, y}, {rect.right + 1, y}};
}
RECT WindowRectOf(HWND dialog, int id) {
  RECT rect = {};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  return rect;
}
// The screen shows this test's desktop only while it is on top of the desktops of
// parallel tests: a reading counts when it was on top before and after.
bool RingDrawn(real_input::Pointer& pointer, const RECT& rect, COLORREF frame) {
  RingPoints ring = RingAround(rect);
  if (!pointer.OnTop()) return false;
  bool drawn = ScreenPixel(ring.left.x, ring.left.y) == frame && ScreenPixel(ring.right.x, ring.right.y) == frame;
  return drawn && pointer.OnTop();
}
bool RingGone(real_input::Pointer& pointer, const RECT& rect, COLORREF frame) {
  RingPoints ring = RingAround(rect);
  if (!pointer.OnTop()) return false;
  bool gone = ScreenPixel(ring.left.x, ring.left.y) != frame && ScreenPixel(ring.right.x, ring.right.y) != frame;
  return gone && pointer.OnTop();
}

class HintLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(pointer_.Begin(&why)) << why;
    dialog_ = setup_.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog_);
    ASSERT_TRUE(pointer_.FindDesktop(&why)) << why;
    ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog_, OPTIONS) == "O&ptions >>"; }));
  }
  void TearDown() override {
    if (dialog_ == nullptr || !IsRunning(setup_.Process())) return;
    Click(dialog_, EXIT);
    DWORD code = 1234;
    EXPECT_TRUE(WaitForExit(setup_.Process(), WAIT_MS, &code));
    EXPECT_EQ(0u, code);
  }

  // The dialog follows the mouse only while it is the active window. Parallel tests
  // move the X input focus between their desktops; a dialog that lost its activation
  // gets it back as a user's would, by a click on it (on the status line, which
  // does nothing).
  void EnsureActive() {
    if (GetForegroundWindow() == dialog_) return;
    pointer_.FocusDesktop();
    if (WaitUntil([&] { return GetForegroundWindow() == dialog_; }, 1000)) return;
    RealClick(STATUS);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == dialog_; }))
        << "the setup's dialog is not active; the foreground window is " << GetForegroundWindow();
  }

  // Hovers control `id` and waits for `hint` in the hint line.
  void ExpectHoverHint(int id, const char* hint) {
    EnsureActive();
    // Under a loaded machine a motion now and then reaches the dialog without the hover
    // taking effect; the user's mouse would move on a little, so does this.
    bool shown = false;
    for (int attempt = 0; attempt < HOVER_ATTEMPTS && !shown; ++attempt) {
      ASSERT_TRUE(pointer_.MoveTo(CentreOf(GetDlgItem(dialog_, id)), attempt > 0))
          << "the pointer did not reach control " << id;
      shown = WaitUntil([&] { return ControlText(dialog_, HINT) == hint; }, HINT_WAIT_MS);
    }
    EXPECT_TRUE(shown)
        << "hovering control " << id << ": the hint line reads \"" << ControlText(dialog_, HINT) << "\", expected \""
        << hint << "\"";
  }
  void RealClick(int id) {
    ASSERT_TRUE(pointer_.MoveTo(CentreOf(GetDlgItem(dialog_, id))));
    ASSERT_TRUE(pointer_.Press());
    ASSERT_TRUE(pointer_.Release());
  }
  void Expand() {
    RealClick(OPTIONS);
    ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog_, OPTIONS) == "O&ptions <<"; }))
        << "the options button reads " << ControlText(dialog_, OPTIONS);
  }

  real_input::Pointer pointer_;
  SetupSession setup_;
  HWND dialog_ = nullptr;
};

TEST_F(HintLine, HoveringEachControlShowsItsHintDisabledOnesToo) {
  ASSERT_FALSE(ControlEnabled(dialog_, UNINSTALL)) << "nothing is installed: Uninstall should be disabled";
  struct Row {
    int id;
    const char* hint;
  };
  const Row collapsed[] = {
      {UNINSTALL, UNINSTALL_HINT}, {OPTIONS, OPTIONS_COLLAPSED_HINT}, {INSTALL, INSTALL_HINT}, {EXIT, EXIT_HINT}};
  for (const Row& row : collapsed) ExpectHoverHint(row.id, row.hint);

  Expand();
  EXPECT_EQ(OPTIONS_EXPANDED_HINT, ControlText(dialog_, HINT)) << "the Options command shows the button's hint";
  ASSERT_FALSE(ControlEnabled(dialog_, RESET)) << "both fields hold their defaults: Reset should be disabled";
  const Row expanded[] = {{GROUP_FIELD, GROUP_HINT}, {BROWSE, BROWSE_HINT}, {FOLDER_FIELD, FOLDER_HINT},
                          {RESET, RESET_HINT},       {OPTIONS, OPTIONS_EXPANDED_HINT}, {FOLDER_LABEL, FOLDER_HINT},
                          {GROUP_LABEL, GROUP_HINT}};
  for (const Row& row : expanded) ExpectHoverHint(row.id, row.hint);
}

TEST_F(HintLine, LabelFramesItsFieldAndAClickOnItFocusesTheField) {
  const COLORREF frame = FrameColour();
  Expand();
  ExpectHoverHint(FOLDER_LABEL, FOLDER_HINT);
  // The ring goes round the label and the field together, and round the hint line.
  RECT label = WindowRectOf(dialog_, FOLDER_LABEL);
  RECT field = WindowRectOf(dialog_, FOLDER_FIELD);
  RECT both;
  UnionRect(&both, &label, &field);
  RECT hint = WindowRectOf(dialog_, HINT);
  EXPECT_TRUE(WaitUntil([&] { return RingDrawn(pointer_, both, frame) && RingDrawn(pointer_, hint, frame); }, HINT_WAIT_MS))
      << "frame colour " << Hex(frame) << "; left of the label " << Hex(ScreenPixel(RingAround(both).left.x, RingAround(both).left.y))
      << ", right of the field " << Hex(ScreenPixel(RingAround(both).right.x, RingAround(both).right.y))
      << ", left of the hint line " << Hex(ScreenPixel(RingAround(hint).left.x, RingAround(hint).left.y));
  std::string folder = real_input::ScreenshotFolder();
  if (!folder.empty()) {
    std::string why;
    EXPECT_TRUE(pointer_.Screenshot(folder + "/hint-label-frame.png", &why)) << why;
  }

  // A click on the label puts the focus into the field. The field keeps the frame that
  // came with the hover (4 s), which then goes as a frame on the focused control does;
  // its hint stays.
  HWND folderField = GetDlgItem(dialog_, FOLDER_FIELD);
  ASSERT_TRUE(pointer_.Press());
  ASSERT_TRUE(pointer_.Release());
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(dialog_) == folderField; })) << "the focus is not in the folder field";
  EXPECT_TRUE(WaitUntil([&] { return RingGone(pointer_, both, frame) && RingGone(pointer_, hint, frame); }, FRAME_GONE_WAIT_MS))
      << "the frame on the focused field stayed";
  EXPECT_EQ(FOLDER_HINT, ControlText(dialog_, HINT)) << "the hint of the focused field should stay";
}

TEST_F(HintLine, StatusLineHandsTheHoverFrameBackToTheFocusedControl) {
  const COLORREF frame = FrameColour();
  HWND install = GetDlgItem(dialog_, INSTALL);
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(dialog_) == install; })) << "Install should have the focus";
  ExpectHoverHint(EXIT, EXIT_HINT);
  RECT exitRect = WindowRectOf(dialog_, EXIT);
  EXPECT_TRUE(WaitUntil([&] { return RingDrawn(pointer_, exitRect, frame); }, HINT_WAIT_MS)) << "Exit is not framed";
  // Over the status line the frame moves to the focused Install button with its hint,
  // at once (well before the hover frame's own 4 s).
  ASSERT_TRUE(pointer_.MoveTo(CentreOf(GetDlgItem(dialog_, STATUS))));
  EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog_, HINT) == INSTALL_HINT; }, FOCUS_FRAME_GONE_MS))
      << "the hint line reads \"" << ControlText(dialog_, HINT) << "\"";
  EXPECT_TRUE(WaitUntil([&] { return RingGone(pointer_, exitRect, frame); }, FOCUS_FRAME_GONE_MS)) << "Exit kept its frame";
  // On the focused control the frame goes after 400 ms (well before a hover frame's
  // 4 s) and the hint stays.
  RECT installRect = WindowRectOf(dialog_, INSTALL);
  EXPECT_TRUE(WaitUntil([&] { return RingGone(pointer_, installRect, frame); }, FOCUS_FRAME_GONE_MS))
      << "the frame on the focused Install button stayed";
  EXPECT_EQ(INSTALL_HINT, ControlText(dialog_, HINT));

  // Clicking into the hint line leaves the focus where the last frame was.
  RealClick(HINT);
  Sleep(300);  // the hint line hands the focus on through a posted message
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(dialog_) == install; }))
      << "the focus went to " << GetDlgCtrlID(FocusOf(dialog_));
  EXPECT_NE(GetDlgItem(dialog_, HINT), FocusOf(dialog_));
}

// Down in the Start Menu field opens the list of groups; pressed again with the list
// open it moves the selection in the list as the combo box always does.
TEST_F(HintLine, DownOpensTheStartMenuList) {
  Expand();
  HWND group = GetDlgItem(dialog_, GROUP_FIELD);
  HWND edit = GetWindow(group, GW_CHILD);
  RealClick(GROUP_FIELD);
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(dialog_) == edit; })) << "the group field did not take the focus";
  auto dropped = [&] {
    DWORD_PTR state = 0;
    SendMessageTimeoutA(group, CB_GETDROPPEDSTATE, 0, 0, SMTO_ABORTIFHUNG, 3000, &state);
    return state != 0;
  };
  ASSERT_FALSE(dropped());
  ASSERT_TRUE(pointer_.KeyDown("Down", VK_DOWN));
  ASSERT_TRUE(pointer_.KeyUp("Down", VK_DOWN));
  EXPECT_TRUE(WaitUntil(dropped)) << "Down did not open the list";
  DWORD_PTR before = 0;
  SendMessageTimeoutA(group, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 3000, &before);
  DWORD_PTR count = 0;
  SendMessageTimeoutA(group, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 3000, &count);
  if (count > 1) {
    ASSERT_TRUE(pointer_.KeyDown("Down", VK_DOWN));
    ASSERT_TRUE(pointer_.KeyUp("Down", VK_DOWN));
    EXPECT_TRUE(WaitUntil([&] {
      DWORD_PTR now = 0;
      SendMessageTimeoutA(group, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 3000, &now);
      return now != before;
    })) << "Down in the open list did not move the selection (" << count << " entries)";
    EXPECT_TRUE(dropped()) << "the list closed";
  }
}

}  // namespace
