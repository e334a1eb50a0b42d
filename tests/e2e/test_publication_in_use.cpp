// The publication in use when Install is clicked over an installation: the closing
// dialog for an instance started from the installation folder (Yes closes it and the
// command goes on to the agreement; Stop ends the command at once), an instance that
// ignores the quit message (the hand-quit phase, then the in-use notice), two instances
// closed with one Yes, a file held by another process (the in-use notice), and the
// program started through a hard link (recognised) or as a copy elsewhere (not).
// Every refused command leaves the installation's files and registry values as they
// were. The tests share one installation in this program's prefix, made by the first
// that needs it.
#include <gtest/gtest.h>

#include "driver.h"
#include "driver_in_use.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;
using namespace in_use_driver;

namespace {

// Starts the setup over the installation and clicks Install.
HWND StartAndInstall(SetupSession& setup) {
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (dialog == nullptr) return nullptr;
  EXPECT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << "status " << ControlText(dialog, STATUS);
  EXPECT_TRUE(Click(dialog, INSTALL));
  return dialog;
}

// Starts the setup over the installation, clicks Install and waits for the closing
// dialog; *dialog is the main dialog. Null (and a failure) when a step fails.
HWND StartIntoClosingDialog(SetupSession& setup, HWND* dialog) {
  *dialog = StartAndInstall(setup);
  if (*dialog == nullptr) {
    ADD_FAILURE() << "the setup's dialog did not show";
    return nullptr;
  }
  return WaitForClosingDialog(setup, *dialog);
}

// The command ended without going on: the main dialog answers, no other dialog shows.
void ExpectCommandEnded(SetupSession& setup, HWND mainDialog) {
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutA(mainDialog, WM_NULL, 0, 0, SMTO_NORMAL, WAIT_MS, &result));
  EXPECT_EQ(nullptr, WaitForAgreement(setup.Pid(), 1000)) << "the agreement showed";
  EXPECT_EQ(nullptr, FindProcessWindow(setup.Pid(), "#32770", CLOSING_CAPTION));
  EXPECT_EQ(nullptr, FindProcessWindow(setup.Pid(), "#32770", IN_USE_CAPTION));
  EXPECT_EQ("&Open", ControlText(mainDialog, EXIT));
  // The hint line is back to the hint of the control framed last.
  const std::string hint = ControlText(mainDialog, HINT);
  EXPECT_TRUE(!hint.empty() && hint.find("Checking for any executing") == std::string::npos &&
              hint.find("Testing to ensure") == std::string::npos)
      << "the test's progress text was left in the hint line: \"" << hint << "\"";
}

void DeclineTheAgreement(SetupSession& setup) {
  HWND agreement = WaitForAgreement(setup.Pid());
  ASSERT_NE(nullptr, agreement) << "the command did not go on to the agreement; message boxes:\n"
                                << DescribeMessageBoxes(setup.Pid());
  ASSERT_TRUE(Click(agreement, IDCANCEL));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(agreement); }));
}

// One installation shared by the tests of this program.
class PublicationInUse : public InUseScenario {};

}  // namespace

TEST_F(PublicationInUse, YesClosesTheRunningPublicationAndTheCommandGoesOn) {
  Program publication;
  ASSERT_TRUE(publication.Start(folder + "\\" + PUBLICATION, folder));
  SetupSession setup;
  HWND dialog = nullptr;
  HWND closing = StartIntoClosingDialog(setup, &dialog);
  ASSERT_NE(nullptr, closing);
  ASSERT_TRUE(Click(closing, YES));
  EXPECT_EQ(2u, publication.ExitCode()) << "the publication did not end on the posted quit";
  DeclineTheAgreement(setup);
  ASSERT_TRUE(CloseSetup(setup));
}

TEST_F(PublicationInUse, StopEndsTheCommandAtOnceWithNothingChanged) {
  const InstallationState before = StateOf(folder);
  Program publication;
  ASSERT_TRUE(publication.Start(folder + "\\" + PUBLICATION, folder));
  SetupSession setup;
  HWND dialog = nullptr;
  HWND closing = StartIntoClosingDialog(setup, &dialog);
  ASSERT_NE(nullptr, closing);
  ASSERT_TRUE(Click(closing, STOP));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(closing); }));
  ExpectCommandEnded(setup, dialog);
  EXPECT_TRUE(publication.Running());
  ASSERT_TRUE(CloseSetup(setup));
  ExpectUnchanged(before, folder);
}

TEST_F(PublicationInUse, AnInstanceThatIgnoresTheQuitIsLeftToTheUserAndTheFilesInUseStopTheCommand) {
  // The stand-in takes the installed program's place for this scenario.
  const std::string program = folder + "\\" + PUBLICATION;
  std::string original;
  ASSERT_TRUE(PutStandInPlace(folder, &original));
  const InstallationState before = StateOf(folder);
  {
    Program standIn;
    ASSERT_TRUE(standIn.Start(program, folder));
    SetupSession setup;
    HWND dialog = nullptr;
    HWND closing = StartIntoClosingDialog(setup, &dialog);
    ASSERT_NE(nullptr, closing);
    RECT shrunk;
    GetWindowRect(closing, &shrunk);
    EXPECT_EQ("", ControlText(closing, INSTRUCTION));
    ASSERT_TRUE(Click(closing, YES));
    EXPECT_TRUE(WaitForControlText(closing, STATUS_LINE, "Waiting  10"));
    EXPECT_TRUE(WaitForControlText(closing, STATUS_LINE, "Waiting  1", PHASE_WAIT_MS));

    // The hand-quit phase: the window grows and tells the user what to do.
    EXPECT_TRUE(WaitForControlText(closing, STATUS_LINE, "The publication was not closed.", PHASE_WAIT_MS))
        << "status " << ControlText(closing, STATUS_LINE);
    EXPECT_EQ(QUIT_BY_HAND, ControlText(closing, INSTRUCTION));
    RECT full;
    GetWindowRect(closing, &full);
    EXPECT_GT(full.bottom - full.top, shrunk.bottom - shrunk.top);
    EXPECT_EQ(shrunk.top, full.top);
    EXPECT_FALSE(ControlEnabled(closing, YES));
    EXPECT_TRUE(standIn.Running());

    // Given up after another ten seconds; the stand-in's own file and the data file it
    // holds are then found in use.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(closing); }, PHASE_WAIT_MS)) << "the closing dialog stayed";
    StopTheInUseNotice(setup, dialog);
    ExpectCommandEnded(setup, dialog);
    EXPECT_TRUE(standIn.Running()) << "the setup ended the instance itself";
    ASSERT_TRUE(CloseSetup(setup));
    PostMessageA(standIn.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, standIn.ExitCode());
  }
  ExpectUnchanged(before, folder);
  ASSERT_TRUE(WriteWholeFile(program, original));
}

TEST_F(PublicationInUse, TwoInstancesAreClosedWithOneYes) {
  Program first, second;
  ASSERT_TRUE(first.Start(folder + "\\" + PUBLICATION, folder));
  ASSERT_TRUE(second.Start(folder + "\\" + PUBLICATION, folder));
  SetupSession setup;
  HWND dialog = nullptr;
  HWND closing = StartIntoClosingDialog(setup, &dialog);
  ASSERT_NE(nullptr, closing);
  ASSERT_TRUE(Click(closing, YES));
  // The second instance's dialog starts closing by itself: no further click.
  EXPECT_EQ(2u, first.ExitCode());
  EXPECT_EQ(2u, second.ExitCode());
  DeclineTheAgreement(setup);
  ASSERT_TRUE(CloseSetup(setup));
}

TEST_F(PublicationInUse, AFileHeldByAnotherProcessGivesTheInUseNoticeAndNothingChanges) {
  const InstallationState before = StateOf(folder);
  const std::string held = "Qa[Atlas-2013]3.dat";
  // Held the way the publication holds its data files: others may read.
  HANDLE file = CreateFileA((folder + "\\" + held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  SetupSession setup;
  HWND dialog = StartAndInstall(setup);
  ASSERT_NE(nullptr, dialog);
  StopTheInUseNotice(setup, dialog);
  EXPECT_EQ(nullptr, FindProcessWindow(setup.Pid(), "#32770", CLOSING_CAPTION));
  ExpectCommandEnded(setup, dialog);
  ASSERT_TRUE(CloseSetup(setup));
  CloseHandle(file);
  ExpectUnchanged(before, folder);
}

TEST_F(PublicationInUse, TheProgramStartedThroughAHardLinkIsRecognisedACopyElsewhereIsNot) {
  const std::string elsewhere = "C:\\Elsewhere";
  ASSERT_TRUE(CreateFolderChain(elsewhere));
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "hard link" : "copy");
    const std::string other = elsewhere + (link ? "\\Reader.exe" : "\\Qa[Atlas-2013].exe");
    if (link) {
      ASSERT_TRUE(CreateHardLinkA(other.c_str(), (folder + "\\" + PUBLICATION).c_str(), nullptr)) << GetLastError();
    } else {
      ASSERT_TRUE(CopyFileA((folder + "\\" + PUBLICATION).c_str(), other.c_str(), FALSE));
    }
    Program started;
    ASSERT_TRUE(started.Start(other, elsewhere));
    SetupSession setup;
    HWND dialog = StartAndInstall(setup);
    ASSERT_NE(nullptr, dialog);
    if (link) {
      HWND closing = WaitForClosingDialog(setup, dialog);
      ASSERT_NE(nullptr, closing);
      ASSERT_TRUE(Click(closing, STOP));
      ExpectCommandEnded(setup, dialog);
    } else {
      DeclineTheAgreement(setup);
      EXPECT_EQ(nullptr, FindProcessWindow(setup.Pid(), "#32770", CLOSING_CAPTION));
      EXPECT_TRUE(started.Running());
    }
    ASSERT_TRUE(CloseSetup(setup));
  }
}
