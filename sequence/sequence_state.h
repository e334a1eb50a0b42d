// The state of the installation as the main dialog shows it: the dialog flags and the
// bytes done. The install sequence and the uninstall change them as they go (and
// AdoptFoundInstallation when the dialog finds an installation); the dialog reads them
// to draw its buttons, its status line and its progress bar.
//
//   state                 installing  installed  partially  not installed
//   InstallRunning            1           0          0           0
//   PublicationInstalled      0           1          0           0
//   InstallationPresent       1           1          1           0
//   OpenOffered               0           1          0           0
//   (InstallLocked: 1 after an installation completed in this run, until an uninstall)
#pragma once
#include <cstdint>

struct DialogFlags {
  bool InstallRunning;        // an install step sequence is in progress
  bool PublicationInstalled;  // the publication is installed in the folder shown
  bool InstallationPresent;   // an installation, complete or partial, is present
  bool OpenOffered;           // button 2 reads "&Open" and launches the publication
  bool InstallLocked;         // the Install button stays disabled
};
// Written by the install sequence and the uninstall (sequence/).
extern DialogFlags Flags;
// Bytes written by the install sequence so far; the uninstall counts it down.
extern uint32_t BytesDone;
