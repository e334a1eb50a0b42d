// A file held open by another program (no sharing) at each phase of the journal, over a
// prior installation (tests/e2e/driver_matrix.h):
//   - before Install: the files-in-use test finds the held file and nothing begins;
//   - preservation (held once the copy has begun): a prior data file cannot be moved
//     aside; the journal's warning captioned with it ends the installation, and Exit
//     restores the prior state;
//   - restore: a new data file cannot be replaced on Exit; the warning is shown, the
//     prior file stays under its backup name, and the next run's restore (Install,
//     Accept, Stop at once, Exit) completes it: the prior state exactly;
//   - commit: a backup cannot be deleted when the installation completes; the warning
//     is shown, the installation completes and the backup stays (nothing prior is lost);
//     the next completed installation commits it, leaving no journal object.
#include <gtest/gtest.h>

#include "driver_in_use.h"
#include "driver_matrix.h"
#include "setup_dialog.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace in_use_driver;
using namespace setup_dialog;

namespace {

constexpr const char JOURNAL_FAILED[] = "A file operation related to prior state preservation and rollback failed";

std::string InFolder(const char* name) { return std::string(PRIOR_FOLDER) + "\\" + name; }

// Opens the file without sharing, as a program that holds it would.
HANDLE Hold(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// Held before Install: the files-in-use test finds it and the installation does not
// begin. Held once the copy has begun (after the test): the file cannot be moved aside.
TEST(FaultLocked, HeldBeforeInstallIsFoundAndHeldDuringPreservationEndsTheInstallation) {
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  const MachineState prior = CaptureMachine();
  const std::string held3 = InFolder("Qa[Atlas-2013]3.dat");
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  {
    HANDLE held = Hold(held3);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ASSERT_TRUE(Click(dialog, INSTALL));
    StopTheInUseNotice(setup, dialog);
    CloseHandle(held);
  }
  EXPECT_EQ(nullptr, WaitForAgreement(setup.Pid(), 300)) << "the agreement showed";
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true)) << "the in-use test changed something";

  // Held as soon as the copy has begun; its row comes after a few megabytes.
  const std::string held6 = InFolder("Qa[Atlas-2013]6.dat");
  ASSERT_TRUE(InstallAndAccept(setup));
  HANDLE held = Hold(held6);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_EQ(JOURNAL_FAILED, AnswerMessage(setup, held6));
  CloseHandle(held);
  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit"));
  EXPECT_EQ("Partially Installed", ControlText(dialog, STATUS));
  ASSERT_TRUE(ExitSetup(setup));
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
}

TEST(FaultLocked, HeldDuringTheRestoreIsCompletedByTheNextRestore) {
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  const MachineState prior = CaptureMachine();
  {
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_NE("", StopWhenHintStartsWithAny(setup, CopyHintsFrom("4.dat")));
    ASSERT_TRUE(WaitForStopped(setup));
    HANDLE held = Hold(InFolder("Qa[Atlas-2013]1.dat"));
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ASSERT_TRUE(Click(dialog, EXIT));
    EXPECT_EQ(JOURNAL_FAILED, AnswerMessage(setup, InFolder("Qa[Atlas-2013]1.dat")));
    CloseHandle(held);
    DWORD code = 1234;
    ASSERT_TRUE(WaitForExit(setup.Process(), INSTALL_WAIT_MS, &code));
    EXPECT_EQ(0u, code);
  }
  // Nothing prior is lost: the prior file waits under its backup name.
  std::string backup;
  EXPECT_TRUE(ReadWholeFile(InFolder("Qa[Atlas-2013]1#dat"), &backup));
  EXPECT_EQ("prior edition of Qa[Atlas-2013]1.dat\r\n", backup);
  ASSERT_TRUE(StopAndExit(""));
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
}

TEST(FaultLocked, HeldDuringTheCommitStaysUntilTheNextCommit) {
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  {
    SetupSession setup;
    ASSERT_NE(nullptr, setup.Start(SETUP_CAPTION));
    ASSERT_TRUE(InstallAndAccept(setup));
    // The backup is there from the second data file's row on.
    ASSERT_TRUE(WaitUntil([] { return FileExists(InFolder("Qa[Atlas-2013]2#dat")); }, INSTALL_WAIT_MS));
    HANDLE held = Hold(InFolder("Qa[Atlas-2013]2#dat"));
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(JOURNAL_FAILED, AnswerMessage(setup, InFolder("Qa[Atlas-2013]2.dat")));
    CloseHandle(held);
    EXPECT_TRUE(WaitForInstalled(setup));
    ASSERT_TRUE(CloseSetup(setup));
  }
  EXPECT_EQ(InFolder("Qa[Atlas-2013]2#dat") + "\n", JournalLeftovers()) << "the backup that was held";
  const MachineState held = CaptureMachine();
  ASSERT_TRUE(InstallToTheEnd());
  EXPECT_EQ("", JournalLeftovers());
  MachineState after = CaptureMachine();
  install_driver::FolderSnapshot expected = held.folder;
  expected.erase("Qa[Atlas-2013]2#dat");
  EXPECT_EQ("", CompareSnapshots(expected, after.folder));
}
