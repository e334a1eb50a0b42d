// Files held by another program while the setup retries them (17 attempts 200 ms
// apart), over a prior installation (tests/e2e/driver_matrix.h). A probe from the
// driver (driver_answer_probe.h) finds the dialog answering throughout, each time in
// less than one retry's wait, and the setup does what it did before:
//   - in the files-in-use test, one file released after 1 s (the test passes, the
//     agreement shows), one held throughout and two held at once (the in-use notice);
//     the hint line names the held file while it is retried, commands that would start
//     something or move the folder are not taken meanwhile, and nothing changes;
//   - in the preservation of a data file held once the copy has begun and released
//     after 1 s, with Stop clicked during the retries: the step completes and the Stop
//     is taken after it, without a message; Exit then restores the prior state;
//   - in a first installation, text typed into the folder field while the test retries
//     a held file moves nothing: the installation goes to the folder it checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver_answer_probe.h"
#include "driver_in_use.h"
#include "driver_matrix.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace in_use_driver;
using namespace setup_dialog;

namespace {

// The longest the dialog may go without answering while it retries: well under one
// retry's wait of 200 ms, which a wait that let no messages through would leave the
// dialog unanswered for, with the rest left to a loaded machine's scheduling.
constexpr double ANSWER_LIMIT_MS = 150;
// Fewer calls than one for each retry's wait would leave waits unsampled.
constexpr int FEWEST_PROBE_CALLS = 30;
// A file held throughout, from the moment the test names it: two opens, each with 16
// waits of 200 ms, less a margin for the hint's poll.
constexpr double HELD_FILE_RETRIES_MS = 6000;
constexpr char TESTING[] = "Testing to ensure that a previously installed file is not in use  ";

std::string InFolder(const std::string& name) { return std::string(PRIOR_FOLDER) + "\\" + name; }

// Held as the publication holds its data files: others may read, nobody may write or
// delete.
HANDLE Hold(const std::string& name) {
  return CreateFileA(InFolder(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

struct HeldCase {
  const char* what;
  std::vector<std::string> held;
  DWORD releaseAfterMs;      // 0: held until the test has ended
  bool commandsMeanwhile;    // Install, Uninstall, Browse, Reset and Admin clicked during the retries
};

BOOL CALLBACK CountDialogs(HWND window, LPARAM parameter) {
  std::pair<DWORD, int>* count = reinterpret_cast<std::pair<DWORD, int>*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  if (pid == count->first && IsWindowVisible(window) && std::string(name) == "#32770") ++count->second;
  return TRUE;
}

// The visible dialogs of the process (its main dialog, a folder picker, a message box...).
int VisibleDialogs(DWORD pid) {
  std::pair<DWORD, int> count(pid, 0);
  EnumWindows(CountDialogs, reinterpret_cast<LPARAM>(&count));
  return count.second;
}

// Commands that would start something or move the folder, sent while the setup retries:
// none is taken. Options, which is taken, is posted last: once it has toggled the panel,
// the others have been dispatched before it.
void ClickCommandsThatMustWait(HWND dialog, DWORD pid) {
  const std::string options = ControlText(dialog, OPTIONS);
  EXPECT_TRUE(Click(dialog, INSTALL));
  EXPECT_TRUE(Click(dialog, UNINSTALL));
  EXPECT_TRUE(PostCommand(dialog, BROWSE));
  EXPECT_TRUE(PostCommand(dialog, RESET));
  EXPECT_TRUE(PostCommand(dialog, ADMIN));
  EXPECT_TRUE(PostCommand(dialog, OPTIONS));
  EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, OPTIONS) != options; })) << "Options was not taken";
  EXPECT_EQ(1, VisibleDialogs(pid)) << DescribeWindows(pid);
  EXPECT_EQ(PRIOR_FOLDER, ControlText(dialog, FOLDER_FIELD)) << "Reset or Browse was taken";
}

}  // namespace

TEST(HeldFilesAnswer, TheFilesInUseTestAnswersWhileItRetries) {
  const HeldCase cases[] = {
      {"one file released after 1 s", {"Qa[Atlas-2013]3.dat"}, 1000, false},
      {"one file held throughout, commands clicked meanwhile", {"Qa[Atlas-2013]3.dat"}, 0, true},
      {"two files held at once", {"Qa[Atlas-2013]2.dat", "Qa[Atlas-2013]5.dat"}, 0, false},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakePriorInstallation();
    if (HasFatalFailure()) return;
    const MachineState prior = CaptureMachine();
    std::vector<HANDLE> handles;
    for (const std::string& name : c.held) {
      handles.push_back(Hold(name));
      ASSERT_NE(INVALID_HANDLE_VALUE, handles.back()) << name;
    }
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(Click(dialog, INSTALL));
    // The hint line follows the test to the held file and stays there while it retries;
    // the probe runs from then on (the scan for running instances before the file tests
    // is one piece of work of its own).
    EXPECT_TRUE(WaitForControlText(dialog, HINT, TESTING + c.held.front(), FILE_TEST_WAIT_MS))
        << "hint " << ControlText(dialog, HINT);
    // Options, which is taken, redraws the whole panel: the probe starts after it.
    if (c.commandsMeanwhile) ClickCommandsThatMustWait(dialog, setup.Pid());
    AnswerProbe probe(dialog);
    // The windows of the probe's calls that lie inside the retries (ms after its start).
    std::vector<std::pair<double, double>> retries;
    if (c.releaseAfterMs != 0) {
      Sleep(c.releaseAfterMs);  // the holder lets go while the setup retries
      retries.push_back({0, probe.ElapsedMs()});
      for (HANDLE h : handles) CloseHandle(h);
      handles.clear();
      // The retries are over once the test has moved on from the file.
      EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, HINT) != TESTING + c.held.front(); }, FILE_TEST_WAIT_MS));
      probe.Stop();
      HWND agreement = WaitForAgreement(setup.Pid(), FILE_TEST_WAIT_MS);
      ASSERT_NE(nullptr, agreement) << "message boxes:\n" << DescribeMessageBoxes(setup.Pid());
      ASSERT_TRUE(Click(agreement, IDCANCEL));
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(agreement); }));
    } else {
      // Each held file is retried twice over (the exclusive open, then the delete open):
      // its retries take 6.4 s from the moment the hint names it.
      retries.push_back({0, HELD_FILE_RETRIES_MS});
      if (c.held.size() > 1) {
        EXPECT_TRUE(WaitForControlText(dialog, HINT, TESTING + c.held.back(), FILE_TEST_WAIT_MS))
            << "hint " << ControlText(dialog, HINT);
        double seen = probe.ElapsedMs();
        retries.push_back({seen, seen + HELD_FILE_RETRIES_MS});
      }
      HWND notice = WaitForDialog(setup.Pid(), IN_USE_CAPTION, FILE_TEST_WAIT_MS);
      probe.Stop();
      ASSERT_NE(nullptr, notice) << "message boxes:\n" << DescribeMessageBoxes(setup.Pid());
      StopTheInUseNotice(setup, dialog);
      EXPECT_EQ(nullptr, WaitForAgreement(setup.Pid(), 300)) << "the agreement showed";
    }
    double longest = 0;
    for (const auto& window : retries) longest = std::max(longest, probe.LongestBetween(window.first, window.second));
    std::printf("[ probe    ] %s: longest unanswered during the retries %.1f ms; over all %d calls %.1f ms (%.0f ms "
                "after the probe began)\n",
                c.what, longest, probe.Calls(), probe.LongestMs(), probe.LongestAtMs());
    EXPECT_GE(probe.Calls(), FEWEST_PROBE_CALLS);
    EXPECT_LT(longest, ANSWER_LIMIT_MS) << "the dialog did not answer for that long while it retried";
    EXPECT_EQ("&Open", ControlText(dialog, EXIT));
    ASSERT_TRUE(CloseSetup(setup));
    for (HANDLE h : handles) CloseHandle(h);
    EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true)) << "the refused command changed something";
    EXPECT_EQ("", JournalLeftovers());
  }
}

// The prior data file is held as the copy begins and let go 1 s later; Stop is clicked
// while its preservation retries. The move then succeeds, the step writes its first
// chunk, and the Stop ends the sequence after that step: no message (no read or write
// error from files closed under the step), the partial state, and Exit restores.
TEST(HeldFilesAnswer, StopDuringAPreservationRetryIsTakenAfterTheStep) {
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  const MachineState prior = CaptureMachine();
  const std::string held = "Qa[Atlas-2013]6.dat";
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(InstallAndAccept(setup));
  HANDLE file = Hold(held);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // The probe runs from the held row's beginning on: the verification of the files
  // before it reads each back whole without letting messages through, as it always did.
  EXPECT_TRUE(WaitForControlText(dialog, HINT, "Copying  " + held, INSTALL_WAIT_MS)) << "hint " << ControlText(dialog, HINT);
  AnswerProbe probe(dialog);
  EXPECT_FALSE(FileExists(InFolder("Qa[Atlas-2013]6#dat"))) << "moved aside although held";
  ASSERT_TRUE(Click(dialog, EXIT));  // Stop, during the retries
  Sleep(1000);
  const double released = probe.ElapsedMs();
  CloseHandle(file);
  // The retries end with the move; the rest of the step is a step like any other.
  EXPECT_TRUE(WaitUntil([&] { return FileExists(InFolder("Qa[Atlas-2013]6#dat")); }, FILE_TEST_WAIT_MS));
  probe.Stop();
  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit", INSTALL_WAIT_MS)) << "button 2 " << ControlText(dialog, EXIT);
  const double longest = probe.LongestBetween(0, released);
  std::printf("[ probe    ] preservation: longest unanswered during the retries %.1f ms; over all %d calls %.1f ms "
              "(%.0f ms after the probe began)\n",
              longest, probe.Calls(), probe.LongestMs(), probe.LongestAtMs());
  EXPECT_LT(longest, ANSWER_LIMIT_MS) << "the dialog did not answer for that long while it retried";
  EXPECT_EQ("", DescribeMessageBoxes(setup.Pid()));
  EXPECT_EQ("Partially Installed", ControlText(dialog, STATUS));
  EXPECT_TRUE(FileExists(InFolder("Qa[Atlas-2013]6#dat"))) << "the prior file was not preserved";
  EXPECT_FALSE(FileExists(InFolder("Qa[Atlas-2013]0#dat"))) << "the sequence went on after the Stop\n"
                                                            << ListFolder(PRIOR_FOLDER);
  ASSERT_TRUE(ExitSetup(setup));
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
}

// A first installation into a folder whose data file another program holds: while the
// files-in-use test retries it, other text arrives in the folder field. The command
// goes on with the folder it checked: the files, the field, the recorded folder and the
// uninstall entry all name that folder, and the typed one is never made.
TEST(HeldFilesAnswer, TextTypedIntoTheFolderFieldMeanwhileDoesNotMoveTheInstallation) {
  MakePriorInstallation();  // clears what earlier runs left
  if (HasFatalFailure()) return;
  // No installation: only a data file of the publication's name in the folder.
  RemoveTree(PRIOR_PARENT);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    RegDeleteKeyA(root, UNINSTALL_KEY);
    RegDeleteKeyA(root, INSTALLED_SUBKEY);
  }
  const std::string typed = "C:\\Typed\\Elsewhere";
  RemoveTree("C:\\Typed");
  const std::string held = "Qa[Atlas-2013]3.dat";
  ASSERT_TRUE(CreateFolderChain(PRIOR_FOLDER));
  ASSERT_TRUE(WriteWholeFile(InFolder(held), "a file of that name\r\n"));
  HANDLE file = Hold(held);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);

  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  HWND field = GetDlgItem(dialog, FOLDER_FIELD);
  ASSERT_TRUE(ControlEnabled(dialog, FOLDER_FIELD));
  SendMessageA(field, WM_SETTEXT, 0, LPARAM(PRIOR_FOLDER));
  ASSERT_TRUE(Click(dialog, INSTALL));
  EXPECT_TRUE(WaitForControlText(dialog, HINT, TESTING + held, FILE_TEST_WAIT_MS)) << "hint " << ControlText(dialog, HINT);
  SendMessageA(field, WM_SETTEXT, 0, LPARAM(typed.c_str()));
  Sleep(1000);
  CloseHandle(file);
  HWND agreement = WaitForAgreement(setup.Pid(), FILE_TEST_WAIT_MS);
  ASSERT_NE(nullptr, agreement) << "message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  ASSERT_TRUE(Click(agreement, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(agreement); }));
  ASSERT_TRUE(WaitForInstalled(setup, dialog));

  EXPECT_EQ(PRIOR_FOLDER, ControlText(dialog, FOLDER_FIELD));
  EXPECT_TRUE(FileExists(InFolder(INSTALL_MARKER_NAME))) << ListFolder(PRIOR_FOLDER);
  EXPECT_EQ(PRIOR_FOLDER, InstalledFolder()) << "the recorded folder is not the installed one";
  std::string location;
  EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "InstallLocation", &location));
  EXPECT_EQ(PRIOR_FOLDER, location);
  EXPECT_FALSE(FolderExists("C:\\Typed")) << "the typed folder was made";
  ASSERT_TRUE(CloseSetup(setup));
}
