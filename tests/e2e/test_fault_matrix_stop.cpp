// The fault matrix, (a) at once: over a prior installation whose files, shortcuts and
// values differ from this edition's, the setup is ended hard (TerminateProcess) at each
// point of the installation, then started again: Install, Accept, Stop at once, Exit.
// The prior files, shortcuts and registry values must be back byte for byte (the oldest
// prior state wins), with no backup or marker anywhere.
#include <gtest/gtest.h>

#include "driver_matrix.h"

using namespace fault_matrix;

// The case first found: the hard stop while the shortcuts are made left the prior
// shortcuts as backups when the next run was stopped before its own shortcut phase.
TEST(FaultMatrixStop, HardStopDuringTheShortcutsThenStopAtOnceRestoresThePriorShortcuts) {
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  const MachineState prior = CaptureMachine();
  ASSERT_NE("", HardStopAt({"Creating shortcut for  Quillmark Atlas (2013) Uninstall", false, false}));
  EXPECT_NE("", JournalLeftovers()) << "the hard stop left no journal objects to restore";
  ASSERT_TRUE(StopAndExit(""));
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
}

TEST(FaultMatrixStop, EveryHardStopPointThenStopAtOnce) { RunMatrix(FOLLOW_UP_STOP_AT_ONCE); }
