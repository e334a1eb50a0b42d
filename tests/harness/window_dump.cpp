// Prints every window on the test's desktop with its controls and their texts. The
// test runner calls it when a test program timed out or left Wine processes running,
// before it ends them, so that the report shows what was on the screen (for example a
// message box that nobody answered).
#include <cstdio>

#include "driver.h"

int main() {
  std::fputs(DescribeWindows(0).c_str(), stdout);
  return 0;
}
