// Layout of the main dialog: fonts, the collapsible options panel, the button states
// and the status line.
#pragma once
#include <windows.h>

// Layout state.
extern bool OptionsCollapsed;   // the options panel is collapsed
extern int SystemFontHeight;    // tmHeight of the stock system font, pixels

// Creates the field and notice-line fonts and sizes the folder field.
void SetupDialogFonts(HWND dialog);
// Collapses an expanded options panel or expands a collapsed one, moving the controls
// below it and resizing the dialog.
void ToggleOptionsPanel();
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
