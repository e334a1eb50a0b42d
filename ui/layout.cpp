#include "ui/layout.h"

#include "base/build_constants.h"
#include "base/file_util.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "base/text_util.h"
#include "base/process_values.h"
#include "install/folder_path.h"
#include "rollback/recorded_installation.h"
#include "ui/dialog_facts.h"

namespace {

// The fonts the main dialog creates for its controls; deleted by DeleteDialogFonts.
struct DialogFonts {
  HFONT field;   // font of fields 999 and 1000, or null
  HFONT notice;  // font of the notice line 1022, or null
};
DialogFonts Fonts = {};

// The main dialog's options panel. It opens expanded, as the template lays it out;
// ToggleOptionsPanel is its one writer.
struct OptionsPanel {
  bool collapsed;
  // The group box's edges in client pixels, saved when the panel collapses.
  int savedTop;
  int savedBottom;
};
OptionsPanel Panel = {};

constexpr int LOGFONT_SIZE = 60;  // sizeof(LOGFONTA)
static_assert(sizeof(LOGFONTA) == LOGFONT_SIZE, "LOGFONTA layout");

// The controls of the options panel (the group box and its six controls).
const int PANEL_CONTROLS[] = {ID_GROUP_LABEL, ID_GROUP_FIELD, ID_RESET, ID_FOLDER_LABEL,
                              ID_FOLDER_FIELD, ID_BROWSE, ID_OPTIONS_FRAME};
// The panel controls that UpdateButtonStates enables and disables.
const int PANEL_INPUTS[] = {ID_GROUP_FIELD, ID_FOLDER_FIELD, ID_GROUP_LABEL, ID_FOLDER_LABEL,
                            ID_BROWSE, ID_RESET};
// The hidden panel's labels and buttons, disabled while it is collapsed.
const int PANEL_LABELS_AND_BUTTONS[] = {ID_GROUP_LABEL, ID_RESET, ID_FOLDER_LABEL, ID_BROWSE};

bool IsPanelControl(int id) {
  for (int panelId : PANEL_CONTROLS) {
    if (panelId == id) return true;
  }
  return false;
}

void EnableControl(int id, bool enabled) {
  EnableWindow(GetDlgItem(MainDialog, id), enabled ? TRUE : FALSE);
}

template <int N>
void EnableControls(const int (&ids)[N], bool enabled) {
  for (int id : ids) EnableControl(id, enabled);
}

// tmHeight of the font selected on a screen device context.
int MeasureFontHeight(HDC screen, HGDIOBJ font) {
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICA metrics;
  FillBytes(sizeof metrics, &metrics, 0);
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  return metrics.tmHeight;
}

bool SameText(const char* a, const char* b) {
  uint16_t length = TextLength(a);
  return length == TextLength(b) && CompareBytes(length, a, b) == 0;
}

// The window rectangle of child in the dialog's client coordinates.
bool ClientRectOf(HWND dialog, HWND child, RECT* rect) {
  if (!GetWindowRect(child, rect)) return false;
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(rect), 2);
  return true;
}

}  // namespace

namespace {

// The notice line's font: the dialog's font without the font association clipping.
// Returns the dialog font's height (tmHeight, pixels), 0 when it has none.
int SetNoticeFont(HWND dialog) {
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (dialogFont == nullptr) return 0;
  LOGFONTA notice;
  FillBytes(sizeof notice, &notice, 0);
  if (GetObjectA(dialogFont, LOGFONT_SIZE, &notice) != 0) {
    notice.lfClipPrecision |= CLIP_DFA_DISABLE;
    Fonts.notice = CreateFontIndirectA(&notice);
    if (Fonts.notice != nullptr) SendDlgItemMessageA(dialog, ID_NOTICE, WM_SETFONT, WPARAM(Fonts.notice), FALSE);
  }
  int height = 0;
  HDC screen = GetDC(nullptr);
  if (screen != nullptr) {
    height = MeasureFontHeight(screen, dialogFont);
    ReleaseDC(nullptr, screen);
  }
  return height;
}

// The fields' font: the icon title font's face ("System" when there is none) at the
// dialog font's height, normal weight. Null when it cannot be created.
HFONT CreateFieldFont(int dialogHeight) {
  LOGFONTA field;
  FillBytes(sizeof field, &field, 0);
  if (!SystemParametersInfoA(SPI_GETICONTITLELOGFONT, LOGFONT_SIZE, &field, 0)) {
    FillBytes(sizeof field, &field, 0);
    CopyBytes(sizeof "System", "System", field.lfFaceName);
  }
  char face[LF_FACESIZE];
  CopyBytes(LF_FACESIZE, field.lfFaceName, face);
  FillBytes(sizeof field, &field, 0);
  CopyBytes(LF_FACESIZE, face, field.lfFaceName);
  field.lfFaceName[LF_FACESIZE - 1] = 0;
  field.lfHeight = LONG(uint16_t(dialogHeight));
  field.lfCharSet = DEFAULT_CHARSET;
  field.lfWeight = FW_NORMAL;
  return CreateFontIndirectA(&field);
}

// Makes the folder field tall enough for the field font when that font is taller than
// the dialog's: its height plus half the smaller of it and the system font's.
void SizeFolderField(HWND dialog, int dialogHeight) {
  int fieldHeight = 0;
  int systemHeight = 0;
  HDC screen = GetDC(nullptr);
  if (screen != nullptr) {
    systemHeight = MeasureFontHeight(screen, GetStockObject(SYSTEM_FONT));
    fieldHeight = MeasureFontHeight(screen, Fonts.field);
    ReleaseDC(nullptr, screen);
  }
  if (int16_t(fieldHeight) <= int16_t(dialogHeight)) return;
  int smaller = systemHeight < fieldHeight ? systemHeight : fieldHeight;
  HWND folderField = GetDlgItem(dialog, ID_FOLDER_FIELD);
  RECT rect;
  if (GetWindowRect(folderField, &rect)) {
    SetWindowPos(folderField, nullptr, 0, 0, rect.right - rect.left, smaller / 2 + fieldHeight,
                 SWP_NOZORDER | SWP_NOMOVE);
  }
}

}  // namespace

bool OptionsPanelCollapsed() { return Panel.collapsed; }

int SystemFontHeight() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  int height = MeasureFontHeight(screen, GetStockObject(SYSTEM_FONT));
  ReleaseDC(nullptr, screen);
  return height;
}

void SetupDialogFonts(HWND dialog) {
  int dialogHeight = SetNoticeFont(dialog);
  Fonts.field = CreateFieldFont(dialogHeight);
  if (Fonts.field == nullptr) return;
  SizeFolderField(dialog, dialogHeight);
  SendDlgItemMessageA(dialog, ID_GROUP_FIELD, WM_SETFONT, WPARAM(Fonts.field), FALSE);
  SendDlgItemMessageA(dialog, ID_FOLDER_FIELD, WM_SETFONT, WPARAM(Fonts.field), FALSE);
}

void DeleteDialogFonts() {
  if (Fonts.field != nullptr) DeleteObject(Fonts.field);
  if (Fonts.notice != nullptr) DeleteObject(Fonts.notice);
  Fonts.field = nullptr;
  Fonts.notice = nullptr;
}

void CollapseNewOptionsPanel() {
  Panel = OptionsPanel{};
  ToggleOptionsPanel();
}

void ToggleOptionsPanel() {
  HWND dialog = MainDialog;
  int unit = HIWORD(GetDialogBaseUnits());
  SetDlgItemTextA(dialog, ID_OPTIONS, Panel.collapsed ? "O&ptions <<" : "O&ptions >>");

  RECT window;
  GetWindowRect(dialog, &window);
  RECT frame;
  if (ClientRectOf(dialog, GetDlgItem(dialog, ID_OPTIONS_FRAME), &frame) && !Panel.collapsed) {
    Panel.savedTop = frame.top;
    Panel.savedBottom = frame.bottom;
  }
  int delta = unit / 2 + Panel.savedTop - Panel.savedBottom;
  if (Panel.collapsed) delta = -delta;

  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left,
               window.bottom - window.top + delta, SWP_NOZORDER | SWP_NOMOVE);

  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect;
    if (!ClientRectOf(dialog, child, &rect)) continue;
    if (rect.top < Panel.savedTop) continue;
    if (IsPanelControl(GetDlgCtrlID(child))) {
      ShowWindow(child, Panel.collapsed ? SW_SHOW : SW_HIDE);
    } else {
      SetWindowPos(child, nullptr, rect.left, rect.top + delta, 0, 0,
                   SWP_NOZORDER | SWP_NOSIZE);
    }
  }

  Panel.collapsed = !Panel.collapsed;
  InvalidateRect(dialog, nullptr, TRUE);
}

void UpdateButtonStates() {
  HWND install = GetDlgItem(MainDialog, ID_INSTALL);
  EnableWindow(install, (!Flags.InstallLocked && Process.RunMode != RUN_MODE_UNINSTALLER) ? TRUE : FALSE);
  EnableControls(PANEL_INPUTS, true);
  EnableControl(ID_UNINSTALL, Flags.InstallationPresent);
  SetWindowTextA(install, Flags.PublicationInstalled ? "Re&install" : "&Install");

  if (!Flags.PublicationInstalled && !SetupCanInstall()) EnableWindow(install, FALSE);

  ShowInstallStatus();
  UpdateResetButton();

  if (Flags.InstallationPresent) EnableControls(PANEL_INPUTS, false);
  if (!IsWindowEnabled(install)) {
    EnableControls(PANEL_INPUTS, false);
    SendMessageA(MainDialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(MainDialog, ID_UNINSTALL)), TRUE);
  }
  if (Panel.collapsed) EnableControls(PANEL_LABELS_AND_BUTTONS, false);
  // While an installation runs, Install and Uninstall stay disabled as the sequence
  // left them: the Options command recomputes the states in the middle of it.
  if (Flags.InstallRunning) {
    EnableWindow(install, FALSE);
    EnableControl(ID_UNINSTALL, false);
  }
}

void ShowInstallStatus() {
  char text[32];
  text[0] = 0;
  if (!Flags.PublicationInstalled) AppendText(text, Flags.InstallationPresent ? "Partially " : "Not ");
  AppendText(text, "Installed");
  SetDlgItemTextA(MainDialog, ID_STATUS, text);
}

void UpdateResetButton() {
  bool defaults = SameText(GroupText, DEFAULT_GROUP) && SameText(InstallFolder.FolderText, InstallFolder.DefaultFolder);
  EnableControl(ID_RESET, !defaults);
}

void SetWideText(HWND window, const char* text) {
  constexpr int SCRATCH = 512;
  wchar_t wide[SCRATCH];
  int i = 0;
  for (; i < SCRATCH - 1 && text[i] != 0; ++i) wide[i] = wchar_t(uint8_t(text[i]));
  wide[i] = 0;
  // A text longer than the scratch buffer is set whole as 8-bit text, never cut.
  if (text[i] != 0 || !SetWindowTextW(window, wide)) SetWindowTextA(window, text);
}
