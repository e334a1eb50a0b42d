// The change seam in the default run: the test variant of the setup ends itself just
// before the N-th change it makes (tests/seam/change_stop.h), and a sample of points of
// the change matrix (driver_changes.h; the whole matrix is scripts/change-matrix.sh).
#include <gtest/gtest.h>

#include <cstdio>

#include "driver_changes.h"

using namespace change_matrix;

class ChangePoints : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(UseChangesSetup()) << "the test variant of the setup is missing"; }
};

TEST_F(ChangePoints, CountsOfEveryCase) {
  for (ChangeCase c : ALL_CASES) {
    std::vector<std::string> changes = CountCaseChanges(c);
    std::printf("%s: %u changes\n", CaseName(c), unsigned(changes.size()));
    for (const std::string& line : changes) std::printf("  %s\n", line.c_str());
  }
}
