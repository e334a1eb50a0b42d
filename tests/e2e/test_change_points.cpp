// The change seam in the default run: the test variant of the setup ends itself just
// before the N-th change it makes (tests/seam/change_stop.h), and one point of each
// case of the change matrix with every restart (driver_changes.h; the whole matrix is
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

// The middle change of each case, with every restart.
TEST_F(ChangePoints, TheMiddleOfEachCase) {
  PrintTableHeader();
  for (ChangeCase c : ALL_CASES) {
    unsigned count = unsigned(CountCaseChanges(c).size());
    ASSERT_GT(count, 1u) << CaseName(c);
    MatrixResult result = RunCaseMatrix(c, count / 2, count, count / 2);
    PrintTableRow(c, result);
    EXPECT_EQ(1u, result.exact) << CaseName(c);
  }
}
