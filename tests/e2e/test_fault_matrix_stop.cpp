// The fault matrix, (a) at once: over a prior installation whose files, shortcuts and
// values differ from this edition's, the setup is ended hard (TerminateProcess) at each
// point of the installation, then started again: Install, Accept, Stop at once, Exit.
// The prior files, shortcuts and registry values must be back byte for byte (the oldest
// prior state wins), with no backup or marker anywhere.
#include <gtest/gtest.h>

#include "driver_matrix.h"

using namespace fault_matrix;

TEST(FaultMatrixStop, EveryHardStopPointThenStopAtOnce) { RunMatrix(FOLLOW_UP_STOP_AT_ONCE); }
