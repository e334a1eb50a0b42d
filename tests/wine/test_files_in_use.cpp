// The files-in-use test against Wine's real file system and processes, through a
// recording sequence view: the hint texts and message passes in order, missing files,
// files held open or not openable, a sharing violation that clears within the retries,
// the running uninstaller's own file, and the closing dialog's answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/item_table.h"
#include "install/sequence_view.h"
#include "inuse/closing_dialog.h"
#include "inuse/files_in_use.h"
#include "inuse_fixture.h"

using namespace inuse_fixture;

namespace {

constexpr char PUMP[] = "<messages let through>";
constexpr char INSTRUCTION[] =
    "Quit access to the publication first.\nChoose Exit from its main File menu,\n"
    " or right click the Flitter and Exit.";

// The files an installation owns in its folder, in the order they are tested.
const char* const OWNED_FILES[] = {
    "Qa[Atlas-2013]set.exe", "Qa[Atlas-2013]V.ini", "Qa[Atlas-2013]1.dat", "Qa[Atlas-2013]2.dat",
    "Qa[Atlas-2013]3.dat",   "Qa[Atlas-2013]4.dat", "Qa[Atlas-2013]5.dat", "Qa[Atlas-2013]6.dat",
    "Qa[Atlas-2013]0.dat",   "Qa[Atlas-2013].exe",  INSTALL_MARKER_NAME,
};

// What the test did to the view, in order: texts shown and PUMP for each pass.
std::vector<std::string> ViewEvents;
HWND OwnerWindow;

HWND RecordedOwner() { return OwnerWindow; }
void RecordText(const char* text) { ViewEvents.push_back(text); }
void RecordPump() { ViewEvents.push_back(PUMP); }

// The hint texts and passes of a test that reached every file.
std::vector<std::string> EveryFileTested() {
  std::vector<std::string> events = {"Checking for any executing instances of this publication", PUMP};
  for (const char* name : OWNED_FILES) {
    events.push_back(std::string("Testing to ensure that a previously installed file is not in use  ") + name);
    events.push_back(PUMP);
  }
  events.push_back("");
  return events;
}

class FilesInUseTest : public InstallFolderTest {
 protected:
  void SetUp() override {
    InstallFolderTest::SetUp();
    ViewEvents.clear();
    OwnerWindow = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ResetSequenceView();
    SequenceWindow.ownerWindow = RecordedOwner;
    SequenceWindow.showText = RecordText;
    SequenceWindow.letMessagesThrough = RecordPump;
  }
  void TearDown() override {
    ResetSequenceView();
    DestroyWindow(OwnerWindow);
    InstallFolderTest::TearDown();
  }
  // Every owned file present, each holding its name.
  void InstallAll() {
    for (const char* name : OWNED_FILES) PutFile(Path(name), name);
  }
  // A script that answers the in-use notice with Stop, after checking it.
  static void StopTheNotice(HWND dialog, const std::string& caption) {
    if (caption != IN_USE_TITLE) return;
    EXPECT_EQ(INSTRUCTION, Text(dialog, ID_IN_USE_INSTRUCTION));
    EXPECT_EQ(OwnerWindow, GetWindow(dialog, GW_OWNER));
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  }
};

TEST_F(FilesInUseTest, FreeOrMissingFilesLetTheCommandProceed) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "every file present" : "no file present");
    if (present) InstallAll();
    ViewEvents.clear();
    DialogScript script(StopTheNotice);
    EXPECT_EQ(FILES_FREE, TestFilesInUse(OwnProgram().c_str()));
    EXPECT_EQ(EveryFileTested(), ViewEvents) << "the shortcut rows are not tested, the marker comes last";
    EXPECT_TRUE(script.Seen().empty());
  }
}

// How a case makes one file unusable.
enum Obstacle {
  HELD = 1,            // open in another handle that shares only reading, as the publication holds its files
  HELD_DELETABLE = 2,  // open in a handle that shares reading and deletion: only the exclusive open fails
  FOLDER = 3,          // a folder of the file's name: no open for writing or for deletion
};
struct BlockedFile {
  const char* name;
  Obstacle obstacle;
};

TEST_F(FilesInUseTest, AFileHeldOrNotOpenableStopsTheCommandWithTheNoticeAfterEveryFileIsTested) {
  const BlockedFile cases[] = {
      {"Qa[Atlas-2013]3.dat", HELD},
      {"Qa[Atlas-2013]V.ini", HELD_DELETABLE},
      {INSTALL_MARKER_NAME, HELD_DELETABLE},
      {"Qa[Atlas-2013]6.dat", FOLDER},
  };
  InstallAll();
  for (const BlockedFile& c : cases) {
    SCOPED_TRACE(c.name);
    ViewEvents.clear();
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.obstacle != FOLDER) {
      DWORD share = c.obstacle == HELD ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE;
      held = CreateFileA(Path(c.name).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, held);
    } else {
      ASSERT_TRUE(DeleteFileA(Path(c.name).c_str()));
      ASSERT_TRUE(CreateDirectoryA(Path(c.name).c_str(), nullptr));
    }
    DialogScript script(StopTheNotice);
    EXPECT_EQ(FILES_IN_USE, TestFilesInUse(OwnProgram().c_str()));
    EXPECT_EQ(std::vector<std::string>{IN_USE_TITLE}, script.Seen());
    EXPECT_EQ(EveryFileTested(), ViewEvents);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    RemoveDirectoryA(Path(c.name).c_str());
    PutFile(Path(c.name), c.name);
  }
}

DWORD WINAPI ReleaseLater(void* file) {
  Sleep(600);
  CloseHandle(HANDLE(file));
  return 0;
}

TEST_F(FilesInUseTest, AFileReleasedWithinTheRetriesDoesNotCount) {
  InstallAll();
  HANDLE held = CreateFileA(Path("Qa[Atlas-2013]2.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  HANDLE releaser = CreateThread(nullptr, 0, ReleaseLater, held, 0, nullptr);
  ASSERT_NE(nullptr, releaser);
  DialogScript script(StopTheNotice);
  EXPECT_EQ(FILES_FREE, TestFilesInUse(OwnProgram().c_str()));
  EXPECT_TRUE(script.Seen().empty());
  WaitForSingleObject(releaser, WAIT_MS);
  CloseHandle(releaser);
}

// The running program is this test program. As the uninstaller in its installation
// folder, its own path is "Qa[Atlas-2013]set.exe" there: here a hard link to the test
// program, which cannot be opened exclusively while it runs (a link on drive C:, since
// Wine gives each drive its own volume serial). Other files can be that file too.
struct OwnFileCase {
  const char* name;
  enum { UNINSTALLER_ROW, A_COPY, NO_FILE } own;  // the path given as the program's own
  bool dataFileIsOwnToo;                           // "Qa[Atlas-2013]1.dat" is a link to it as well
  int expected;
};

TEST_F(FilesInUseTest, OnlyTheUninstallerRowMayBeTheRunningProgramsOwnFile) {
  // In this order: the links to the running program cannot be deleted while it runs.
  const OwnFileCase cases[] = {
      {"the uninstaller's file is the running program", OwnFileCase::UNINSTALLER_ROW, false, FILES_FREE},
      {"the running program is another file", OwnFileCase::A_COPY, false, FILES_IN_USE},
      {"the own file cannot be read", OwnFileCase::NO_FILE, false, FILES_IN_USE},
      {"a data file is the running program too", OwnFileCase::UNINSTALLER_ROW, true, FILES_IN_USE},
  };
  const std::string program = OwnProgram();
  const std::string copy = folder_ + "copy-of-test.exe";
  ASSERT_TRUE(CopyFileA(program.c_str(), copy.c_str(), FALSE));
  InstallAll();
  const std::string uninstaller = Path("Qa[Atlas-2013]set.exe");
  ASSERT_TRUE(DeleteFileA(uninstaller.c_str()));
  ASSERT_TRUE(CreateHardLinkA(uninstaller.c_str(), program.c_str(), nullptr)) << GetLastError();
  for (const OwnFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dataFileIsOwnToo) {
      ASSERT_TRUE(DeleteFileA(Path("Qa[Atlas-2013]1.dat").c_str()));
      ASSERT_TRUE(CreateHardLinkA(Path("Qa[Atlas-2013]1.dat").c_str(), program.c_str(), nullptr));
    }
    std::string own = c.own == OwnFileCase::UNINSTALLER_ROW ? uninstaller
                      : c.own == OwnFileCase::A_COPY        ? copy
                                                            : folder_ + "absent.exe";
    DialogScript script(StopTheNotice);
    EXPECT_EQ(c.expected, TestFilesInUse(own.c_str()));
    EXPECT_EQ(c.expected == FILES_IN_USE ? 1u : 0u, script.Seen().size());
  }
}

TEST_F(FilesInUseTest, TheClosingDialogsAnswerDecidesWhetherAnyFileIsTested) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "Stop");
    ViewEvents.clear();
    InstallAll();
    ASSERT_TRUE(CopyFileA(PublicationProgram().c_str(), Path(PROGRAM_NAME).c_str(), FALSE));
    Child publication;
    ASSERT_TRUE(publication.Start(Path(PROGRAM_NAME)));  // holds the data files
    DialogScript script([&](HWND dialog, const std::string& caption) {
      if (caption == CLOSING_TITLE && IsWindowEnabled(GetDlgItem(dialog, ID_CLOSE_YES))) {
        PostMessageA(GetDlgItem(dialog, yes ? ID_CLOSE_YES : ID_CLOSE_STOP), BM_CLICK, 0, 0);
      }
      StopTheNotice(dialog, caption);
    });
    if (yes) {
      EXPECT_EQ(FILES_FREE, TestFilesInUse(OwnProgram().c_str()));
      EXPECT_EQ(EveryFileTested(), ViewEvents);
      EXPECT_EQ(2u, publication.WaitForExit());
    } else {
      EXPECT_EQ(FILES_IN_USE, TestFilesInUse(OwnProgram().c_str()));
      const std::vector<std::string> checkingOnly = {"Checking for any executing instances of this publication",
                                                     PUMP};
      EXPECT_EQ(checkingOnly, ViewEvents) << "files were tested after Stop";
      EXPECT_TRUE(publication.Running());
    }
    EXPECT_EQ(std::vector<std::string>{CLOSING_TITLE}, script.Seen()) << "no notice after the closing dialog";
  }
}

}  // namespace
