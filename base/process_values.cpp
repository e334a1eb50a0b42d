// The process-wide start-up values; see base/process_values.h.
#include "base/process_values.h"

#include "install/build_constants.h"

HINSTANCE ModuleHandle;
char OwnPath[PATH_CAPACITY];
RunModeKind RunMode = RUN_MODE_SETUP;
const char* WindowTitle = SETUP_TITLE;
HANDLE StartupMutex;
HANDLE PeerProcess;
HICON BigProgramIcon;
HICON SmallProgramIcon;
HCURSOR WaitCursor;
HCURSOR ArrowCursor;
unsigned FolderCapacity;
char UninstallKeyPath[PATH_CAPACITY];
SessionIdentity Identity;

void ReleaseStartupMutex() {
  if (StartupMutex != nullptr) ReleaseMutex(StartupMutex);
}
