// The Windows 10 setting of the prefix (set by the pre-step): the system is 10.0, and
// GetVersion's low byte is 6, as Windows 10 reports to a program whose manifest does not
// name it. A user without administrator rights installs, opens the publication and
// uninstalls with the uninstaller from its own folder; the clean-up script removes the
// rest.
#include <gtest/gtest.h>

#include "driver_platform.h"

using namespace platform_driver;

TEST(PlatformWindows10, InstallOpenUninstall) {
  SeenVersion seen = DriverVersion();
  ASSERT_EQ(6u, seen.getVersionMajor);
  ASSERT_EQ(10u, seen.major) << "the prefix does not report Windows 10";
  ASSERT_EQ(0u, seen.minor);
  InstallOpenUninstall();
}
