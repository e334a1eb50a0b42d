// The change matrix (label "matrix", scripts/change-matrix.sh): the test variant of the
// setup ended just before each of its changes, from the first to the last, in each
// case, and every stop followed by each restart (driver_changes.h). One test per case;
// the points of a run are CHANGE_MATRIX_FIRST, + CHANGE_MATRIX_STRIDE, ... up to
// CHANGE_MATRIX_LAST (default 1, 1 and the last change), so that the script can share
// a case among several prefixes.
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

void RunCase(ChangeCase c) {
  ASSERT_TRUE(UseChangesSetup()) << "the test variant of the setup is missing";
  MatrixResult result = RunCaseMatrix(c, Setting("CHANGE_MATRIX_FIRST", 1), Setting("CHANGE_MATRIX_STRIDE", 1),
                                      Setting("CHANGE_MATRIX_LAST", 0));
  PrintTableHeader();
  PrintTableRow(c, result);
}

}  // namespace

TEST(ChangeMatrix, InstallOverAPriorOne) { RunCase(CASE_OVER_PRIOR); }
TEST(ChangeMatrix, FirstInstall) { RunCase(CASE_FIRST); }
TEST(ChangeMatrix, Uninstall) { RunCase(CASE_UNINSTALL); }
TEST(ChangeMatrix, Restore) { RunCase(CASE_RESTORE); }
