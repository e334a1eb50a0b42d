// Helpers of the fault matrix (tests/e2e/test_fault_matrix*.cpp), on top of the
// installation helpers: a prior installation whose files, shortcuts and values differ
// recognisably from this edition's, a snapshot of everything an installation touches
// (the folder, the group in both Programs folders, the settings and the uninstall entry
// under both roots), and the hard stop of a setup at a named point of its installation.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "driver.h"
#include "tests/harness/folder_tree.h"
#include "driver_install.h"

namespace fault_matrix {

constexpr const char PRIOR_PARENT[] = "C:\\Prior";
constexpr const char PRIOR_FOLDER[] = "C:\\Prior\\Atlas";

// Where the setup is ended hard. The setup is held there (driver_hold.h: its dialog
// thread waits in a hook at the first message it takes once the point is reached), so
// that a point is neither run past nor missed on a loaded machine. Once the hint line
// reads `hint` (exactly, or at its start when `prefix`); for an empty hint, right after
// Accept (button 2 reads "&Stop"), or with `afterCompletion` as button 2 is given
// "&Open" (the installation completed, its commit not begun). With `restore` the installation is stopped
// (Stop) at the hint and left with Exit instead, and the setup is ended while it
// restores: RESTORE_WAIT in the second it shows its hint before the pass, RESTORE_PASS
// once the pass lets messages through.
enum RestoreStop { RESTORE_NONE = 0, RESTORE_WAIT = 1, RESTORE_PASS = 2 };
struct StopPoint {
  const char* hint;
  bool prefix;
  bool afterCompletion;
  RestoreStop restore;
};

// The common and the current user's group folder of the default group.
std::string CommonGroupFolder();
std::string UserGroupFolder();

// Removes what a run left (the folder's tree and C:\\Prior, both group folders, the keys), then makes
// the prior installation: in the folder every file of the table with other bytes, the
// publication's initialisation file, a file of the user's and the marker; in the
// all-users group the earlier edition's shortcut, the publication's shortcut to the
// prior folder and a shortcut of the user's; the settings and an uninstall entry of an
// earlier version (without "NoRepair", with a value of its own) under HKLM.
void MakePriorInstallation(const std::string& folder = PRIOR_FOLDER);

// Everything an installation touches.
struct MachineState {
  install_driver::FolderSnapshot folder;
  install_driver::FolderSnapshot groups[2];  // common, user: file bytes
  std::string shortcuts[2];                  // common, user: name -> target, icon
  install_driver::ValueSnapshot settings[2]; // HKLM, HKCU
  install_driver::ValueSnapshot uninstall[2];
  bool uninstallKey[2];
};
MachineState CaptureMachine(const std::string& folder = PRIOR_FOLDER);
// Empty when the states are the same, else the differences. Shortcuts are compared by
// their bytes when `shortcutBytes` (a restore moves the prior files back), else by what
// they point at (a new shortcut records the times of its target).
std::string CompareMachines(const MachineState& expected, const MachineState& actual, bool shortcutBytes);
// Every name with a journal mark on the disk or in the registry values; empty when none.
std::string JournalLeftovers(const std::string& folder = PRIOR_FOLDER);

// Starts the setup, installs, holds it at the point and ends it there with
// TerminateProcess. Returns what it saw at the point; "" (and a failure) when the
// setup was not held there.
std::string HardStopAt(const StopPoint& point);

// The next run after a hard stop: Install, Accept, Stop at once (or once the hint
// starts with `stopHint`; the setup held there while Stop is clicked), Exit. True when
// the setup ended with exit code 0.
bool StopAndExit(const std::string& stopHint);
// The next run after a hard stop: Install, Accept, completed, Exit.
bool InstallToTheEnd();
// Ends `setup` with Exit (button 2 of `dialog`, null: setup.Dialog()) and waits for
// exit code 0.
bool ExitSetup(SetupSession& setup, HWND dialog = nullptr);
// Clicks OK in the message box of `setup` captioned `caption` once it shows; its text,
// or "(no message)" (and a failure) when none shows.
std::string AnswerMessage(SetupSession& setup, const std::string& caption, int button = IDOK);

// What follows each hard stop, on the machine as the stop left it.
enum FollowUp {
  FOLLOW_UP_STOP_AT_ONCE = 1,          // (a): Install, Accept, Stop at once, Exit
  FOLLOW_UP_STOP_AFTER_SHORTCUTS = 2,  // (a): the same, stopped once its shortcuts are made
  FOLLOW_UP_COMPLETE = 3,              // (b): Install, Accept, completed, Exit
};
// The hard stop points, spread over every step of the installation, in order.
extern const StopPoint HARD_STOP_POINTS[];
extern const int HARD_STOP_POINT_COUNT;
// For each point: the prior installation made afresh, the hard stop, the follow-up;
// then the machine must be exactly the prior installation (a stopped follow-up) or
// exactly what an uninterrupted installation over it leaves (a completed one), with no
// journal object anywhere. Prints one line per point and the counts.
void RunMatrix(FollowUp followUp);

// The file offset and size of a type-256 resource's data in the setup at `path`: the
// data entry as the loader finds it, its RVA mapped to the file through the resource
// section as the engine's own layout code reads it.
bool LocatePayloadData(const std::string& path, WORD id, uint32_t* offset, uint32_t* size);

}  // namespace fault_matrix
