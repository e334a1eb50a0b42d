// The change matrix (label "matrix", scripts/change-matrix.sh): the test variant of the
// setup ended just before each of its changes, from the first to the last, in each
// case, and every stop followed by each restart (driver_changes.h). One test per case;
// the points of a run are CHANGE_MATRIX_FIRST, + CHANGE_MATRIX_STRIDE, ... up to
// CHANGE_MATRIX_LAST (default 1, 1 and the last change), so that the script can share
// a case among several prefixes. Run without any of the three (ctest -L matrix, or a
// --rerun-failed), the program takes a sample that fits the test runner's limit:
// CHANGE_MATRIX_SAMPLE points of each case (default 2, at a quarter and three quarters
// of its changes; the middle one is e2e.test_change_points's).
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver_changes.h"

using namespace change_matrix;

namespace {

unsigned Setting(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == 0) return fallback;
  return unsigned(std::strtoul(text, nullptr, 10));
}

bool Given(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && text[0] != 0;
}

void RunCase(ChangeCase c) {
  ASSERT_TRUE(UseChangesSetup()) << "the test variant of the setup is missing";
  bool chosen = Given("CHANGE_MATRIX_FIRST") || Given("CHANGE_MATRIX_STRIDE") || Given("CHANGE_MATRIX_LAST");
  MatrixResult result = chosen ? RunCaseMatrix(c, Setting("CHANGE_MATRIX_FIRST", 1), Setting("CHANGE_MATRIX_STRIDE", 1),
                                               Setting("CHANGE_MATRIX_LAST", 0))
                               : RunSampledCaseMatrix(c, Setting("CHANGE_MATRIX_SAMPLE", 2));
  PrintTableHeader();
  PrintTableRow(c, result);
}

}  // namespace

TEST(ChangeMatrix, InstallOverAPriorOne) { RunCase(CASE_OVER_PRIOR); }
TEST(ChangeMatrix, FirstInstall) { RunCase(CASE_FIRST); }
TEST(ChangeMatrix, Uninstall) { RunCase(CASE_UNINSTALL); }
TEST(ChangeMatrix, Restore) { RunCase(CASE_RESTORE); }
