// What the scenarios expect of the setup's main dialog (template 102): control ids,
// template positions in dialog units, and the texts the user sees. Written down here
// independently of the engine's own headers, so that a wrong id or text in the engine
// shows up as a failing scenario.
#pragma once

namespace setup_dialog {

constexpr const char SETUP_CAPTION[] = "Setup - Quillmark Atlas (2013)";
constexpr const char UNINSTALL_CAPTION[] = "Uninstall - Quillmark Atlas (2013)";
constexpr const char DEFAULT_GROUP[] = "Quillmark";
constexpr const char DEFAULT_SUBPATH[] = "Quillmark\\Atlas\\Sixth\\2013";
constexpr const char SETTINGS_KEY[] = "Software\\Leafwork\\Quillmark Atlas, 6th Edition, 2013";

constexpr const char CONFLICT_CAPTION[] = "This process was not able to proceed due to a conflict";
constexpr const char CONFLICT_SECURITY_TEXT[] = "There may be a security difficulty or some other resource issue.";
constexpr const char CONFLICT_SETUP_TEXT[] =
    "Setup (possibly for a different version) is already running.\n"
    "Please close it and click [Retry]\n"
    "or click [Cancel] to switch to it.";

enum ControlId {
  INSTALL = 1,
  EXIT = 2,
  GROUP_FIELD = 999,
  FOLDER_FIELD = 1000,
  GROUP_LABEL = 1004,
  FOLDER_LABEL = 1005,
  BROWSE = 1007,
  RESET = 1008,
  UNINSTALL = 1013,
  STATUS = 1014,
  PROGRAM_ICON = 1016,
  OPTIONS_FRAME = 1019,
  PROGRESS = 1020,
  HINT = 1021,
  NOTICE = 1022,
  BANNER = 1023,
  ADMIN = 1027,
  OPTIONS = 1032,
};

// Which parts of a control's template rectangle a scenario can compare.
enum RectCheck {
  RECT_ALL = 1,       // position and size
  RECT_NO_HEIGHT = 2, // position and width: the combo box (template height is its
                      // dropped-down height) and the folder field (grows with the font)
  RECT_POSITION = 3,  // position only: the icon takes the icon's size
};

struct TemplateControl {
  int id;
  int x, y, cx, cy;  // dialog units, as in the template
  bool inPanel;      // one of the options panel's controls
  RectCheck check;
};

// In template order.
constexpr TemplateControl TEMPLATE_CONTROLS[] = {
    {OPTIONS_FRAME, 4, 59, 282, 48, true, RECT_ALL},
    {OPTIONS, 8, 54, 44, 12, false, RECT_ALL},
    {GROUP_LABEL, 8, 70, 64, 8, true, RECT_ALL},
    {GROUP_FIELD, 72, 68, 146, 88, true, RECT_NO_HEIGHT},
    {RESET, 238, 68, 44, 12, true, RECT_ALL},
    {FOLDER_LABEL, 8, 91, 64, 8, true, RECT_ALL},
    {FOLDER_FIELD, 72, 90, 146, 12, true, RECT_NO_HEIGHT},
    {BROWSE, 238, 90, 44, 12, true, RECT_ALL},
    {UNINSTALL, 8, 118, 44, 14, false, RECT_ALL},
    {INSTALL, 238, 118, 44, 14, false, RECT_ALL},
    {ADMIN, 8, 138, 44, 14, false, RECT_ALL},
    {EXIT, 238, 138, 44, 14, false, RECT_ALL},
    {HINT, 72, 115, 146, 38, false, RECT_ALL},
    {STATUS, 40, 160, 120, 8, false, RECT_ALL},
    {PROGRESS, 8, 171, 274, 5, false, RECT_ALL},
    {BANNER, 210, 177, 72, 34, false, RECT_ALL},
    {NOTICE, 8, 179, 196, 32, false, RECT_ALL},
    {PROGRAM_ICON, 238, 27, 0, 0, false, RECT_POSITION},
};

constexpr int TEMPLATE_WIDTH = 290;   // dialog units
constexpr int TEMPLATE_HEIGHT = 211;
constexpr const char TEMPLATE_FONT[] = "MS Sans Serif";
constexpr unsigned short TEMPLATE_POINTS = 8;

}  // namespace setup_dialog
