// The process-wide values; see startup/process_state.h.
#include "startup/process_state.h"

#include "base/build_constants.h"

ProcessValues ProcessState = {nullptr, {}, RUN_MODE_SETUP, SETUP_TITLE, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, 0, {}, {}};
const ProcessValues& Process = ProcessState;
