// The change seam in the default run: the test variant of the setup ends itself just
// before the N-th change it makes (tests/seam/change_stop.h), and one point of each
// installation case of the change matrix with its restarts (driver_changes.h; the
// uninstall and the restore are in test_change_points_removal.cpp, the whole matrix is
// scripts/change-matrix.sh).
#include <gtest/gtest.h>

#include <cstdio>

#include "driver_changes.h"
#include "driver_install.h"

using namespace change_matrix;
using namespace fault_matrix;
using namespace install_driver;

class ChangePoints : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(UseChangesSetup()) << "the test variant of the setup is missing"; }
};

// Stopped before the move of the prior uninstaller, the prior file is still in place
// and the log names the move as the change prevented; stopped one change later the
// move is done.
TEST_F(ChangePoints, TheVariantEndsJustBeforeTheNthChange) {
  const std::string prior = std::string(PRIOR_FOLDER) + "\\Qa[Atlas-2013]set.exe";
  const std::string backup = std::string(PRIOR_FOLDER) + "\\Qa[Atlas-2013]set#exe";
  std::vector<std::string> changes = CountCaseChanges(CASE_OVER_PRIOR);
  unsigned n = FindChange(changes, "move", prior);
  ASSERT_GT(n, 1u) << "no move of the prior uninstaller among the changes";

  std::vector<std::string> log;
  ASSERT_TRUE(StopCaseAt(CASE_OVER_PRIOR, n, &log));
  ASSERT_EQ(n, log.size());
  for (unsigned i = 0; i + 1 < n; ++i) EXPECT_EQ(changes[i], log[i]) << "change " << i + 1;
  EXPECT_EQ("accept " + std::to_string(n) + " stop move " + prior, log[n - 1]);
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(prior, &bytes));
  EXPECT_EQ("prior edition of Qa[Atlas-2013]set.exe\r\n", bytes);
  EXPECT_FALSE(FileExists(backup));

  ASSERT_TRUE(StopCaseAt(CASE_OVER_PRIOR, n + 1, &log));
  ASSERT_EQ(n + 1, log.size());
  EXPECT_FALSE(FileExists(prior));
  EXPECT_TRUE(ReadWholeFile(backup, &bytes));
  EXPECT_EQ("prior edition of Qa[Atlas-2013]set.exe\r\n", bytes);
}

// The middle change of a case, with the restarts that must leave the prior or the new
// state exactly. An uninstall after an installation cut off half way is left to the
// full matrix: it shows a window not closed yet (a first installation cut off before
// the marker's absence marker is not recognised and cannot be uninstalled).
static void RunMiddleOf(ChangeCase c) {
  std::vector<std::string> changes = CountCaseChanges(c);
  ASSERT_GT(changes.size(), 1u) << CaseName(c);
  unsigned n = unsigned(changes.size() / 2);
  CaseReference reference = MakeReference(c);
  for (Restart restart : ALL_RESTARTS) {
    bool installCase = c == CASE_OVER_PRIOR || c == CASE_FIRST;
    if (installCase && restart == RESTART_UNINSTALL) continue;
    std::string stopLine;
    EXPECT_EQ("", RunPoint(c, reference, n, restart, &stopLine))
        << CaseName(c) << ", stopped at " << stopLine << ", then " << RestartName(restart);
  }
}

TEST_F(ChangePoints, TheMiddleOfAnInstallationOverAPriorOne) { RunMiddleOf(CASE_OVER_PRIOR); }
TEST_F(ChangePoints, TheMiddleOfAFirstInstallation) { RunMiddleOf(CASE_FIRST); }
