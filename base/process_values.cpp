// The process-wide start-up values; see base/process_values.h.
#include "base/process_values.h"

#include "base/build_constants.h"

ProcessValues Process = {nullptr, {}, RUN_MODE_SETUP, SETUP_TITLE, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, 0, {}, {}};

void ReleaseStartupMutex() {
  if (Process.StartupMutex != nullptr) ReleaseMutex(Process.StartupMutex);
}
