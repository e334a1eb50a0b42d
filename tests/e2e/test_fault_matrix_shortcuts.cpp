// The fault matrix, (a) after the shortcut phase: the setup ended hard at each point of
// an installation over a prior one (tests/e2e/driver_matrix.h), then started again,
// Install, Accept, stopped once its shortcuts are made, Exit: the prior files,
// shortcuts and values are back byte for byte, with no backup or marker anywhere.
#include <gtest/gtest.h>

#include "driver_matrix.h"

using namespace fault_matrix;

TEST(FaultMatrixShortcuts, EveryHardStopPointThenStopAfterTheShortcuts) { RunMatrix(FOLLOW_UP_STOP_AFTER_SHORTCUTS); }
