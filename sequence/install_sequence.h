// The install sequence: from the Install click to the finished installation, one
// posted Install command (WM_COMMAND IDOK) per step. A step is one table row that needs
// no copying, or chunks of at most CHUNK_SIZE bytes of one file (copied, or read back
// for its CRC): the next chunk of the same file while no input waits for the window
// and for at most 3 ms. Stop clears InstallRunning during the pump between
// steps and so ends the chain.
//
// The sequence changes the dialog flags (sequence/sequence_state.h) and the scope
// (install/install_state.h), and shows everything through SequenceWindow
// (install/sequence_view.h): its texts, its message boxes, the agreement, the pump
// between steps and the posting of the next one.
#pragma once
#include <windows.h>
#include <cstdint>

#include "install/item_table.h"
#include "rollback/recorded_installation.h"

// Set while StartInstall or a step runs. Both let messages through (the agreement, the
// pump before the next step, one pump per shortcut), so commands arrive in the middle
// of them: no installation or step starts inside one, and a close waits until it has
// returned (the rest of a stopped step still writes its part).
extern bool InstallCommandActive;

// The files-in-use test the install sequence runs before the agreement: 0 all clear, 1
// the installation must stop (the user has seen why). TestThisProgramsFiles
// (inuse/files_in_use.h) in the program; tests put their own here.
extern int (*InstallFilesInUseTest)();

// AllUsersScope := RecordedScope(), the scope of the installation recorded here.
void ReadRecordedScope();
// The state of the installation found here (rollback/recorded_installation.h), as the
// dialog shows it:
//   COMPLETED  present, installed, the progress bar full, button 2 offering Open;
//   CUT_OFF    present but not installed, the state a failure within a run leaves:
//              Install and Uninstall are offered, Open is not;
//   NONE       the state is left as it is.
void AdoptFoundInstallation(InstallationFound found);

// Texts of the sequence's messages.
extern const char FOLDER_MESSAGE[];
extern const char DATA_MESSAGE[];
extern const char DECOMPRESSION_MESSAGE[];
extern const char CREATE_MESSAGE[];
extern const char READ_ERROR_MESSAGE[];
extern const char WRITE_ERROR_MESSAGE[];
extern const char INTEGRITY_MESSAGE[];
extern const char GROUP_MESSAGE[];
extern const char GROUP_NAME_MESSAGE[];

// The Install command while no installation runs: checks, agreement, then the first step.
void StartInstall();
// The Install command while InstallRunning is set: one step.
void RunInstallStep();
// Returns the sequence to idle after a Stop or a failure: InstallRunning cleared, the
// running installation's files let go (the setup's own file closed too), and the view
// told (SEQUENCE_ENDED).
void FinishOperation();
// Lets the pending messages through, then, if InstallRunning is still set, posts the
// next install step.
void PostNextStep();
