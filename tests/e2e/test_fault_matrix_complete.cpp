// The fault matrix, (b): the setup ended hard at each point of an installation over a
// prior one (tests/e2e/driver_matrix.h), then started again and the installation
// completed: the machine holds exactly what an uninterrupted installation over the
// prior one leaves, with no backup or marker anywhere.
#include <gtest/gtest.h>

#include "driver_matrix.h"

using namespace fault_matrix;

TEST(FaultMatrixComplete, EveryHardStopPointThenACompletedInstallation) { RunMatrix(FOLLOW_UP_COMPLETE); }
