// Layout of the main dialog: fonts, the collapsible options panel, the button states
// and the status line.
#pragma once
#include <windows.h>

// True while the main dialog's options panel is collapsed (ToggleOptionsPanel).
bool OptionsPanelCollapsed();
// tmHeight of the stock system font in pixels, 0 when the screen cannot be read.
int SystemFontHeight();

// Creates the field and notice-line fonts and sizes the folder field.
void SetupDialogFonts(HWND dialog);
// Collapses an expanded options panel or expands a collapsed one, moving the controls
// below it and resizing the dialog.
void ToggleOptionsPanel();
// As the main dialog initialises: takes its options panel as the template lays it out,
// expanded, and collapses it.
void CollapseNewOptionsPanel();
// Recomputes the enabling and texts of the buttons and panel controls from the state.
void UpdateButtonStates();
// Sets the status line 1014: "Installed", "Partially Installed" or "Not Installed".
void ShowInstallStatus();
// Reset is disabled exactly when both fields hold their defaults.
void UpdateResetButton();
// Sets the text taken as ISO 8859-1 (each byte one character) with SetWindowTextW; the
// 8-bit text itself when that fails.
void SetWideText(HWND window, const char* text);
// Deletes the field and notice-line fonts.
void DeleteDialogFonts();
