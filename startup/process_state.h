// The process-wide values (base/process_values.h) as start-up fills them: the one
// object behind the read-only Process that every floor reads. Start-up is its only
// writer: the start-up pass (startup.cpp), DetectIdentity (identity.cpp) and the Admin
// command's elevated relaunch (scope.cpp).
#pragma once

#include "base/process_values.h"

extern ProcessValues ProcessState;
