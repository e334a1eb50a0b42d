// Helpers of the publication-in-use scenarios, on top of the installation helpers
// (driver_install.h): the one installation a scenario program shares between its tests,
// a snapshot of what a refused command must leave as it was, programs started for a
// scenario (the publication itself, or the stand-in that ignores the quit message), and
// the closing dialog and the in-use notice as the user sees them.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "driver.h"
#include "driver_install.h"

namespace in_use_driver {

constexpr char CLOSING_CAPTION[] = "Publication must be closed";
constexpr char IN_USE_CAPTION[] = "Publication in Use or Secured";
constexpr char QUIT_BY_HAND[] =
    "Quit access to the publication first.\nChoose Exit from its main File menu,\n"
    " or right click the Flitter and Exit.";
constexpr char PUBLICATION[] = "Qa[Atlas-2013].exe";
constexpr char UNINSTALLER[] = "Qa[Atlas-2013]set.exe";
enum ClosingControl { YES = 6, STOP = 2, QUESTION = 1029, STATUS_LINE = 1030, INSTRUCTION = 1031 };
// Waiting 10 s, then 10 s of the hand-quit phase, with margin.
constexpr DWORD PHASE_WAIT_MS = 16000;
// The files-in-use test retries a held file for about 3.2 s per open.
constexpr DWORD FILE_TEST_WAIT_MS = 30000;

// The installation folder recorded in the settings; empty when there is none.
std::string InstalledFolder();
// The folder of the one installation the tests of a program share; installs it (into
// the default folder, with the default group) when there is none.
std::string Installation();

// The fixture of the scenario programs: before each test, the folder of the shared
// installation (made by the first test that needs it).
class InUseScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = Installation();
    ASSERT_FALSE(folder.empty()) << "no installation";
  }
  std::string folder;
};

// What a refused command must leave as it was: the installation's files, the Start
// Menu group's shortcuts, the settings and the uninstall entry.
struct InstallationState {
  install_driver::FolderSnapshot files;
  install_driver::FolderSnapshot group;
  install_driver::ValueSnapshot settings;
  install_driver::ValueSnapshot uninstallEntry;
};
InstallationState StateOf(const std::string& folder);
void ExpectUnchanged(const InstallationState& before, const std::string& folder);

// Copies the stand-in that ignores the quit message (tests/programs/stubborn_publication)
// over the installed program in `folder`, keeping the program's bytes in `original`
// (put them back with WriteWholeFile). False, with a failure added, when it cannot.
bool PutStandInPlace(const std::string& folder, std::string* original);

// A program started for a scenario: ended (if still running) when the scenario ends.
class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();
  // Starts `path` in `folder` and waits for its window.
  bool Start(const std::string& path, const std::string& folder);
  HWND Window() const;
  bool Running() const;
  // The exit code once it has ended, or STILL_ACTIVE.
  DWORD ExitCode(DWORD timeoutMs = WAIT_MS);

 private:
  SetupProcess process_;
};

// The closing dialog of the setup in `setup`, owned by its main dialog, still asking;
// null (and a failure) when it does not show.
HWND WaitForClosingDialog(SetupSession& setup, HWND mainDialog);
// The in-use notice, owned by the main dialog, checked and answered with Stop.
void StopTheInUseNotice(SetupSession& setup, HWND mainDialog);

}  // namespace in_use_driver
