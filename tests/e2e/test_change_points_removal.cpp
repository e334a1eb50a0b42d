// The middle change of the uninstall and of the restore pass, each followed by every
// restart of the change matrix (driver_changes.h; the whole matrix is
// scripts/change-matrix.sh).
#include <gtest/gtest.h>

#include "driver_changes.h"

using namespace change_matrix;

namespace {

void RunMiddleOf(ChangeCase c) {
  ASSERT_TRUE(UseChangesSetup()) << "the test variant of the setup is missing";
  std::vector<std::string> changes = CountCaseChanges(c);
  ASSERT_GT(changes.size(), 1u) << CaseName(c);
  unsigned n = unsigned(changes.size() / 2);
  CaseReference reference = MakeReference(c);
  for (Restart restart : ALL_RESTARTS) {
    std::string stopLine;
    EXPECT_EQ("", RunPoint(c, reference, n, restart, &stopLine))
        << CaseName(c) << ", stopped at " << stopLine << ", then " << RestartName(restart);
  }
}

}  // namespace

TEST(ChangePointsRemoval, TheMiddleOfAnUninstall) { RunMiddleOf(CASE_UNINSTALL); }
TEST(ChangePointsRemoval, TheMiddleOfARestore) { RunMiddleOf(CASE_RESTORE); }
