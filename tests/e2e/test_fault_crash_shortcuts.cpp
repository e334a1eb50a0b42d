// The setup ended hard (TerminateProcess) while it made the shortcuts over a prior
// installation, then started again: Install, Accept, Stop at once, Exit. The next run
// never reaches its own shortcut phase, and the prior shortcuts, which the cut-off run
// had moved aside in the recorded group, come back all the same, with the prior files
// and values, byte for byte. The whole matrix of hard stops is in
// test_fault_matrix_*.cpp (scripts/fault-matrix.sh).
#include <gtest/gtest.h>

#include <string>

#include "driver_matrix.h"

using namespace fault_matrix;

// The case first found: the hard stop while the shortcuts are made left the prior
// shortcuts as backups when the next run was stopped before its own shortcut phase.
TEST(FaultCrash, HardStopDuringTheShortcutsThenStopAtOnceRestoresThePriorShortcuts) {
  const StopPoint point = {"Creating shortcut for  Quillmark Atlas (2013) Uninstall", false, false, RESTORE_NONE};
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  MachineState prior = CaptureMachine();
  std::string seen = HardStopAt(point);
  ASSERT_NE("", seen);
  EXPECT_NE("", JournalLeftovers()) << "the hard stop left no journal objects to restore";
  ASSERT_TRUE(StopAndExit(""));
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
}

