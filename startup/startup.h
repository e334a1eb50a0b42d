// Start-up: run mode, single instance and the start-up pass that runs the main dialog.
// The values the pass computes are in base/process_values.h.
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/process_values.h"
#include "install/item_table.h"

// Process exit codes of the start-up pass.
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_CANNOT_RUN = 1;  // Process.FolderCapacity 0 or the rich edit library missing

// Caption and texts of the conflict message.
extern const char CONFLICT_CAPTION[];
extern const char CONFLICT_SECURITY_TEXT[];
extern const char CONFLICT_SETUP_TEXT[];
extern const char CONFLICT_UNINSTALLER_TEXT[];

// Runs start-up passes (a Retry of the conflict message starts a new one) and returns
// the process exit code.
int RunStartup(HINSTANCE module);

// 259 minus the longest name among the marker and the File and IniFile rows (at least
// 12, at most 259): 0 when a name takes the whole buffer.
unsigned ComputeFolderCapacity(const InstallItem* rows, int count, const char* markerName);

// The text of the conflict message: the security text when no window was found;
// otherwise the uninstaller text when the two titles differ and the window's caption is
// exactly `uninstallTitle`, else the setup text. Returns one of the constant texts.
const char* ConflictText(bool windowFound, const char* caption, const char* setupTitle,
                         const char* uninstallTitle);

// Loads the big and small program icons of the current run mode (101 setup, 103
// uninstaller) into Process.BigProgramIcon and Process.SmallProgramIcon.
void LoadProgramIcons();
// Once after the main dialog: the dialog's own resources (ReleaseMainDialogResources),
// then both program icons destroyed.
void ReleaseDialogResources();
