// The state of the installation as the main dialog shows it: the dialog flags, the
// Start Menu group and the bytes done. The install sequence and the uninstall change
// the flags as they go (and RecogniseInstallation when the dialog finds a completed
// installation); the dialog reads them to draw its buttons, its status line and its
// progress bar, and its group field writes GroupText.
//
//   state                 installing  installed  partially  not installed
//   InstallRunning            1           0          0           0
//   PublicationInstalled      0           1          0           0
//   InstallationPresent       1           1          1           0
//   OpenOffered               0           1          0           0
//   (InstallLocked: 1 after an installation completed in this run, until an uninstall)
#pragma once
#include <cstdint>

constexpr unsigned GROUP_LIMIT = 64;  // characters of the Start Menu group

extern uint16_t InstallRunning;       // an install step sequence is in progress
extern uint16_t PublicationInstalled; // the publication is installed in the folder shown
extern uint16_t InstallationPresent;  // an installation, complete or partial, is present
extern uint8_t OpenOffered;           // button 2 reads "&Open" and launches the publication
extern uint16_t InstallLocked;        // the Install button stays disabled
extern uint16_t AllUsersScope;        // non-zero: the installation is for all users
// The Start Menu group as shown in field 999.
extern char GroupText[GROUP_LIMIT + 1];
// The group that the recorded settings named when the dialog started (the dialog
// writes it once, before the group field can change). An installation cut off by a
// crash recorded its group there, so the journal looks for that run's shortcuts in it.
extern char RecordedGroupText[GROUP_LIMIT + 1];
// Bytes written by the install sequence so far; the uninstall counts it down.
extern uint32_t BytesDone;

// Bytes of one complete installation: the uninstaller image's length (from the
// captured layout) plus the output of every payload resource. The progress bar is full
// at this count.
uint32_t ProgressFullScaleTotal();
