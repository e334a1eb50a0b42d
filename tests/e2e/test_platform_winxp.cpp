// The Windows XP setting of the prefix (set by the pre-step): GetVersion's low byte is 5
// for every process, so the setup takes its paths for Windows before Vista. A user
// without administrator rights installs, opens the publication and uninstalls with the
// uninstaller from its own folder; the clean-up script removes the rest. An elevated
// administrator's setup, which needs a helper, asks for it through Task Scheduler 1.0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "driver_install.h"
#include "driver_platform.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;
using namespace platform_driver;

namespace {

// The names in `folder` (below the Windows folder) that match `pattern`.
std::vector<std::string> WindowsFiles(const char* folder, const char* pattern) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((std::string(windows) + "\\" + folder + "\\" + pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
  return names;
}

}  // namespace

TEST(PlatformWindowsXp, InstallOpenUninstall) {
  SeenVersion seen = DriverVersion();
  ASSERT_EQ(5u, seen.getVersionMajor) << "the prefix does not report Windows XP";
  ASSERT_EQ(5u, seen.major);
  ASSERT_EQ(1u, seen.minor);
  InstallOpenUninstall();
}

// The helper task of an elevated setup: a version-1.0 work item "start%03u" (a .job file
// in the Tasks folder), no version-2.0 task; the end of the setup deletes it.
TEST(PlatformWindowsXp, AHelperIsAskedForThroughTaskScheduler1) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION, WAIT_MS, ACCOUNT_ELEVATED_ADMIN);
  ASSERT_NE(nullptr, dialog);
  EXPECT_TRUE(WaitUntil([] { return WindowsFiles("tasks", "start*.job").size() == 1; }))
      << WindowsFiles("tasks", "start*.job").size() << " version-1.0 tasks";
  EXPECT_TRUE(WindowsFiles("system32\\tasks", "Start*").empty()) << "a version-2.0 task on Windows XP";
  ASSERT_TRUE(CloseSetup(setup, dialog));
  EXPECT_TRUE(WindowsFiles("tasks", "start*.job").empty()) << "the task stays after the setup ended";
}
