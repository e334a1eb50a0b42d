// The Windows XP setting of the prefix (set by the pre-step): GetVersion's low byte is 5
// for every process, so the setup takes its paths for Windows before Vista. A user
// without administrator rights installs, opens the publication and uninstalls with the
// uninstaller from its own folder; the clean-up script removes the rest.
#include <gtest/gtest.h>

#include "driver_platform.h"

using namespace platform_driver;

TEST(PlatformWindowsXp, InstallOpenUninstall) {
  SeenVersion seen = DriverVersion();
  ASSERT_EQ(5u, seen.getVersionMajor) << "the prefix does not report Windows XP";
  ASSERT_EQ(5u, seen.major);
  ASSERT_EQ(1u, seen.minor);
  InstallOpenUninstall();
}
