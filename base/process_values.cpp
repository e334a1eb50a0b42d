// The process-wide start-up values; see base/process_values.h.
#include "base/process_values.h"

void ReleaseStartupMutex() {
  // Gives up ownership only; the handle stays open.
  if (Process.StartupMutex != nullptr) ReleaseMutex(Process.StartupMutex);
}
