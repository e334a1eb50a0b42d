// The install sequence: from the Install click to the finished installation, one
// posted Install command (WM_COMMAND IDOK) per step. A step is one table row that needs
// no copying, or one chunk of at most CHUNK_SIZE bytes of one file; Stop clears
// InstallRunning during the pump between steps and so ends the chain.
#pragma once
#include <windows.h>
#include <cstdint>

#include "install/item_table.h"
#include "install/payload.h"


// Sequence state (main dialog thread only).
extern const InstallItem* CurrentItem;  // the row the next step works on, or InstallItemEnd()
extern uint16_t NextResourceId;         // payload resource id of the next File row
extern HANDLE SetupFileHandle;          // the setup's own file while installing, else invalid
extern HANDLE OutputFileHandle;         // the file being written or read back, else invalid
extern uint32_t RemainingBytes;         // output bytes of the current file row still to write
extern char UninstallerPath[260];       // path of the uninstaller image as written
extern uint16_t ScopeFallbackAllowed;   // the first shortcut of an all-users group is still to come
// Set while StartInstall or a step runs. Both let messages through (the agreement, the
// pump before the next step, one pump per shortcut), so commands arrive in the middle
// of them: no installation or step starts inside one, and a close waits until it has
// returned (the rest of a stopped step still writes its part).
extern bool InstallCommandActive;

// Texts of the sequence's messages.
extern const char FOLDER_MESSAGE[];
extern const char DATA_MESSAGE[];
extern const char DECOMPRESSION_MESSAGE[];
extern const char CREATE_MESSAGE[];
extern const char READ_ERROR_MESSAGE[];
extern const char WRITE_ERROR_MESSAGE[];
extern const char INTEGRITY_MESSAGE[];
extern const char GROUP_MESSAGE[];
extern const char LAUNCH_MESSAGE[];

// The Install command while no installation runs: checks, agreement, then the first step.
void StartInstall();
// The Install command while InstallRunning is set: one step.
void RunInstallStep();
// The step after the last row: marker, shortcuts, uninstall entry, scope, commit.
void FinishInstall();
// Button 2: Stop while installing, Open after a completed installation, else Exit.
void ExitOpenStopCommand();
// Closes the file being written (if any) and ends the stream's hold on the setup file;
// SetupFileHandle itself stays open.
void ReleaseInstallFiles();
