// The install sequence without a dialog: the setup's payload (the built setup, mapped as
// an image for its resources and read through a copy of its file) installed into a
// folder of the test, step by step, through a view that records what the sequence shows
// and answers its questions from a script. The test of the fallback to the user's group
// runs the shortcut pass against a stand-in around the real link object
// (tests/wine/link_stand_in.h) that refuses the saves into the all-users group.
//
// Paths: SETUP_EXE (the built setup, a Windows path) and TARGET_DIR (the target build
// tree, a host path; its signing/uninstaller-signed.exe is the signed image).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "startup/process_state.h"
#include "tests/harness/folder_tree.h"
#include "base/build_constants.h"
#include "install/context_model.h"
#include "install/crc32.h"
#include "base/file_util.h"
#include "install/folder_path.h"
#include "install/image_layout.h"
#include "sequence/install_sequence.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "install/item_table.h"
#include "install/payload.h"
#include "install/registry.h"
#include "install/sequence_view.h"
#include "base/text_util.h"
#include "install/shortcuts.h"
#include "inuse/files_in_use.h"
#include "rollback/group.h"
#include "rollback/journal.h"
#include "base/process_values.h"
#include "startup/startup.h"
#include "tests/wine/link_stand_in.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
            SetEndOfFile(file);
  CloseHandle(file);
  return ok;
}

uint32_t Crc(const std::string& bytes) {
  return ~Crc32Update(CRC32_POLYNOMIAL, CRC32_INITIAL, reinterpret_cast<const uint8_t*>(bytes.data()),
                      uint32_t(bytes.size()));
}

// ---------------------------------------------------------------------------------
// The recording view

struct Recording {
  std::vector<std::string> events;  // "text:...", "ask:text|caption", "state:N", "focus-folder"
  std::vector<UINT> styles;         // the style of each ask, in order
  std::deque<int> answers;          // answers to ask, in order; IDCANCEL when none is left
  int pendingSteps = 0;             // steps posted and not yet run
  int pumps = 0;
  int pumpsAtStart = -1;            // pumps made before the installation began (the files-in-use test's)
  std::function<void(int)> onPump;  // called with the pump's number, from 1
  std::function<void()> onAsk;      // called before a question is answered
  std::function<void(const std::string&)> onText;  // called with each text shown
  std::function<void()> onAgreement;               // called as the agreement is accepted
  // What inputWaiting answers: by default input always waits, so that every step
  // does one chunk and the steps can be counted.
  std::function<bool()> inputWaiting = [] { return true; };
  bool leave = false;               // what leaveRequested answers
  bool leaveAtAgreement = false;    // the user asks to leave while the agreement is open
};
Recording Rec;

HWND NoOwner() { return nullptr; }
void RecordText(const char* text) {
  Rec.events.push_back(std::string("text:") + text);
  if (Rec.onText) Rec.onText(text);
}
int RecordAsk(const char* text, const char* caption, UINT style) {
  Rec.events.push_back(std::string("ask:") + text + "|" + caption);
  Rec.styles.push_back(style);
  if (Rec.onAsk) Rec.onAsk();
  if (Rec.answers.empty()) return IDCANCEL;
  int answer = Rec.answers.front();
  Rec.answers.pop_front();
  return answer;
}
void RecordPump() {
  ++Rec.pumps;
  if (Rec.onPump) Rec.onPump(Rec.pumps);
}
void RecordStep() { ++Rec.pendingSteps; }
void IgnoreProgress() {}
void IgnoreCursor() {}
void RecordState(SequenceEvent event) {
  if (event == SEQUENCE_STARTED) Rec.pumpsAtStart = Rec.pumps;
  Rec.events.push_back("state:" + std::to_string(int(event)));
}
bool NormaliseOnly() { return NormaliseFolder(); }
void RecordFocus() { Rec.events.push_back("focus-folder"); }
void RecordGroupFocus() { Rec.events.push_back("focus-group"); }
void RecordRestoreHint() { Rec.events.push_back("restore-hint"); }
void RecordButton2Hint() { Rec.events.push_back("hint-on-button-2"); }
bool Accept() {
  if (Rec.onAgreement) Rec.onAgreement();
  if (Rec.leaveAtAgreement) Rec.leave = true;
  return true;
}
bool RecordedLeave() { return Rec.leave; }
bool RecordedInputWaiting() { return Rec.inputWaiting(); }

const std::string STARTED = "state:" + std::to_string(int(SEQUENCE_STARTED));
const std::string COMPLETED = "state:" + std::to_string(int(SEQUENCE_COMPLETED));
const std::string ENDED = "state:" + std::to_string(int(SEQUENCE_ENDED));

bool Has(const std::string& event) {
  for (const std::string& e : Rec.events) {
    if (e == event) return true;
  }
  return false;
}

int CountOf(const std::string& prefix) {
  int n = 0;
  for (const std::string& e : Rec.events) {
    if (e.compare(0, prefix.size(), prefix) == 0) ++n;
  }
  return n;
}

// Everything below dir: relative path -> content, "<folder>" for a folder.
std::map<std::string, std::string> Snapshot(const std::string& dir, const std::string& prefix = "") {
  std::map<std::string, std::string> tree;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return tree;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[prefix + name] = "<folder>";
      for (const auto& entry : Snapshot(dir + "\\" + name, prefix + name + "\\")) tree.insert(entry);
    } else {
      tree[prefix + name] = ReadWhole(dir + "\\" + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return tree;
}

std::string Describe(const std::map<std::string, std::string>& tree) {
  std::string all;
  for (const auto& entry : tree) all += "  " + entry.first + " (" + std::to_string(entry.second.size()) + " bytes)\n";
  return all;
}

bool RegistryKeyPresent(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string Events() {
  std::string all;
  for (const std::string& e : Rec.events) all += "  " + e + "\n";
  return all;
}

// ---------------------------------------------------------------------------------
// The fixture: the built setup as this process's payload, a folder of its own

class InstallSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setupPath_ = Env("SETUP_EXE");
    ASSERT_FALSE(setupPath_.empty()) << "SETUP_EXE is not set";
    setup_ = ReadWhole(setupPath_);
    ASSERT_FALSE(setup_.empty()) << setupPath_;
    // The resources come from the setup mapped as an image; the stream reads a copy of
    // its file, which a test may cut short.
    module_ = LoadLibraryExA(setupPath_.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module_);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(module_) & ~uintptr_t{3});
    ASSERT_TRUE(CaptureImageLayout(ModuleImageView(base), &OwnImageLayout));
    ASSERT_EQ(IMAGE_RUN_SETUP, OwnImageLayout.runMode);
    ProcessState.ModuleHandle = module_;

    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    work_ = std::string(temp) + "sequence-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CreateDirectoryA(work_.c_str(), nullptr);
    copy_ = work_ + "\\setup-copy.exe";
    ASSERT_TRUE(WriteWhole(copy_, setup_));
    ProcessState.OwnPath[0] = 0;
    AppendText(ProcessState.OwnPath, copy_.c_str());

    folder_ = work_ + "\\Atlas";
    ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
    InstallFolder.FolderText[0] = 0;
    AppendText(InstallFolder.FolderText, folder_.c_str());
    ASSERT_TRUE(NormaliseFolder());
    ProcessState.UninstallKeyPath[0] = 0;
    AppendText(ProcessState.UninstallKeyPath, UNINSTALL_KEY_BASE);
    AppendText(ProcessState.UninstallKeyPath, FULL_TITLE);
    GroupText[0] = 0;
    CommonProgramsAvailable = 0;
    Flags.InstallLocked = false;
    Flags.InstallationPresent = false;

    Rec = Recording();
    SequenceWindow = {NoOwner,   RecordText,   RecordAsk,     RecordPump,  RecordStep,
                      IgnoreProgress, RecordState, NormaliseOnly, RecordFocus, Accept,
                      RecordRestoreHint, RecordButton2Hint, RecordedLeave, IgnoreCursor,
                      RecordedInputWaiting, RecordGroupFocus};
  }

  void TearDown() override {
    if (RollbackPhase == JournalPhase::Preserve) {
      if (Flags.InstallRunning) FinishOperation();
      RestorePriorState();
    }
    ResetSequenceView();
    RemoveTree(work_);
    if (module_ != nullptr) FreeLibrary(module_);
    Flags.InstallLocked = false;
  }


  // StartInstall, then every posted step in turn, as the message loop would run them;
  // returns the number of steps run.
  int Install(int stepLimit = 2000) {
    StartInstall();
    int steps = 0;
    while (Rec.pendingSteps > 0 && steps < stepLimit) {
      --Rec.pendingSteps;
      ++steps;
      RunInstallStep();
    }
    return steps;
  }

  std::string Item(const char* name) { return folder_ + "\\" + name; }

  // The method code (CodePage) of payload resource id; 0xFFFFFFFF when it is missing.
  uint32_t PayloadMethod(uint32_t id) {
    HRSRC resource = FindResourceA(module_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(PAYLOAD_RESOURCE_TYPE));
    if (resource == nullptr) return 0xFFFFFFFF;
    return reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(resource)->CodePage;
  }

  // The file offset where the stored data of payload resource id begin, and their size.
  bool PayloadData(uint32_t id, uint32_t* offset, uint32_t* size) {
    HRSRC resource = FindResourceA(module_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(PAYLOAD_RESOURCE_TYPE));
    if (resource == nullptr) return false;
    const IMAGE_RESOURCE_DATA_ENTRY* entry = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(resource);
    *offset = entry->OffsetToData - OwnImageLayout.sectionDelta;
    *size = entry->Size;
    return true;
  }

  std::string setupPath_, setup_, work_, copy_, folder_;
  HMODULE module_ = nullptr;
};

// Every file row's stages in order, the image row included: each file is shown as it is
// copied, every file with a CRC is verified, the image is the signed one byte for byte;
// while input waits the steps are one per row that copies nothing, one per full chunk
// and one for the rest of each file, as many again for each file's read-back, and one to
// finish; the view hears of the start and of the completion and is asked nothing.
TEST_F(InstallSequenceTest, FileRowsGoThroughTheirStagesAndTheInstallationCompletes) {
  int steps = Install();
  EXPECT_EQ(0, Rec.pendingSteps);
  ASSERT_FALSE(Rec.events.empty());
  // The files-in-use test comes first; the hint line is restored after it.
  EXPECT_EQ(std::string("text:") + CHECKING_INSTANCES_TEXT, Rec.events.front()) << Events();
  std::vector<std::string>::const_iterator started = std::find(Rec.events.begin(), Rec.events.end(), STARTED);
  ASSERT_NE(Rec.events.end(), started) << Events();
  EXPECT_EQ("restore-hint", *(started - 1)) << Events();
  EXPECT_TRUE(Has(COMPLETED)) << Events();
  EXPECT_EQ(0, CountOf("ask:")) << Events();
  EXPECT_EQ(1, Flags.InstallLocked);
  EXPECT_EQ(1, Flags.PublicationInstalled);
  EXPECT_EQ(0, Flags.InstallRunning);
  EXPECT_EQ(JournalPhase::None, RollbackPhase);

  int expectedSteps = 1;  // the finishing step
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE) {
      ++expectedSteps;
      continue;
    }
    std::string written = ReadWhole(Item(row->name));
    int chunkSteps = int(written.size() / CHUNK_SIZE) + 1;
    expectedSteps += row->expectedCrc != 0 ? 2 * chunkSteps : chunkSteps;
    EXPECT_TRUE(Has(std::string("text:Copying  ") + row->name)) << row->name;
    if (row->expectedCrc != 0) {
      EXPECT_EQ(row->expectedCrc, Crc(written)) << row->name;
      EXPECT_TRUE(Has(std::string("text:Verifying integrity of  ") + row->name)) << row->name;
    } else {
      EXPECT_FALSE(Has(std::string("text:Verifying integrity of  ") + row->name)) << row->name;
    }
  }
  EXPECT_EQ(expectedSteps, steps);

  std::string image = ReadWhole(Item(InstallItemTable[0].name));
  std::string signedImage = ReadWhole("Z:" + Env("TARGET_DIR") + "/signing/uninstaller-signed.exe");
  ASSERT_FALSE(signedImage.empty());
  EXPECT_EQ(ImageLength(OwnImageLayout), image.size());
  EXPECT_TRUE(image == signedImage) << "the written uninstaller differs from the signed image";
  EXPECT_TRUE(ReadWhole(Item(INSTALL_MARKER_NAME)).size() > 0);
  // Committed: no backup or absence marker is left in the folder.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  do {
    std::string name = found.cFileName;
    EXPECT_EQ(std::string::npos, name.find_first_of("#!")) << name;
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// While no input waits a step goes on with the next chunks of its file, copying and
// reading back alike: the same files in fewer steps than one per chunk, each file still
// shown as it is copied and then verified, in table order.
TEST_F(InstallSequenceTest, StepsGoOnWithTheNextChunksWhileNoInputWaits) {
  int chunkSteps = 1;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    chunkSteps += row->kind == ITEM_FILE ? 0 : 1;
  }
  Rec.inputWaiting = [] { return false; };
  int steps = Install();
  EXPECT_TRUE(Has(COMPLETED)) << Events();
  EXPECT_EQ(0, CountOf("ask:")) << Events();
  std::vector<std::string> expectedTexts, texts;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE) continue;
    std::string written = ReadWhole(Item(row->name));
    int rowSteps = int(written.size() / CHUNK_SIZE) + 1;
    chunkSteps += row->expectedCrc != 0 ? 2 * rowSteps : rowSteps;
    expectedTexts.push_back(std::string("text:Copying  ") + row->name);
    if (row->expectedCrc != 0) {
      EXPECT_EQ(row->expectedCrc, Crc(written)) << row->name;
      expectedTexts.push_back(std::string("text:Verifying integrity of  ") + row->name);
    }
  }
  for (const std::string& e : Rec.events) {
    if (e.compare(0, 13, "text:Copying ") == 0 || e.compare(0, 15, "text:Verifying ") == 0) texts.push_back(e);
  }
  EXPECT_EQ(expectedTexts, texts);
  EXPECT_LT(steps, chunkSteps / 2) << "the steps did not go on with the next chunks";
  std::string image = ReadWhole(Item(InstallItemTable[0].name));
  EXPECT_TRUE(image == ReadWhole("Z:" + Env("TARGET_DIR") + "/signing/uninstaller-signed.exe"));
}

// The read-back of a finished file lets messages through between its chunks like the
// copy does: while input waits it takes one step per chunk, and a Stop in its middle
// ends the sequence at the next step with the file let go, the next row not begun and
// the journal open.
TEST_F(InstallSequenceTest, ReadBackTakesStepsAndAStopInItsMiddleEndsTheSequence) {
  const InstallItem* large = nullptr;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_FILE && row->expectedCrc != 0) {
      large = row;
      break;
    }
  }
  ASSERT_NE(nullptr, large);
  const std::string verifying = std::string("Verifying integrity of  ") + large->name;
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped in the read-back" : "read back whole");
    if (RollbackPhase == JournalPhase::Preserve) RestorePriorState();
    RemoveTree(folder_);
    Flags.InstallLocked = false;
    Rec = Recording();
    int pumpsAtVerifying = -1;
    int pumpsAtNextRow = -1;
    Rec.onText = [&](const std::string& text) {
      if (text == verifying) pumpsAtVerifying = Rec.pumps;
      if (pumpsAtVerifying >= 0 && pumpsAtNextRow < 0 && text.compare(0, 8, "Copying ") == 0) {
        pumpsAtNextRow = Rec.pumps;
      }
    };
    if (stop) {
      Rec.onPump = [&](int pump) {
        if (pumpsAtVerifying >= 0 && pump == pumpsAtVerifying + 2) FinishOperation();
      };
    }
    Install();
    ASSERT_GE(pumpsAtVerifying, 0) << Events();
    uint32_t size = uint32_t(ReadWhole(Item(large->name)).size());
    ASSERT_GT(size, 3 * CHUNK_SIZE) << "the file is too small to show the read-back's steps";
    if (!stop) {
      EXPECT_TRUE(Has(COMPLETED)) << Events();
      // The pump after the last copying step, then one after each read-back step.
      EXPECT_EQ(int(size / CHUNK_SIZE) + 2, pumpsAtNextRow - pumpsAtVerifying)
          << "the read-back did not take one step per chunk";
      continue;
    }
    EXPECT_EQ(-1, pumpsAtNextRow) << "the sequence went on after the Stop\n" << Events();
    EXPECT_EQ(ENDED, Rec.events.back()) << Events();
    EXPECT_FALSE(Has(COMPLETED));
    EXPECT_EQ(0, Flags.InstallRunning);
    EXPECT_EQ(JournalPhase::Preserve, RollbackPhase);
    // The read-back's handle is closed: the file opens without sharing.
    HANDLE file = CreateFileA(Item(large->name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file) << "the file is still held";
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Item((large + 1)->name).c_str()));
  }
}

// A read that fails in the middle of a file (the setup's copy is cut short there) asks
// Retry or Cancel, captioned with the setup's own path. Retry starts the file over from
// its first byte: it meets the same failure at the same point, with the same bytes
// written. Cancel ends the sequence with the file partly written and the journal open.
TEST_F(InstallSequenceTest, ReadFailureRetryStartsTheFileOverAndCancelEndsIt) {
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(PayloadData(FIRST_ITEM_RESOURCE_ID + 1, &offset, &size));
  ASSERT_TRUE(WriteWhole(copy_, setup_.substr(0, offset + size / 2)));
  const InstallItem& second = InstallItemTable[5];
  std::vector<std::string> writtenAtQuestion;
  Rec.onAsk = [&] { writtenAtQuestion.push_back(ReadWhole(Item(second.name))); };
  Rec.answers = {IDRETRY, IDCANCEL};
  Install();

  const std::string question = std::string("ask:") + READ_ERROR_MESSAGE + "|" + copy_;
  EXPECT_EQ(2, CountOf(question)) << Events();
  EXPECT_EQ(2, CountOf("ask:")) << Events();
  ASSERT_EQ(2u, writtenAtQuestion.size());
  EXPECT_FALSE(writtenAtQuestion[0].empty());
  EXPECT_EQ(writtenAtQuestion[0], writtenAtQuestion[1]) << "Retry did not start the file over";
  EXPECT_EQ(2, CountOf(std::string("text:Copying  ") + second.name)) << Events();

  EXPECT_EQ(ENDED, Rec.events.back()) << Events();
  EXPECT_FALSE(Has(COMPLETED));
  EXPECT_EQ(0, Flags.InstallRunning);
  EXPECT_EQ(JournalPhase::Preserve, RollbackPhase);
  EXPECT_EQ(1, Flags.InstallationPresent);
  EXPECT_NE(second.expectedCrc, Crc(ReadWhole(Item(second.name))));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Item(InstallItemTable[6].name).c_str()))
      << "the sequence went on after the failed file";
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Item(INSTALL_MARKER_NAME).c_str()));
}

// Stop between steps (FinishOperation from inside the pump that precedes the next
// step): the step in progress completes, no further step is posted, and the view hears
// that the sequence ended. The installation stays unfinished, to be restored on leaving.
TEST_F(InstallSequenceTest, StopBetweenStepsEndsTheChain) {
  const int stopAt = 6;  // the pump after the sixth step
  Rec.onPump = [&](int pump) {
    if (Rec.pumpsAtStart >= 0 && pump - Rec.pumpsAtStart == stopAt) FinishOperation();
  };
  // StartInstall lets messages through three times from the started state on: after
  // drawing it, after the settings values, and before posting the first step.
  const int beginPumps = 3;
  int steps = Install();
  EXPECT_EQ(0, Rec.pendingSteps);
  EXPECT_EQ(stopAt - beginPumps, steps) << "the first pumps come with StartInstall";
  EXPECT_EQ(ENDED, Rec.events.back()) << Events();
  EXPECT_FALSE(Has(COMPLETED));
  EXPECT_EQ(0, Flags.InstallRunning);
  EXPECT_EQ(JournalPhase::Preserve, RollbackPhase);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Item(INSTALL_MARKER_NAME).c_str()));

  // Leaving now restores the folder to what it was: empty.
  RestoreUnfinishedInstallation();
  EXPECT_EQ(JournalPhase::None, RollbackPhase);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Item(InstallItemTable[0].name).c_str()));
  EXPECT_TRUE(Has("text:The prior configuration is being restored")) << Events();
}

// Empty folders of the user's above the installation folder: leaving a stopped
// installation removes the levels it made and keeps those it found, also when a second
// attempt of the same run made none (the folder stood by then).
TEST_F(InstallSequenceTest, RestoreRemovesOnlyTheLevelsThisRunMade) {
  const std::string docs = work_ + "\\UserEmpty\\Docs";
  ASSERT_TRUE(CreateDirectoryA((work_ + "\\UserEmpty").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(docs.c_str(), nullptr));
  const std::string folder = docs + "\\Atlas\\Vol";
  InstallFolder.FolderText[0] = 0;
  AppendText(InstallFolder.FolderText, folder.c_str());
  ASSERT_TRUE(NormaliseFolder());
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Rec.onPump = [&](int pump) {
      if (Rec.pumpsAtStart >= 0 && pump - Rec.pumpsAtStart == 5) FinishOperation();
    };
    Install();
    ASSERT_EQ(JournalPhase::Preserve, RollbackPhase);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.c_str()));
    Rec = Recording();
  }
  RestoreUnfinishedInstallation();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((docs + "\\Atlas").c_str())) << "a level made here stayed";
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(docs.c_str())) << "the user's empty folder went";
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((work_ + "\\UserEmpty").c_str()));
}

// The user asks to leave while StartInstall lets messages through: during the
// files-in-use test (at its first pump, before any file) or while the agreement is
// open (then accepted). Nothing begins: no further file is tested, no started state,
// no step, the journal untouched, and the folder made for the checks gone again.
TEST_F(InstallSequenceTest, LeaveRequestedBeforeTheBeginningStartsNothing) {
  for (bool duringTest : {true, false}) {
    SCOPED_TRACE(duringTest ? "during the files-in-use test" : "while the agreement is open");
    Rec = Recording();
    if (duringTest) {
      Rec.onPump = [](int) { Rec.leave = true; };
    } else {
      Rec.leaveAtAgreement = true;
    }
    EXPECT_EQ(0, Install());
    const int tested = CountOf("text:" + std::string(TESTING_FILE_TEXT));
    if (duringTest) {
      EXPECT_EQ(0, tested) << "files were tested after the request\n" << Events();
    } else {
      EXPECT_GT(tested, 0) << Events();
    }
    EXPECT_FALSE(Has(STARTED)) << Events();
    EXPECT_EQ(0, CountOf("ask:")) << Events();
    EXPECT_EQ(0, Rec.pendingSteps);
    EXPECT_EQ(0, Flags.InstallRunning);
    EXPECT_EQ(JournalPhase::None, RollbackPhase);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder_.c_str())) << "the folder stayed";
  }
}

// An unusable folder is refused before anything starts: the folder message, the focus
// back in the field, no state change.
TEST_F(InstallSequenceTest, UnusableFolderStartsNothing) {
  InstallFolder.FolderText[0] = 0;
  AppendText(InstallFolder.FolderText, (work_ + "\\setup-copy.exe").c_str());  // a file, not a folder
  ASSERT_TRUE(NormaliseFolder());
  Install();
  EXPECT_EQ((std::vector<std::string>{std::string("ask:") + FOLDER_MESSAGE + "|" + work_ + "\\setup-copy.exe",
                                      "focus-folder"}),
            Rec.events);
  EXPECT_EQ(0, Flags.InstallRunning);
  EXPECT_EQ(JournalPhase::None, RollbackPhase);
}

// A group that would lead out of the Programs folder is refused as a bad folder is:
// its message with the group as caption, the focus back in the group field, nothing
// created or begun.
TEST_F(InstallSequenceTest, GroupLeavingTheProgramsFolderStartsNothing) {
  for (const char* group : {"..\\..\\..\\..\\..\\Decoy", "\\Decoy", "C:\\Decoy", "Quillmark\\..\\..\\Decoy"}) {
    SCOPED_TRACE(group);
    Rec = Recording();
    GroupText[0] = 0;
    AppendText(GroupText, group);
    Install();
    EXPECT_EQ((std::vector<std::string>{std::string("ask:") + GROUP_NAME_MESSAGE + "|" + group, "focus-group"}),
              Rec.events);
    EXPECT_EQ(0, Flags.InstallRunning);
    EXPECT_EQ(JournalPhase::None, RollbackPhase);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder_.c_str())) << "the folder was made";
  }
  GroupText[0] = 0;
}

// The failures of a file row and of the marker that no read or write causes, each a row:
// the message, its caption and its style; afterwards the sequence has ended with the
// journal open, what stood in the folder when the installation began is there as it
// was, and leaving (the restore) gives the folder back exactly as it was then.
TEST_F(InstallSequenceTest, FailuresOfARowShowTheirMessageAndLoseNothing) {
  struct Case {
    const char* what;
    const char* item;                   // the failing item; a prior file of its name is in the folder
    std::function<void()> arrange;      // before the installation
    std::function<void()> atAgreement;  // as the agreement is accepted (after the files-in-use test)
    const char* message;
    bool captionIsOwnPath;  // else the item's path
    UINT style;
  };
  const char* const program = InstallItemTable[PUBLICATION_ITEM].name;
  const char* const third = "Qa[Atlas-2013]3.dat";
  ASSERT_EQ(uint32_t(PAYLOAD_METHOD_CODED), PayloadMethod(FIRST_ITEM_RESOURCE_ID + 7))  // row 12's
      << "the program is not stored coded";
  PackedModel* (*const allocate)() = AllocateContextTrees;
  // A folder of the user's where the item goes, beside the absence marker of an earlier
  // installation that ended hard (the journal keeps the oldest state, so nothing is
  // moved aside): the file cannot be created.
  auto folderInPlace = [&](const char* name) {
    return [this, name] {
      const std::string place = Item(name);
      DeleteFileA(place.c_str());
      char marker[PATH_CAPACITY];
      EXPECT_TRUE(CreateDirectoryA(place.c_str(), nullptr) && WriteWhole(place + "\\notes.txt", "the user's notes") &&
                  MarkedFileName(place.c_str(), ABSENCE_MARK, marker) && WriteWhole(marker, ""));
    };
  };
  const Case cases[] = {
      {"payload resource missing", third,
       [&] {
         // From the third data file on, the resources are looked up in a module without
         // payload (this test program).
         Rec.onText = [&](const std::string& text) {
           if (text == std::string("Copying  ") + third) ProcessState.ModuleHandle = GetModuleHandleA(nullptr);
         };
       },
       [] {}, DATA_MESSAGE, true, MB_ICONWARNING},
      {"setup file gone when the installation begins", InstallItemTable[0].name, [] {},
       [&] { DeleteFileA(copy_.c_str()); }, DATA_MESSAGE, true, MB_ICONWARNING},
      {"decoder models cannot be allocated", program,
       // The sequence's reader gives its trees back as each operation ends, so the
       // next one allocates them again.
       [&] { AllocateContextTrees = []() -> PackedModel* { return nullptr; }; },
       [] {}, DECOMPRESSION_MESSAGE, false, MB_ICONWARNING},
      {"a folder in a file's place", third, [] {}, folderInPlace(third), CREATE_MESSAGE, false, MB_OK},
      {"a folder in the marker's place", INSTALL_MARKER_NAME, [] {}, folderInPlace(INSTALL_MARKER_NAME),
       CREATE_MESSAGE, false, MB_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rec = Recording();
    ProcessState.ModuleHandle = module_;
    ASSERT_TRUE(WriteWhole(copy_, setup_));
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    const std::string place = Item(c.item);
    ASSERT_TRUE(WriteWhole(place, std::string("the prior ") + c.item));
    std::map<std::string, std::string> before;
    Rec.onAgreement = [&] {
      c.atAgreement();
      before = Snapshot(folder_);
    };
    c.arrange();

    Install();
    ProcessState.ModuleHandle = module_;
    AllocateContextTrees = allocate;

    const std::string caption = c.captionIsOwnPath ? copy_ : place;
    std::vector<std::string> asks;
    for (const std::string& e : Rec.events) {
      if (e.compare(0, 4, "ask:") == 0) asks.push_back(e);
    }
    EXPECT_EQ(std::vector<std::string>{std::string("ask:") + c.message + "|" + caption}, asks) << Events();
    EXPECT_EQ(std::vector<UINT>{c.style}, Rec.styles);
    EXPECT_EQ(ENDED, Rec.events.back()) << Events();
    EXPECT_FALSE(Has(COMPLETED));
    EXPECT_EQ(0, Flags.InstallRunning);
    EXPECT_EQ(1, Flags.InstallationPresent);
    EXPECT_EQ(JournalPhase::Preserve, RollbackPhase) << "the journal was closed";
    // Nothing that stood in the folder when the installation began is changed or gone.
    const std::map<std::string, std::string> now = Snapshot(folder_);
    for (const auto& entry : before) {
      auto found = now.find(entry.first);
      EXPECT_TRUE(found != now.end() && found->second == entry.second) << entry.first << " was changed or lost";
    }
    if (std::string(c.item) != INSTALL_MARKER_NAME) {
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Item(INSTALL_MARKER_NAME).c_str()));
    }

    // Leaving the dialog now restores.
    RestorePriorState();
    EXPECT_EQ(JournalPhase::None, RollbackPhase);
    const std::map<std::string, std::string> after = Snapshot(folder_);
    EXPECT_TRUE(before == after) << "before:\n" << Describe(before) << "after leaving:\n" << Describe(after);
  }
}

// The first shortcut of the all-users group fails (the stand-in refuses the saves there,
// after the journal has made its absence markers): the pass falls back to
// the current user's group, which then takes both shortcuts; the uninstall entry goes
// under HKEY_CURRENT_USER, "AllUsers" is 0, and no message is shown.
TEST_F(InstallSequenceTest, FirstAllUsersShortcutFailingMovesBothShortcutsToTheUsersGroup) {
  link_stand_in::LinkStandIn standIn;
  ASSERT_TRUE(standIn.active()) << "the stand-in link object could not be registered";
  const std::string group = "Quillmark Fallback";
  AppendText(GroupText, group.c_str());
  CommonProgramsAvailable = 1;
  char programs[PATH_CAPACITY];
  ASSERT_NE(0, ProgramsFolderPath(1, programs));
  const std::string common = std::string(programs) + "\\" + group;
  ASSERT_NE(0, ProgramsFolderPath(0, programs));
  const std::string user = std::string(programs) + "\\" + group;
  ASSERT_NE(common, user);
  standIn.settings.refusedFolder = common;
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, ProcessState.UninstallKeyPath);
  RegDeleteKeyA(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath);

  Install();
  EXPECT_TRUE(Has(COMPLETED)) << Events();
  EXPECT_EQ(0, CountOf("ask:")) << Events();
  EXPECT_EQ(0, AllUsersScope);

  // One refused save in the all-users group, then both shortcuts in the user's.
  std::vector<std::string> expected;
  std::vector<std::string> targets;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_SHORTCUT) continue;
    if (expected.empty()) expected.push_back("refused " + common + "\\" + row->name + ".lnk");
    expected.push_back("saved " + user + "\\" + row->name + ".lnk");
    targets.push_back(Item((row - 1)->name));
  }
  std::vector<std::string> saves;
  for (const link_stand_in::SaveRecord& save : standIn.settings.saves) {
    saves.push_back((save.saved ? "saved " : "refused ") + save.path);
  }
  EXPECT_EQ(expected, saves);
  for (size_t i = 1; i < expected.size(); ++i) {
    const std::string link = expected[i].substr(expected[i].rfind('\\') + 1);
    char target[PATH_CAPACITY] = "";
    WIN32_FIND_DATAA record;
    EXPECT_TRUE(ResolveShortcut(user.c_str(), link.c_str(), target, &record)) << link;
    EXPECT_EQ(0, lstrcmpiA(targets[i - 1].c_str(), target)) << link << " points to " << target;
  }
  EXPECT_EQ("", Describe(Snapshot(common))) << "left in the all-users group";

  EXPECT_TRUE(RegistryKeyPresent(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath));
  EXPECT_FALSE(RegistryKeyPresent(HKEY_LOCAL_MACHINE, ProcessState.UninstallKeyPath));
  DWORD allUsers = 7, size = sizeof allUsers;
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(SettingsRoots.Write, (std::string(SETTINGS_KEY) + "\\" + SETTINGS_SUBKEY).c_str(),
                                        "AllUsers", RRF_RT_REG_DWORD, nullptr, &allUsers, &size));
  EXPECT_EQ(0u, allUsers);

  RegDeleteKeyA(HKEY_CURRENT_USER, ProcessState.UninstallKeyPath);
  RemoveTree(user);
  RemoveTree(common);
}

}  // namespace
