// Helpers of the platform scenarios (tests/e2e/test_platform_*.cpp): the Windows version
// the prefix reports, the whole round of a user on one Windows version setting, and the
// registry views and Wine's program list of the 64-bit prefix.
#pragma once
#include <windows.h>

#include <string>

#include "driver.h"

namespace platform_driver {

// The version this process sees: GetVersion's low byte (what the setup tells versions
// apart by) and the system's own major.minor (RtlGetVersion, which no manifest changes).
struct SeenVersion {
  unsigned getVersionMajor = 0;
  DWORD major = 0, minor = 0;
};
SeenVersion DriverVersion();

// A user without administrator rights installs into the default folder, opens the
// publication (which starts, and is closed again), and uninstalls with the uninstaller
// started from its own folder, as a double click starts it; after Exit the clean-up
// script removes the uninstaller and the folders. Adds a failure at each step that does
// not hold.
void InstallOpenUninstall();

// Whether `key` opens under `root` in the registry view `view` (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY).
bool KeyExistsInView(HKEY root, const std::string& key, REGSAM view);

// Runs `commandLine` (elevated, the driver's own token), waits up to `timeoutMs` for it
// to end and returns what it wrote to its standard output and error; false when it
// could not be started or did not end in time. *exitCode: its exit code.
bool RunAndCapture(const std::string& commandLine, DWORD timeoutMs, std::string* output, DWORD* exitCode);

}  // namespace platform_driver
