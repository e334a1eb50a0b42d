// The options panel: expanding puts every control at its template position and the
// dialog at its template size; collapsing moves the controls below the panel up by
// the panel's height less half a base unit and hides the panel; both, repeated, come
// back to exactly the same rectangles.
#include <gtest/gtest.h>

#include <map>

#include "driver.h"
#include "setup_dialog.h"

using namespace setup_dialog;

namespace {

typedef std::map<int, RECT> Layout;

Layout ReadLayout(HWND dialog) {
  Layout layout;
  for (const TemplateControl& c : TEMPLATE_CONTROLS) layout[c.id] = ControlRect(dialog, c.id);
  return layout;
}

RECT TemplatePixels(const TemplateControl& c) {
  return DialogUnitsToPixels(TEMPLATE_FONT, TEMPLATE_POINTS, c.x, c.y, c.cx, c.cy);
}

std::string RectString(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
         "x" + std::to_string(r.bottom - r.top);
}

// Compares what `check` allows; `dy` is the expected vertical offset from `expected`.
void ExpectRect(const TemplateControl& c, const RECT& expected, int dy, const RECT& actual) {
  std::string message = "control " + std::to_string(c.id) + ": expected " + RectString(expected) +
                        " moved by " + std::to_string(dy) + ", is " + RectString(actual);
  EXPECT_EQ(expected.left, actual.left) << message;
  EXPECT_EQ(expected.top + dy, actual.top) << message;
  if (c.check == RECT_POSITION) return;
  EXPECT_EQ(expected.right - expected.left, actual.right - actual.left) << message;
  if (c.check == RECT_NO_HEIGHT) return;
  EXPECT_EQ(expected.bottom - expected.top, actual.bottom - actual.top) << message;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

void ToggleAndWait(HWND dialog, const char* newText) {
  ASSERT_TRUE(Click(dialog, OPTIONS));
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == newText; }))
      << "options button reads " << ControlText(dialog, OPTIONS);
}

}  // namespace

TEST(OptionsPanel, ExpandsToTemplateAndCollapsesBackExactly) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }));

  const RECT templateClient = DialogUnitsToPixels(TEMPLATE_FONT, TEMPLATE_POINTS, 0, 0, TEMPLATE_WIDTH,
                                                  TEMPLATE_HEIGHT);
  ASSERT_GT(templateClient.bottom, 0) << "could not map dialog units";
  const RECT frame = TemplatePixels(TEMPLATE_CONTROLS[0]);
  // The collapse offset: half a vertical base unit, less the panel's height.
  const int d = HIWORD(GetDialogBaseUnits()) / 2 + frame.top - frame.bottom;
  ASSERT_LT(d, 0);

  const Layout collapsed = ReadLayout(dialog);
  const RECT collapsedClient = ClientRect(dialog);
  for (const TemplateControl& c : TEMPLATE_CONTROLS) {
    if (c.inPanel) continue;
    RECT expected = TemplatePixels(c);
    ExpectRect(c, expected, expected.top >= frame.top ? d : 0, collapsed.at(c.id));
  }
  EXPECT_EQ(templateClient.bottom + d, collapsedClient.bottom) << "collapsed client height";
  EXPECT_EQ(templateClient.right, collapsedClient.right) << "client width";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ToggleAndWait(dialog, "O&ptions <<");
    const Layout expanded = ReadLayout(dialog);
    for (const TemplateControl& c : TEMPLATE_CONTROLS) {
      ExpectRect(c, TemplatePixels(c), 0, expanded.at(c.id));
      if (c.inPanel) {
        EXPECT_TRUE(ControlVisible(dialog, c.id)) << "panel control " << c.id << " hidden";
      }
    }
    EXPECT_TRUE(SameRect(templateClient, ClientRect(dialog)))
        << "expanded client " << RectString(ClientRect(dialog)) << ", template " << RectString(templateClient);

    ToggleAndWait(dialog, "O&ptions >>");
    const Layout again = ReadLayout(dialog);
    for (const TemplateControl& c : TEMPLATE_CONTROLS) {
      EXPECT_TRUE(SameRect(collapsed.at(c.id), again.at(c.id)))
          << "control " << c.id << " was " << RectString(collapsed.at(c.id)) << ", is " << RectString(again.at(c.id));
      if (c.inPanel) {
        EXPECT_FALSE(ControlVisible(dialog, c.id)) << "panel control " << c.id << " shown";
      }
    }
    EXPECT_TRUE(SameRect(collapsedClient, ClientRect(dialog))) << "collapsed client " << RectString(ClientRect(dialog));
  }

  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
  EXPECT_EQ(0u, code);
}

// The panel's controls are usable once it is expanded: both fields and Browse are
// enabled, and Reset stays disabled while both fields hold their defaults.
TEST(OptionsPanel, ExpandedPanelEnablesFieldsButNotReset) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; }));
  ToggleAndWait(dialog, "O&ptions <<");
  for (int id : {GROUP_FIELD, FOLDER_FIELD, GROUP_LABEL, FOLDER_LABEL, BROWSE})
    EXPECT_TRUE(ControlEnabled(dialog, id)) << "control " << id << " disabled";
  EXPECT_FALSE(ControlEnabled(dialog, RESET)) << "Reset enabled with both defaults";
  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code));
}
