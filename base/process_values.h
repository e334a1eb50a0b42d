// The process-wide values that start-up (startup/) computes once per start-up pass and
// every other part reads: the program's own module and path, its run mode and window
// title, the single-instance mutex, the program icons and cursors, the folder capacity,
// the uninstall key's path and the identity facts. Every floor reads them through
// Process, a read-only view; start-up owns the object behind it and is its only
// writer (ProcessState, startup/process_state.h).
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/file_util.h"

// Which of its two roles the program plays; decided from its own image layout.
enum RunModeKind : uint8_t {
  RUN_MODE_SETUP = 1,        // the setup as shipped (carries the payload)
  RUN_MODE_UNINSTALLER = 2,  // the shortened copy written into the installation folder
};

// Who the user is and with what rights this process runs (filled by DetectIdentity,
// startup/identity.h).
struct SessionIdentity {
  wchar_t* InteractiveUser = nullptr;   // "domain\user" of the interactive logon (local memory), or null
  bool InteractiveUserKnown = false;    // name and security identifier of that user were both found
  bool RunsAsOtherUser = false;         // known, and this process's token user is another one
  DWORD TokenElevated = 0;              // TokenElevation of the process token; 0 when not reported
  DWORD ElevationType = 0;              // TokenElevationType: 1 default, 2 full, 3 limited; 0 unknown
  bool AdminMember = false;             // the token is a member of the built-in Administrators
  bool LaunchViaHelper = false;         // the publication is opened through a helper instance
  bool OfferScopeChoice = false;        // offer the all-users relaunch (scope dialog, Admin button)
  BSTR OwnPathWide = nullptr;           // own path, UNC form on a redirected drive; null until known
};

// Set by the start-up pass (startup/startup.cpp, startup/identity.cpp); the Admin command
// (startup/scope.cpp) sets PeerProcess when it relaunches elevated while the dialog runs.
struct ProcessValues {
  HINSTANCE ModuleHandle;        // the program's own module: source of its resources
  char OwnPath[PATH_CAPACITY];   // full path of the program's own file
  RunModeKind RunMode;
  const char* WindowTitle;       // SETUP_TITLE or UNINSTALL_TITLE: every window's caption
  HANDLE StartupMutex;           // named SETUP_TITLE; null when it could not be created
  HANDLE PeerProcess;            // the other instance (SYNCHRONIZE access, from Vista on also
                                 // PROCESS_QUERY_LIMITED_INFORMATION), or null
  HICON BigProgramIcon;          // SM_CXICON size, of the current run mode
  HICON SmallProgramIcon;        // SM_CXSMICON size
  HCURSOR WaitCursor;            // IDC_WAIT, shown while an operation runs
  HCURSOR ArrowCursor;           // IDC_ARROW
  // The longest installation folder path (trailing backslash included) that leaves room
  // for every installed file name in a 260-byte buffer; 0 until start-up computes it.
  unsigned FolderCapacity;
  // "Software\Microsoft\Windows\CurrentVersion\Uninstall\" + the full title.
  char UninstallKeyPath[PATH_CAPACITY];
  SessionIdentity Identity;      // filled once per start-up pass by DetectIdentity
};

// The values as every floor reads them; defined by start-up beside ProcessState.
extern const ProcessValues& Process;


// Releases Process.StartupMutex (the main dialog calls it when its initialisation is done).
void ReleaseStartupMutex();
