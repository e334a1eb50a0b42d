// The prior-state journal against Wine's real file system and registry: marked names,
// the file phases over every combination of path, backup and marker, the registry
// value phases (long values and long names included), the shortcut pass, the whole
// restore and discard passes, the folder chain and leaving the main dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "startup/process_state.h"
#include "tests/harness/folder_tree.h"
#include "base/build_constants.h"
#include "base/file_util.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "base/text_util.h"
#include "rollback/group.h"
#include "rollback/journal.h"
#include "base/process_values.h"
#include "ui/folder.h"
#include "ui/main_dialog.h"

namespace {

// ---------------------------------------------------------------------------------
// Helpers

// A file's whole content, or "<absent>".
std::string FileState(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<absent>";
  std::string content;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  CloseHandle(h);
  return content;
}

void PutFile(const std::string& path, const std::string& content) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  DWORD written = 0;
  WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_EQ(content.size(), written);
}

// A fresh, empty folder under the temporary folder for one test.
class JournalFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    folder_ = std::string(temp) + "journal-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : folder_) {
      if (c == '/') c = '-';
    }
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    folder_ += "\\";
    RollbackPhase = JournalPhase::None;
    // The passes' pump and warnings as the main dialog gives them (no dialog here).
    SequenceWindow = MainDialogView();
  }
  void TearDown() override {
    RollbackPhase = JournalPhase::None;
    ResetSequenceView();
    RemoveTree(folder_.substr(0, folder_.size() - 1));
  }
  std::string folder_;  // with a trailing backslash
  char failed_[PATH_CAPACITY];  // a failed shortcut pass's first path
};

// ---------------------------------------------------------------------------------
// Marked names

struct MarkedNameCase {
  const char* path;
  char mark;
  const char* expected;  // null: no marked name
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(MarkedFileName, RulesOfTheFinalComponent) {
  const std::string d258 = "C:\\" + Repeat('d', 255);  // 258 characters, no full stop or space
  const std::string d259 = "C:\\" + Repeat('d', 256);  // 259 characters
  const std::string dot259 = "C:\\" + Repeat('d', 254) + ".x";
  const std::string space259 = "C:\\" + Repeat('d', 254) + " x";
  const std::string d260 = "C:\\" + Repeat('d', 254) + ".xyz";  // does not fit a path buffer
  const std::string d258marked = d258 + "#";
  const std::string dot259marked = "C:\\" + Repeat('d', 254) + "!x";
  const std::string space259marked = "C:\\" + Repeat('d', 254) + "#x";
  const MarkedNameCase cases[] = {
      {"C:\\Books\\Qa[Atlas-2013]1.dat", '#', "C:\\Books\\Qa[Atlas-2013]1#dat"},
      {"C:\\Books\\Qa[Atlas-2013]1.dat", '!', "C:\\Books\\Qa[Atlas-2013]1!dat"},
      {"C:\\G\\Quillmark Atlas (2013).lnk", '#', "C:\\G\\Quillmark Atlas (2013)#lnk"},
      {"C:\\x\\archive.tar.gz", '#', "C:\\x\\archive.tar#gz"},  // the last full stop
      {"C:\\x\\a b.c d", '#', "C:\\x\\a b#c d"},                // a full stop beats a space
      {"C:\\x\\Read me", '#', "C:\\x\\Read#me"},
      {"C:\\x\\Read my notes", '!', "C:\\x\\Read my!notes"},  // the last space
      {"C:\\a.b\\file", '#', "C:\\a.b\\file#"},                // folders are never searched
      {"C:\\a b\\file", '!', "C:\\a b\\file!"},
      {"file.txt", '#', "file#txt"},  // no backslash: the whole path is the final component
      {"Read me", '#', "Read#me"},
      {"plain", '!', "plain!"},
      {"C:\\x\\.profile", '#', "C:\\x\\#profile"},
      {"C:\\x\\name.", '#', "C:\\x\\name#"},
      {d258.c_str(), '#', d258marked.c_str()},  // the longest path that takes an appended mark
      {d259.c_str(), '#', nullptr},             // one more: no room for the mark
      {dot259.c_str(), '!', dot259marked.c_str()},      // replacing needs no room
      {space259.c_str(), '#', space259marked.c_str()},
      {d260.c_str(), '#', nullptr},
  };
  for (const MarkedNameCase& c : cases) {
    char marked[MAX_PATH] = "garbage";
    bool ok = MarkedFileName(c.path, c.mark, marked);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok) << c.path;
      EXPECT_STREQ("", marked) << c.path;
    } else {
      EXPECT_TRUE(ok) << c.path;
      EXPECT_STREQ(c.expected, marked) << c.path;
    }
  }
}

// In code page 932 the character 0x95 0x5C has a trail byte that equals a backslash;
// a lead byte followed by 0x2E or 0x20 is stepped over as one character too.
TEST(MarkedFileName, DoubleByteTrailBytesAreNotSeparators) {
  ASSERT_TRUE(IsValidCodePage(932));
  const MarkedNameCase cases[] = {
      // the trail backslash does not start a final component: the full stop before it counts
      {"C:\\dir\\a.\x95\x5C" "c", '#', "C:\\dir\\a#\x95\x5C" "c"},
      {"C:\\dir\\a \x95\x5C" "c", '!', "C:\\dir\\a!\x95\x5C" "c"},
      // a trail byte that looks like a full stop or a space is not one
      {"C:\\dir\\ab\x81.", '#', "C:\\dir\\ab\x81.#"},
      {"C:\\dir\\ab\x81 ", '#', "C:\\dir\\ab\x81 #"},
      {"C:\\dir\\a.b\x81.", '#', "C:\\dir\\a#b\x81."},
      // a real backslash after a double-byte character still separates
      {"C:\\d.\x95\x5C\\file", '#', "C:\\d.\x95\x5C\\file#"},
  };
  for (const MarkedNameCase& c : cases) {
    char marked[MAX_PATH];
    EXPECT_TRUE(MarkedFileNameInCodePage(932, c.path, c.mark, marked)) << c.path;
    EXPECT_STREQ(c.expected, marked) << c.path;
  }
  // The same bytes in a single-byte code page: 0x5C is a backslash, 0x2E a full stop.
  char marked[MAX_PATH];
  EXPECT_TRUE(MarkedFileNameInCodePage(1252, "C:\\dir\\a.\x95\x5C" "c", '#', marked));
  EXPECT_STREQ("C:\\dir\\a.\x95\x5C" "c#", marked);
  EXPECT_TRUE(MarkedFileNameInCodePage(1252, "C:\\dir\\ab\x81.", '#', marked));
  EXPECT_STREQ("C:\\dir\\ab\x81#", marked);
}

// The recognition of an installation cut off with its marker moved aside names the
// marker's backup as a constant: it must be the journal's own name for it.
TEST(MarkedFileName, TheMarkersBackupNameIsTheJournals) {
  char marked[PATH_CAPACITY];
  ASSERT_TRUE(MarkedFileName(INSTALL_MARKER_NAME, BACKUP_MARK, marked));
  EXPECT_STREQ(INSTALL_MARKER_BACKUP_NAME, marked);
}

TEST(MarkedValueName, AppendsTheMarkUpToFortyCharacters) {
  const std::string forty = Repeat('v', 40);
  const std::string fortyOne = Repeat('v', 41);
  const std::string fortyMarked = forty + "!";
  const MarkedNameCase cases[] = {
      {"Group", '#', "Group#"},
      {"DisplayName", '!', "DisplayName!"},
      {"Folder.old", '#', "Folder.old#"},  // no full stop rule for values
      {forty.c_str(), '!', fortyMarked.c_str()},
      {fortyOne.c_str(), '#', nullptr},
  };
  for (const MarkedNameCase& c : cases) {
    char marked[MARKED_VALUE_NAME_SIZE] = "garbage";
    bool ok = MarkedValueName(c.path, c.mark, marked);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok) << c.path;
      EXPECT_STREQ("", marked) << c.path;
    } else {
      EXPECT_TRUE(ok) << c.path;
      EXPECT_STREQ(c.expected, marked) << c.path;
    }
  }
}

// ---------------------------------------------------------------------------------
// MoveFileWithRetry

struct HeldFile {
  HANDLE handle;
  DWORD releaseAfterMs;
};

DWORD WINAPI ReleaseLater(void* parameter) {
  HeldFile* held = static_cast<HeldFile*>(parameter);
  Sleep(held->releaseAfterMs);
  CloseHandle(held->handle);
  return 0;
}

// Opened without FILE_SHARE_DELETE: moves and deletes of the file meet a sharing
// violation until it is closed.
HANDLE HoldOpen(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

using MoveFileWithRetryTest = JournalFolder;

TEST_F(MoveFileWithRetryTest, WaitsForASharingViolationToClear) {
  const std::string from = folder_ + "held.dat";
  const std::string to = folder_ + "held#dat";
  PutFile(from, "held");
  HeldFile held = {HoldOpen(from), 700};
  ASSERT_NE(INVALID_HANDLE_VALUE, held.handle);
  ASSERT_FALSE(MoveFileA(from.c_str(), to.c_str()));
  ASSERT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
  HANDLE thread = CreateThread(nullptr, 0, ReleaseLater, &held, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_TRUE(MoveFileWithRetry(from.c_str(), to.c_str()));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ("<absent>", FileState(from));
  EXPECT_EQ("held", FileState(to));
}

int MoveWaits;
void WINAPI CountMoveWait(DWORD milliseconds) {
  if (milliseconds == SHARING_RETRY_DELAY_MS) ++MoveWaits;
}

// A file held throughout: 17 attempts, the 16 waits between them through the injected
// wait (which the main dialog replaces with one that lets its messages through).
TEST_F(MoveFileWithRetryTest, APersistentViolationFailsAfterSixteenInjectedWaits) {
  const std::string from = folder_ + "held.dat";
  PutFile(from, "held");
  HANDLE held = HoldOpen(from);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  MoveWaits = 0;
  SetSharingRetryWait(CountMoveWait);
  EXPECT_FALSE(MoveFileWithRetry(from.c_str(), (folder_ + "held#dat").c_str()));
  EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
  SetSharingRetryWait(nullptr);
  CloseHandle(held);
  EXPECT_EQ(SHARING_RETRY_ATTEMPTS - 1, MoveWaits);
  EXPECT_EQ("held", FileState(from));
}

TEST_F(MoveFileWithRetryTest, OtherErrorsFailWithTheirCode) {
  EXPECT_FALSE(MoveFileWithRetry((folder_ + "missing").c_str(), (folder_ + "missing#").c_str()));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
  PutFile(folder_ + "a", "a");
  PutFile(folder_ + "b", "b");
  EXPECT_FALSE(MoveFileWithRetry((folder_ + "a").c_str(), (folder_ + "b").c_str()));
  EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_EQ("a", FileState(folder_ + "a"));
  EXPECT_EQ("b", FileState(folder_ + "b"));
}

// ---------------------------------------------------------------------------------
// JournalFile

constexpr const char* ABSENT = "<absent>";

struct FilePhaseCase {
  JournalPhase phase;
  bool path, backup, marker;  // which objects exist before: "installed", "prior", ""
  bool ok;
  const char* pathAfter;
  const char* backupAfter;
  const char* markerAfter;
};

using JournalFileTest = JournalFolder;

TEST_F(JournalFileTest, EveryPhaseOverEveryCombination) {
  using P = JournalPhase;
  const char* I = "installed";
  const char* R = "prior";
  const char* E = "";  // an empty marker file
  const char* A = ABSENT;
  const FilePhaseCase cases[] = {
      // None: a plain delete of the path; backup and marker are not looked at
      {P::None, false, false, false, true, A, A, A},
      {P::None, true, false, false, true, A, A, A},
      {P::None, true, true, true, true, A, R, E},
      {P::None, false, true, false, true, A, R, A},
      // Preserve: an existing record wins; else move the file aside; else mark absence
      {P::Preserve, false, false, false, true, A, A, E},
      {P::Preserve, true, false, false, true, A, I, A},
      {P::Preserve, false, true, false, true, A, R, A},
      {P::Preserve, true, true, false, true, I, R, A},
      {P::Preserve, false, false, true, true, A, A, E},
      {P::Preserve, true, false, true, true, I, A, E},
      {P::Preserve, false, true, true, true, A, R, E},
      {P::Preserve, true, true, true, true, I, R, E},
      // Restore: marker -> remove the installed file; backup -> move it back
      {P::Restore, false, false, false, true, A, A, A},
      {P::Restore, true, false, false, true, I, A, A},
      {P::Restore, false, true, false, true, R, A, A},
      {P::Restore, true, true, false, true, R, A, A},
      {P::Restore, false, false, true, true, A, A, A},
      {P::Restore, true, false, true, true, A, A, A},
      {P::Restore, false, true, true, true, R, A, A},
      {P::Restore, true, true, true, true, R, A, A},
      // Discard: backup and marker go, the installed file stays
      {P::Discard, false, false, false, true, A, A, A},
      {P::Discard, true, false, false, true, I, A, A},
      {P::Discard, false, true, false, true, A, A, A},
      {P::Discard, true, true, false, true, I, A, A},
      {P::Discard, false, false, true, true, A, A, A},
      {P::Discard, true, false, true, true, I, A, A},
      {P::Discard, true, true, true, true, I, A, A},
  };
  const std::string path = folder_ + "Qa[Atlas-2013]1.dat";
  const std::string backup = folder_ + "Qa[Atlas-2013]1#dat";
  const std::string marker = folder_ + "Qa[Atlas-2013]1!dat";
  int row = 0;
  for (const FilePhaseCase& c : cases) {
    ++row;
    DeleteFileA(path.c_str());
    DeleteFileA(backup.c_str());
    DeleteFileA(marker.c_str());
    if (c.path) PutFile(path, I);
    if (c.backup) PutFile(backup, R);
    if (c.marker) PutFile(marker, E);
    EXPECT_EQ(c.ok, JournalFile(c.phase, path.c_str())) << "row " << row;
    EXPECT_EQ(c.pathAfter, FileState(path)) << "row " << row;
    EXPECT_EQ(c.backupAfter, FileState(backup)) << "row " << row;
    EXPECT_EQ(c.markerAfter, FileState(marker)) << "row " << row;
  }
}

// A file is journalled while its backup or its absence marker lies beside it, whether
// or not the file itself is there; a path without marked names never is.
TEST_F(JournalFileTest, JournalledWhileABackupOrAMarkerIsThere) {
  const std::string path = folder_ + "Qa[Atlas-2013]done.txt";
  const std::string backup = folder_ + "Qa[Atlas-2013]done#txt";
  const std::string marker = folder_ + "Qa[Atlas-2013]done!txt";
  struct Case {
    bool path, backup, marker;
    bool journalled;
  };
  const Case cases[] = {
      {false, false, false, false}, {true, false, false, false}, {false, true, false, true},
      {true, true, false, true},    {false, false, true, true},  {true, false, true, true},
  };
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    DeleteFileA(path.c_str());
    DeleteFileA(backup.c_str());
    DeleteFileA(marker.c_str());
    if (c.path) PutFile(path, "installed");
    if (c.backup) PutFile(backup, "prior");
    if (c.marker) PutFile(marker, "");
    EXPECT_EQ(c.journalled, FileJournalled(path.c_str())) << "row " << row;
  }
  const std::string unmarkable = folder_ + std::string(PATH_CAPACITY, 'a');
  EXPECT_FALSE(FileJournalled(unmarkable.c_str()));
}

// The second preserve of an installation that is run again keeps the first backup,
// although the file at the path is by then the newly installed one.
TEST_F(JournalFileTest, OldestPriorStateWins) {
  const std::string path = folder_ + "Qa[Atlas-2013].exe";
  PutFile(path, "the user's file");
  ASSERT_TRUE(JournalFile(JournalPhase::Preserve, path.c_str()));
  PutFile(path, "first attempt");
  ASSERT_TRUE(JournalFile(JournalPhase::Preserve, path.c_str()));
  EXPECT_EQ("first attempt", FileState(path));
  EXPECT_EQ("the user's file", FileState(folder_ + "Qa[Atlas-2013]#exe"));
  PutFile(path, "second attempt");
  ASSERT_TRUE(JournalFile(JournalPhase::Restore, path.c_str()));
  EXPECT_EQ("the user's file", FileState(path));
  EXPECT_EQ(ABSENT, FileState(folder_ + "Qa[Atlas-2013]#exe"));

  // The same for a file that did not exist: the marker stays the record.
  const std::string fresh = folder_ + "Read me";
  ASSERT_TRUE(JournalFile(JournalPhase::Preserve, fresh.c_str()));
  PutFile(fresh, "installed");
  ASSERT_TRUE(JournalFile(JournalPhase::Preserve, fresh.c_str()));
  EXPECT_EQ(ABSENT, FileState(folder_ + "Read#me"));
  ASSERT_TRUE(JournalFile(JournalPhase::Restore, fresh.c_str()));
  EXPECT_EQ(ABSENT, FileState(fresh));
  EXPECT_EQ(ABSENT, FileState(folder_ + "Read!me"));
}

TEST_F(JournalFileTest, PathWithoutMarkedNamesFailsUnlessPlainDelete) {
  std::string path = folder_;
  path += std::string(MAX_PATH - 1 - path.size(), 'f');  // 259 characters, no full stop
  ASSERT_EQ(size_t(MAX_PATH - 1), path.size());
  EXPECT_FALSE(JournalFile(JournalPhase::Preserve, path.c_str()));
  EXPECT_FALSE(JournalFile(JournalPhase::Restore, path.c_str()));
  EXPECT_FALSE(JournalFile(JournalPhase::Discard, path.c_str()));
  // None never builds the marked names: a missing file counts as deleted.
  EXPECT_TRUE(JournalFile(JournalPhase::None, path.c_str()));
  // A missing folder too.
  EXPECT_TRUE(JournalFile(JournalPhase::None, (folder_ + "no folder\\file.dat").c_str()));
}

// A path no file may have (a group named with a vertical bar): nothing can be
// recorded there, and there is nothing to restore, commit or delete, so those succeed
// without a warning.
TEST_F(JournalFileTest, PathThatNoFileMayHaveHasNothingToRestoreOrDiscard) {
  const std::string path = folder_ + "Quill|mark\\Quillmark Atlas (2013).lnk";
  EXPECT_FALSE(JournalFile(JournalPhase::Preserve, path.c_str()));
  EXPECT_TRUE(JournalFile(JournalPhase::Restore, path.c_str()));
  EXPECT_TRUE(JournalFile(JournalPhase::Discard, path.c_str()));
  EXPECT_TRUE(JournalFile(JournalPhase::None, path.c_str()));
}

// A restore whose installed file is held open fails and keeps its record, so that a
// later restore can complete it.
TEST_F(JournalFileTest, RestoreOfAHeldFileKeepsTheRecord) {
  const std::string path = folder_ + "Qa[Atlas-2013]2.dat";
  const std::string marker = folder_ + "Qa[Atlas-2013]2!dat";
  ASSERT_TRUE(JournalFile(JournalPhase::Preserve, path.c_str()));
  PutFile(path, "installed");
  HANDLE held = HoldOpen(path);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_FALSE(JournalFile(JournalPhase::Restore, path.c_str()));
  EXPECT_EQ("", FileState(marker));
  CloseHandle(held);
  EXPECT_TRUE(JournalFile(JournalPhase::Restore, path.c_str()));
  EXPECT_EQ(ABSENT, FileState(path));
  EXPECT_EQ(ABSENT, FileState(marker));

  const std::string backup = folder_ + "Qa[Atlas-2013]2#dat";
  PutFile(path, "prior");
  ASSERT_TRUE(JournalFile(JournalPhase::Preserve, path.c_str()));
  PutFile(path, "installed");
  held = HoldOpen(path);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_FALSE(JournalFile(JournalPhase::Restore, path.c_str()));
  EXPECT_EQ("prior", FileState(backup));
  CloseHandle(held);
  EXPECT_TRUE(JournalFile(JournalPhase::Restore, path.c_str()));
  EXPECT_EQ("prior", FileState(path));
  EXPECT_EQ(ABSENT, FileState(backup));
}

// ---------------------------------------------------------------------------------
// JournalValue

constexpr char TEST_KEY[] = "Software\\JournalTest";

struct Value {
  bool exists;
  DWORD type;
  std::vector<BYTE> data;
};

Value ReadValue(HKEY key, const char* name) {
  Value v{false, REG_NONE, {}};
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return v;
  v.exists = true;
  v.data.resize(size);
  RegQueryValueExA(key, name, nullptr, &v.type, v.data.data(), &size);
  v.data.resize(size);
  return v;
}

void WriteValue(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, data.data(), DWORD(data.size())));
}

std::vector<BYTE> Text(const std::string& s) { return std::vector<BYTE>(s.c_str(), s.c_str() + s.size() + 1); }

DWORD ValueCount(HKEY key) {
  DWORD count = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                   nullptr, nullptr, nullptr);
  return count;
}

class JournalValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteKeyA(HKEY_CURRENT_USER, TEST_KEY);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, TEST_KEY, 0, nullptr, 0,
                                             KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr));
    RollbackPhase = JournalPhase::None;
  }
  void TearDown() override {
    RollbackPhase = JournalPhase::None;
    RegCloseKey(key_);
    RegDeleteKeyA(HKEY_CURRENT_USER, TEST_KEY);
  }
  void Run(JournalPhase phase, const char* name) {
    JournalValue(phase, key_, name);
  }
  HKEY key_ = nullptr;
};

struct PriorValueCase {
  const char* what;
  DWORD type;
  std::vector<BYTE> data;
};

std::vector<PriorValueCase> PriorValues() {
  std::vector<BYTE> pattern(1000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = BYTE(i * 7 + 3);
  return {
      {"short text", REG_SZ, Text("C:\\Program Files\\Quillmark")},
      {"number", REG_DWORD, {1, 0, 0, 0}},
      {"empty binary", REG_BINARY, {}},
      {"text of 259 bytes", REG_SZ, Text(Repeat('t', 258))},
      {"text of 261 bytes", REG_SZ, Text(Repeat('u', 260))},
      {"text of 700 bytes", REG_EXPAND_SZ, Text("%SystemRoot%\\" + Repeat('x', 686))},
      {"binary of 1000 bytes", REG_BINARY, pattern},
      {"binary of 70000 bytes", REG_BINARY, std::vector<BYTE>(70000, 0xA5)},
  };
}

// A value that existed: Preserve moves it to its backup whole, whatever its length;
// Restore puts it back byte for byte; Discard keeps what the installation wrote.
TEST_F(JournalValueTest, ExistingValueRoundTrips) {
  for (const PriorValueCase& c : PriorValues()) {
    RegDeleteValueA(key_, "Folder#");
    WriteValue(key_, "Folder", c.type, c.data);
    Run(JournalPhase::Preserve, "Folder");
    EXPECT_FALSE(ReadValue(key_, "Folder").exists) << c.what;
    Value backup = ReadValue(key_, "Folder#");
    EXPECT_TRUE(backup.exists) << c.what;
    EXPECT_EQ(c.type, backup.type) << c.what;
    EXPECT_EQ(c.data, backup.data) << c.what;
    EXPECT_FALSE(ReadValue(key_, "Folder!").exists) << c.what;

    WriteValue(key_, "Folder", REG_SZ, Text("D:\\New"));
    Run(JournalPhase::Preserve, "Folder");  // preserving again keeps the first record
    EXPECT_EQ(c.data, ReadValue(key_, "Folder#").data) << c.what;
    Run(JournalPhase::Restore, "Folder");
    Value restored = ReadValue(key_, "Folder");
    EXPECT_EQ(c.type, restored.type) << c.what;
    EXPECT_EQ(c.data, restored.data) << c.what;
    EXPECT_EQ(1u, ValueCount(key_)) << c.what;

    Run(JournalPhase::Preserve, "Folder");
    WriteValue(key_, "Folder", REG_SZ, Text("D:\\New"));
    Run(JournalPhase::Discard, "Folder");
    EXPECT_EQ(Text("D:\\New"), ReadValue(key_, "Folder").data) << c.what;
    EXPECT_EQ(1u, ValueCount(key_)) << c.what;
  }
}

// A value that did not exist: Preserve writes the empty REG_SZ marker; Restore
// removes what the installation wrote; Discard keeps it.
TEST_F(JournalValueTest, MissingValueIsMarkedAbsent) {
  Run(JournalPhase::Preserve, "AllUsers");
  Value marker = ReadValue(key_, "AllUsers!");
  EXPECT_TRUE(marker.exists);
  EXPECT_EQ(DWORD(REG_SZ), marker.type);
  EXPECT_EQ(std::vector<BYTE>{0}, marker.data);
  EXPECT_FALSE(ReadValue(key_, "AllUsers#").exists);

  WriteValue(key_, "AllUsers", REG_DWORD, {1, 0, 0, 0});
  Run(JournalPhase::Preserve, "AllUsers");
  EXPECT_FALSE(ReadValue(key_, "AllUsers#").exists);
  Run(JournalPhase::Restore, "AllUsers");
  EXPECT_EQ(0u, ValueCount(key_));

  Run(JournalPhase::Preserve, "AllUsers");
  WriteValue(key_, "AllUsers", REG_DWORD, {1, 0, 0, 0});
  Run(JournalPhase::Discard, "AllUsers");
  EXPECT_EQ(1u, ValueCount(key_));
  EXPECT_TRUE(ReadValue(key_, "AllUsers").exists);

  // Restore with no record leaves the value alone.
  Run(JournalPhase::Restore, "AllUsers");
  EXPECT_TRUE(ReadValue(key_, "AllUsers").exists);
}

// Names without marked names are left alone in every phase; so is every value while
// the phase is None.
TEST_F(JournalValueTest, UnmarkableNamesAndPhaseNoneDoNothing) {
  const std::string fortyOne = Repeat('n', 41);
  const std::string forty = Repeat('n', 40);
  WriteValue(key_, fortyOne.c_str(), REG_SZ, Text("kept"));
  for (JournalPhase phase : {JournalPhase::Preserve, JournalPhase::Restore, JournalPhase::Discard}) {
    Run(phase, fortyOne.c_str());
    EXPECT_EQ(Text("kept"), ReadValue(key_, fortyOne.c_str()).data);
    EXPECT_EQ(1u, ValueCount(key_));
  }
  Run(JournalPhase::None, fortyOne.c_str());
  Run(JournalPhase::None, "Group");
  EXPECT_EQ(1u, ValueCount(key_));

  WriteValue(key_, forty.c_str(), REG_SZ, Text("moved"));
  Run(JournalPhase::Preserve, forty.c_str());
  EXPECT_EQ(Text("moved"), ReadValue(key_, (forty + "#").c_str()).data);
  EXPECT_FALSE(ReadValue(key_, forty.c_str()).exists);
}

// ---------------------------------------------------------------------------------
// Shortcuts

using JournalShortcutsTest = JournalFolder;

std::string ShortcutName(int row) { return std::string(InstallItemTable[row].name) + ".lnk"; }

TEST_F(JournalShortcutsTest, PreservesRestoresAndDiscardsEveryShortcutRow) {
  // Rows 2 and 13 are shortcuts, row 3 an earlier edition's shortcut.
  ASSERT_EQ(ITEM_SHORTCUT, InstallItemTable[1].kind);
  ASSERT_EQ(ITEM_OBSOLETE_SHORTCUT, InstallItemTable[2].kind);
  ASSERT_EQ(ITEM_SHORTCUT, InstallItemTable[12].kind);
  const std::string group = folder_ + "Quillmark";
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr));
  const std::string uninstall = group + "\\" + ShortcutName(1);
  const std::string obsolete = group + "\\" + ShortcutName(2);
  const std::string publication = group + "\\" + ShortcutName(12);
  const std::string mine = group + "\\My own.lnk";
  PutFile(obsolete, "earlier edition");
  PutFile(publication, "user's shortcut");
  PutFile(mine, "mine");
  const uint16_t length = uint16_t(group.size());

  EXPECT_TRUE(JournalShortcutsIn(JournalPhase::Preserve, group.c_str(), length, failed_));
  EXPECT_EQ(ABSENT, FileState(obsolete));
  EXPECT_EQ("earlier edition", FileState(group + "\\" + InstallItemTable[2].name + "#lnk"));
  EXPECT_EQ("user's shortcut", FileState(group + "\\" + InstallItemTable[12].name + "#lnk"));
  EXPECT_EQ("", FileState(group + "\\" + InstallItemTable[1].name + "!lnk"));
  PutFile(uninstall, "new");
  PutFile(publication, "new");

  EXPECT_TRUE(JournalShortcutsIn(JournalPhase::Restore, group.c_str(), length, failed_));
  EXPECT_EQ(ABSENT, FileState(uninstall));
  EXPECT_EQ("earlier edition", FileState(obsolete));
  EXPECT_EQ("user's shortcut", FileState(publication));
  EXPECT_EQ("mine", FileState(mine));

  EXPECT_TRUE(JournalShortcutsIn(JournalPhase::Preserve, group.c_str(), length, failed_));
  PutFile(uninstall, "new");
  PutFile(publication, "new");
  EXPECT_TRUE(JournalShortcutsIn(JournalPhase::Discard, group.c_str(), length, failed_));
  EXPECT_EQ("new", FileState(uninstall));
  EXPECT_EQ(ABSENT, FileState(obsolete));  // the earlier edition's shortcut is gone
  EXPECT_EQ("new", FileState(publication));
  EXPECT_EQ("mine", FileState(mine));
  EXPECT_EQ(ABSENT, FileState(group + "\\" + InstallItemTable[12].name + "#lnk"));
  EXPECT_EQ(ABSENT, FileState(group + "\\" + InstallItemTable[1].name + "!lnk"));
}

TEST_F(JournalShortcutsTest, NoGroupFolderOrNoRoomMeansNothingToDo) {
  EXPECT_TRUE(JournalShortcutsIn(JournalPhase::Preserve, "", 0, failed_));
  // A group folder so long that no shortcut path fits: every row is skipped.
  const std::string longGroup = folder_ + std::string(MAX_PATH - 8 - folder_.size(), 'g');
  EXPECT_TRUE(JournalShortcutsIn(JournalPhase::Preserve, longGroup.c_str(), uint16_t(longGroup.size()), failed_));
}

// A failure (here a held shortcut that cannot be removed) makes the pass fail and
// names the shortcut for the caller's warning, and the other rows are still done.
TEST_F(JournalShortcutsTest, FailureDoesNotStopThePass) {
  const std::string group = folder_ + "G";
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr));
  const uint16_t length = uint16_t(group.size());
  ASSERT_TRUE(JournalShortcutsIn(JournalPhase::Preserve, group.c_str(), length, failed_));
  const std::string uninstall = group + "\\" + ShortcutName(1);
  const std::string publication = group + "\\" + ShortcutName(12);
  PutFile(uninstall, "new");
  PutFile(publication, "new");
  HANDLE held = HoldOpen(uninstall);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_FALSE(JournalShortcutsIn(JournalPhase::Restore, group.c_str(), length, failed_));
  CloseHandle(held);
  EXPECT_EQ(uninstall, std::string(failed_));
  EXPECT_EQ("new", FileState(uninstall));
  EXPECT_EQ(ABSENT, FileState(publication));  // the later row was restored all the same
}

// ---------------------------------------------------------------------------------
// RemoveFolderChain

class RemoveFolderChainTest : public JournalFolder {
 protected:
  // Installation folder folder_ + relative (with a trailing backslash); the test
  // folder plays the root, which must stay even when it is empty.
  void SetFolder(const std::string& relative) {
    std::string path = folder_ + relative;
    std::string partial;
    for (size_t i = folder_.size(); i < path.size(); ++i) {
      if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    }
    InstallFolder.FolderPath[0] = 0;
    AppendText(InstallFolder.FolderPath, path.c_str());
    InstallFolder.FolderPathLength = uint16_t(path.size());
    InstallFolder.RootLength = unsigned(folder_.size());
  }
  bool Exists(const std::string& relative) {
    DWORD attributes = GetFileAttributesA((folder_ + relative).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
  }
};

TEST_F(RemoveFolderChainTest, RemovesEmptyLevelsDeepestFirstAndNeverTheRoot) {
  SetFolder("Books\\Atlas\\Vol\\");
  RemoveFolderChain();
  EXPECT_FALSE(Exists("Books"));
  EXPECT_TRUE(Exists(""));
  EXPECT_STREQ((folder_ + "Books\\Atlas\\Vol\\").c_str(), InstallFolder.FolderPath);  // left as it was
}

TEST_F(RemoveFolderChainTest, NonEmptyLevelsStay) {
  SetFolder("Books\\Atlas\\Vol\\");
  PutFile(folder_ + "Books\\keep.txt", "keep");
  RemoveFolderChain();
  EXPECT_FALSE(Exists("Books\\Atlas"));
  EXPECT_TRUE(Exists("Books\\keep.txt"));

  SetFolder("Books\\Atlas\\Vol\\");
  PutFile(folder_ + "Books\\Atlas\\Vol\\left.dat", "left");
  RemoveFolderChain();
  EXPECT_TRUE(Exists("Books\\Atlas\\Vol\\left.dat"));
}

TEST_F(RemoveFolderChainTest, FolderThatIsTheRootIsLeftAlone) {
  SetFolder("");
  RemoveFolderChain();
  EXPECT_TRUE(Exists(""));
  SetFolder("Vol\\");
  InstallFolder.RootLength = InstallFolder.FolderPathLength;
  RemoveFolderChain();
  EXPECT_TRUE(Exists("Vol"));
}

// ---------------------------------------------------------------------------------
// The whole-journal passes

constexpr char UNINSTALL_TEST_PATH[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Journal test entry";

// What a window procedure saw while a pass let messages through.
struct PassObservation {
  int messages;
  bool passRunning;
  JournalPhase phase;
};
PassObservation Seen;
constexpr UINT PROBE_MESSAGE = WM_APP + 7;

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != PROBE_MESSAGE) return DefWindowProcA(window, message, wParam, lParam);
  ++Seen.messages;
  Seen.passRunning = JournalPassRunning;
  Seen.phase = RollbackPhase;
  // A command arriving now (an uninstall, a close) may ask for a pass of its own: it
  // must not run inside this one. One that changes the phase anyway must not turn
  // the rest of the pass into another.
  DiscardPriorState();
  RestorePriorState();
  RollbackPhase = JournalPhase::Preserve;
  return 0;
}

class JournalPassTest : public JournalFolder {
 protected:
  void SetUp() override {
    JournalFolder::SetUp();
    InstallFolder.FolderPath[0] = 0;
    AppendText(InstallFolder.FolderPath, folder_.c_str());
    InstallFolder.FolderPathLength = uint16_t(folder_.size());
    InstallFolder.RootLength = 3;
    AllUsersScope = 0;
    JournalRunGroupFolder("");
    ProcessState.UninstallKeyPath[0] = 0;
    AppendText(ProcessState.UninstallKeyPath, UNINSTALL_TEST_PATH);
    RegDeleteKeyA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &entry_, nullptr));
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ProbeProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "JournalProbe";
    RegisterClassA(&windowClass);
    probe_ = CreateWindowExA(0, "JournalProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, probe_);
    Seen = PassObservation{0, false, JournalPhase::None};
  }
  void TearDown() override {
    DestroyWindow(probe_);
    RegCloseKey(entry_);
    RegDeleteKeyA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH);
    JournalFolder::TearDown();
  }
  std::string Item(const char* name) { return folder_ + name; }
  // How a whole pass ends (phase None, no pass running), and what the probe's message,
  // let through once during the pass, saw of it: the pass running in its own phase.
  void ExpectPassEnded(JournalPhase ownPhase, const char* pass) {
    EXPECT_EQ(JournalPhase::None, RollbackPhase) << pass;
    EXPECT_FALSE(JournalPassRunning) << pass;
    EXPECT_EQ(1, Seen.messages) << pass;
    EXPECT_TRUE(Seen.passRunning) << pass;
    EXPECT_EQ(ownPhase, Seen.phase) << pass;
  }

  // The prior state: an older publication file, an ini file, a recorded display name.
  void PutPriorState() {
    PutFile(Item(InstallItemTable[4].name), "user's data");
    PutFile(Item("Qa[Atlas-2013]V.ini"), "user's ini");
    WriteValue(entry_, "DisplayName", REG_SZ, Text("Earlier edition"));
  }

  // What an installation does through the journal up to its end, without the commit.
  void Install() {
    RollbackPhase = JournalPhase::Preserve;
    JournalUninstallValues(JournalPhase::Preserve);
    for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
      if (row->kind != ITEM_FILE && row->kind != ITEM_INI_FILE) continue;
      ASSERT_TRUE(JournalItemFile(JournalPhase::Preserve, row->name)) << row->name;
      if (row->kind == ITEM_FILE) PutFile(Item(row->name), "installed");
    }
    ASSERT_TRUE(JournalItemFile(JournalPhase::Preserve, INSTALL_MARKER_NAME));
    PutFile(Item(INSTALL_MARKER_NAME), "installed");
    WriteValue(entry_, "DisplayName", REG_SZ, Text("New edition"));
    WriteValue(entry_, "NoModify", REG_DWORD, {1, 0, 0, 0});
  }

  // Names in the installation folder, sorted.
  std::vector<std::string> FolderNames() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder_ + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }

  HKEY entry_ = nullptr;
  HWND probe_ = nullptr;
};

TEST_F(JournalPassTest, RestoreBringsBackThePriorState) {
  PutPriorState();
  Install();
  ASSERT_TRUE(PostMessageA(probe_, PROBE_MESSAGE, 0, 0));
  RestorePriorState();

  std::vector<std::string> expected = {InstallItemTable[4].name, "Qa[Atlas-2013]V.ini"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, FolderNames());
  EXPECT_EQ("user's data", FileState(Item(InstallItemTable[4].name)));
  EXPECT_EQ("user's ini", FileState(Item("Qa[Atlas-2013]V.ini")));
  EXPECT_EQ(Text("Earlier edition"), ReadValue(entry_, "DisplayName").data);
  EXPECT_EQ(1u, ValueCount(entry_));
  // The pass let the probe's message through, flagged as running in its own phase;
  // the passes asked for from inside it did nothing.
  ExpectPassEnded(JournalPhase::Restore, "restore");
}

TEST_F(JournalPassTest, DiscardKeepsTheInstallation) {
  PutPriorState();
  Install();
  ASSERT_TRUE(PostMessageA(probe_, PROBE_MESSAGE, 0, 0));
  DiscardPriorState();

  std::vector<std::string> expected = {INSTALL_MARKER_NAME};
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_FILE) expected.push_back(row->name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, FolderNames());  // no backups, no markers, no ini file
  EXPECT_EQ("installed", FileState(Item(InstallItemTable[4].name)));
  EXPECT_EQ(Text("New edition"), ReadValue(entry_, "DisplayName").data);
  EXPECT_EQ(2u, ValueCount(entry_));
  ExpectPassEnded(JournalPhase::Discard, "discard");
}

// The passes take the shortcuts from the run's group folder.
TEST_F(JournalPassTest, PassesJournalTheGroupFolderShortcuts) {
  const std::string group = folder_ + "Group";
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr));
  JournalRunGroupFolder(group.c_str());
  const std::string obsolete = group + "\\" + ShortcutName(2);
  const std::string publication = group + "\\" + ShortcutName(12);
  PutFile(obsolete, "earlier edition");
  ASSERT_TRUE(JournalShortcuts(JournalPhase::Preserve, group.c_str(), failed_));
  PutFile(publication, "new");
  RestorePriorState();
  EXPECT_EQ("earlier edition", FileState(obsolete));
  EXPECT_EQ(ABSENT, FileState(publication));

  ASSERT_TRUE(JournalShortcuts(JournalPhase::Preserve, group.c_str(), failed_));
  PutFile(publication, "new");
  DiscardPriorState();
  EXPECT_EQ(ABSENT, FileState(obsolete));
  EXPECT_EQ("new", FileState(publication));
  EXPECT_EQ(ABSENT, FileState(group + "\\" + InstallItemTable[12].name + "!lnk"));
}

// A failed item operation is reported with the item path as caption; the text says
// whether the journal or a plain delete failed. A name that does not fit is captioned
// with the folder.
TEST_F(JournalPassTest, ItemFileFailureIsReported) {
  const char* name = InstallItemTable[4].name;
  ASSERT_TRUE(CreateDirectoryA(Item(name).c_str(), nullptr));  // a folder cannot be deleted as a file
  char caption[PATH_CAPACITY];
  EXPECT_FALSE(JournalItemFile(JournalPhase::None, name));
  JournalItemCaption(name, caption);
  EXPECT_STREQ(Item(name).c_str(), caption);
  EXPECT_STREQ("File not deleted", JournalFileFailureText(JournalPhase::None));

  InstallFolder.FolderPath[0] = 0;
  const std::string missing = folder_ + "no such folder\\";
  AppendText(InstallFolder.FolderPath, missing.c_str());
  InstallFolder.FolderPathLength = uint16_t(missing.size());
  // The absence marker cannot be created.
  EXPECT_FALSE(JournalItemFile(JournalPhase::Preserve, name));
  JournalItemCaption(name, caption);
  EXPECT_STREQ((missing + name).c_str(), caption);
  EXPECT_STREQ("A file operation related to prior state preservation and rollback failed",
               JournalFileFailureText(JournalPhase::Preserve));

  const std::string tooLong(PATH_CAPACITY - missing.size(), 'n');
  EXPECT_FALSE(JournalItemFile(JournalPhase::Preserve, tooLong.c_str()));
  JournalItemCaption(tooLong.c_str(), caption);
  EXPECT_STREQ(missing.c_str(), caption);
}

// The settings values are journalled in the subkey "Installed" under the write root.
TEST_F(JournalPassTest, SettingsValuesOfAnExistingSubkeyAreRestored) {
  SettingsRoots.Write = HKEY_CURRENT_USER;
  const std::string installed = std::string(SETTINGS_KEY) + "\\" + SETTINGS_SUBKEY;
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, installed.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  WriteValue(key, "Group", REG_SZ, Text("Mine"));
  RollbackPhase = JournalPhase::Preserve;
  JournalSettingsValues(JournalPhase::Preserve);
  WriteSettingText(SETTINGS_SUBKEY, "Group", "Quillmark");
  WriteSettingText(SETTINGS_SUBKEY, "Folder", "C:\\Atlas");
  WriteSettingNumber(SETTINGS_SUBKEY, "AllUsers", 1);
  RestorePriorState();
  EXPECT_EQ(Text("Mine"), ReadValue(key, "Group").data);
  EXPECT_EQ(1u, ValueCount(key));  // "Folder" and "AllUsers" were absent before
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_CURRENT_USER, installed.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, SETTINGS_KEY);
}

// Without the subkey when the installation begins nothing can be recorded: the values
// that the installation wrote remain after a restore.
TEST_F(JournalPassTest, SettingsValuesWithoutSubkeyAreNotRecorded) {
  SettingsRoots.Write = HKEY_CURRENT_USER;
  const std::string installed = std::string(SETTINGS_KEY) + "\\" + SETTINGS_SUBKEY;
  RegDeleteKeyA(HKEY_CURRENT_USER, installed.c_str());
  RollbackPhase = JournalPhase::Preserve;
  JournalSettingsValues(JournalPhase::Preserve);
  WriteSettingText(SETTINGS_SUBKEY, "Group", "Quillmark");
  RestorePriorState();
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, installed.c_str(), 0, KEY_QUERY_VALUE, &key));
  EXPECT_EQ(Text("Quillmark"), ReadValue(key, "Group").data);
  EXPECT_EQ(1u, ValueCount(key));
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_CURRENT_USER, installed.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, SETTINGS_KEY);
}

// The uninstall entry's key: a key that did not exist when the installation began is
// created for the absence markers, so that a restore takes away what was written after
// it, and the key with it. A key left empty by the restore goes whoever made it: after
// a crash the run that restores cannot tell a key an earlier run created from one that
// was there (tests/e2e/test_change_found.cpp), and an empty entry holds nothing.
TEST_F(JournalPassTest, UninstallEntryWrittenAfterPreservationIsRestored) {
  struct Case {
    const char* what;
    bool keyBefore;
  };
  const Case cases[] = {{"no key before", false}, {"empty key before", true}};
  for (const Case& c : cases) {
    RegCloseKey(entry_);
    entry_ = nullptr;
    RegDeleteKeyA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH);
    if (c.keyBefore) {
      HKEY before;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH, 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &before, nullptr));
      RegCloseKey(before);
    }
    RollbackPhase = JournalPhase::Preserve;
    JournalUninstallValues(JournalPhase::Preserve);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH, 0, KEY_ALL_ACCESS, &key))
        << c.what;
    WriteValue(key, "DisplayName", REG_SZ, Text("New edition"));
    WriteValue(key, "NoModify", REG_DWORD, {1, 0, 0, 0});
    RegCloseKey(key);
    RestorePriorState();

    LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, UNINSTALL_TEST_PATH, 0, KEY_QUERY_VALUE, &key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, status) << c.what;
    if (status == ERROR_SUCCESS) RegCloseKey(key);
  }
}

// ---------------------------------------------------------------------------------
// The groups a run cut off earlier may have journalled

// A group folder in the real Programs folder of the test's prefix, with the
// publication's shortcut of a prior installation in it, journalled by a run that made
// its own uninstaller shortcut and was then cut off.
class CutOffRunTest : public JournalPassTest {
 protected:
  void TearDown() override {
    for (const std::string& group : groups_) RemoveTree(group);
    GroupText[0] = 0;
    RecordedGroupText[0] = 0;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_TEST_PATH);
    JournalPassTest::TearDown();
  }
  std::string GroupIn(uint16_t allUsers, const char* group) {
    char programs[PATH_CAPACITY];
    EXPECT_NE(0u, ProgramsFolderPath(allUsers, programs));
    return std::string(programs) + "\\" + group;
  }
  // The prior shortcut "prior <where>", journalled; then the cut-off run's new ones.
  std::string JournalledByCutOffRun(uint16_t allUsers, const char* group) {
    const std::string folder = GroupIn(allUsers, group);
    groups_.push_back(folder);
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    PutFile(folder + "\\" + ShortcutName(12), "prior " + folder);
    EXPECT_TRUE(JournalShortcutsIn(JournalPhase::Preserve, folder.c_str(), uint16_t(folder.size()), failed_));
    PutFile(folder + "\\" + ShortcutName(1), "cut-off run");
    PutFile(folder + "\\" + ShortcutName(12), "cut-off run");
    return folder;
  }
  // The prior state of a group folder as JournalledByCutOffRun found it.
  void ExpectPriorShortcuts(const std::string& folder, const char* what) {
    EXPECT_EQ("prior " + folder, FileState(folder + "\\" + ShortcutName(12))) << what;
    EXPECT_EQ(ABSENT, FileState(folder + "\\" + ShortcutName(1))) << what;
    ExpectNoMarks(folder, what);
  }
  void ExpectNoMarks(const std::string& folder, const char* what) {
    for (int row : {1, 2, 12}) {
      for (const char* mark : {"#lnk", "!lnk"}) {
        const std::string marked = folder + "\\" + InstallItemTable[row].name + mark;
        EXPECT_EQ(ABSENT, FileState(marked)) << what << ": " << marked;
      }
    }
  }
  std::vector<std::string> groups_;
};

// The run after the cut-off one ends before its shortcut phase (no group path built):
// the restore pass finds the shortcuts in the recorded group or in the field's group,
// in either Programs folder.
TEST_F(CutOffRunTest, RestoreCoversTheRecordedAndTheFieldGroupInBothProgramsFolders) {
  struct Case {
    const char* what;
    uint16_t allUsers;
    bool recorded;  // the cut-off run's group is the recorded one, else the field's
  };
  const Case cases[] = {
      {"recorded group, all users", 1, true},
      {"recorded group, current user", 0, true},
      {"field group, all users", 1, false},
      {"field group, current user", 0, false},
  };
  for (const Case& c : cases) {
    const char* group = "Journal cut-off group";
    const std::string folder = JournalledByCutOffRun(c.allUsers, group);
    GroupText[0] = 0;
    RecordedGroupText[0] = 0;
    AppendText(c.recorded ? RecordedGroupText : GroupText, group);
    AppendText(c.recorded ? GroupText : RecordedGroupText, "Journal other group");
    JournalRunGroupFolder("");
    RollbackPhase = JournalPhase::Preserve;
    RestorePriorState();
    ExpectPriorShortcuts(folder, c.what);
    RemoveTree(folder);
  }
}

// A completed installation in a group of its own commits there and under its root, and
// puts back what the cut-off run left in the recorded group and under the other root;
// the uninstall's discard deletes every backup and marker, wherever it lies.
TEST_F(CutOffRunTest, CommitRestoresTheOtherGroupsAndRootAndTheUninstallDiscardsThem) {
  for (bool uninstall : {false, true}) {
    const char* what = uninstall ? "uninstall" : "commit";
    // The cut-off run: all users, the recorded group, its uninstall values under HKLM.
    const std::string cutOff = JournalledByCutOffRun(1, "Journal recorded group");
    HKEY machine;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_TEST_PATH, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &machine, nullptr));
    WriteValue(machine, "DisplayName", REG_SZ, Text("Prior edition"));
    AllUsersScope = 1;
    RollbackPhase = JournalPhase::Preserve;
    JournalUninstallValues(JournalPhase::Preserve);
    WriteValue(machine, "DisplayName", REG_SZ, Text("Cut-off run"));
    // This run: the current user, a group of its own, completed.
    RecordedGroupText[0] = 0;
    AppendText(RecordedGroupText, "Journal recorded group");
    GroupText[0] = 0;
    AppendText(GroupText, "Journal own group");
    const std::string own = JournalledByCutOffRun(0, "Journal own group");
    JournalRunGroupFolder(own.c_str());
    AllUsersScope = 0;
    JournalUninstallValues(JournalPhase::Preserve);
    WriteValue(entry_, "DisplayName", REG_SZ, Text("This run"));

    if (uninstall) {
      DiscardPriorState();
      EXPECT_EQ("cut-off run", FileState(cutOff + "\\" + ShortcutName(12))) << what;
      ExpectNoMarks(cutOff, what);
      EXPECT_EQ(Text("Cut-off run"), ReadValue(machine, "DisplayName").data) << what;
      EXPECT_EQ(1u, ValueCount(machine)) << what;
    } else {
      CommitPriorState();
      ExpectPriorShortcuts(cutOff, what);
      EXPECT_EQ(Text("Prior edition"), ReadValue(machine, "DisplayName").data) << what;
      EXPECT_EQ(1u, ValueCount(machine)) << what;
    }
    // Its own group and root keep what it made, committed.
    EXPECT_EQ("cut-off run", FileState(own + "\\" + ShortcutName(12))) << what;
    EXPECT_EQ("cut-off run", FileState(own + "\\" + ShortcutName(1))) << what;
    ExpectNoMarks(own, what);
    EXPECT_EQ(Text("This run"), ReadValue(entry_, "DisplayName").data) << what;
    EXPECT_EQ(1u, ValueCount(entry_)) << what;
    EXPECT_EQ(JournalPhase::None, RollbackPhase);
    RegCloseKey(machine);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_TEST_PATH);
    RemoveTree(cutOff);
    RemoveTree(own);
    JournalRunGroupFolder("");
  }
}

// A completed installation whose commit was cut off (a crash inside its discard pass)
// left its mark and, in the group it recorded, the journal objects the pass had not
// reached. The next run finishes that discard before it begins, in the recorded group
// of the recorded scope, while the field shows another group: the shortcuts committed
// there stay, no backup or marker is left, the mark goes, and the field's group is
// still the one the next installation takes.
TEST_F(CutOffRunTest, ACutOffCommitIsFinishedInTheRecordedGroupWhileTheFieldShowsAnother) {
  SettingsRoots.Write = HKEY_CURRENT_USER;
  const std::string installed = std::string(SETTINGS_KEY) + "\\" + SETTINGS_SUBKEY;
  RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY);
  for (uint16_t allUsers : {uint16_t(1), uint16_t(0)}) {
    const char* what = allUsers ? "all users" : "current user";
    const std::string recorded = JournalledByCutOffRun(allUsers, "Journal recorded group");
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetKeyValueA(HKEY_CURRENT_USER, installed.c_str(), "CommitPending", REG_SZ, "", 1));
    AllUsersScope = allUsers;
    RecordedGroupText[0] = 0;
    AppendText(RecordedGroupText, "Journal recorded group");
    GroupText[0] = 0;
    AppendText(GroupText, "Journal field group");
    JournalRunGroupFolder("");

    EXPECT_TRUE(FinishCutCommit()) << what;

    EXPECT_EQ("cut-off run", FileState(recorded + "\\" + ShortcutName(12))) << what;
    EXPECT_EQ("cut-off run", FileState(recorded + "\\" + ShortcutName(1))) << what;
    ExpectNoMarks(recorded, what);
    EXPECT_NE(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, installed.c_str(), "CommitPending", RRF_RT_ANY, nullptr,
                                          nullptr, nullptr))
        << what << ": the commit's mark stayed";
    EXPECT_STREQ("Journal field group", GroupText) << what;
    EXPECT_STREQ("Journal recorded group", RecordedGroupText) << what;
    EXPECT_EQ(JournalPhase::None, RollbackPhase) << what;
    EXPECT_FALSE(JournalPassRunning) << what;
    // Without the mark there is nothing to finish.
    EXPECT_FALSE(FinishCutCommit()) << what;
    RemoveTree(recorded);
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY);
  RegDeleteKeyA(HKEY_CURRENT_USER, SETTINGS_KEY);
  AllUsersScope = 0;
  JournalRunGroupFolder("");
}

// Leaving an unfinished installation that ended before its shortcut phase: the restore
// visited the field's and the recorded group in both Programs folders, and those of
// them that are empty go (a run cut off earlier may have made one, and nothing recorded
// it); one that holds a file of the user's stays.
TEST_F(CutOffRunTest, TheRestoreRemovesTheEmptyGroupFoldersItVisited) {
  const std::string fieldAll = GroupIn(1, "Journal field group");
  const std::string fieldUser = GroupIn(0, "Journal field group");
  const std::string recordedAll = GroupIn(1, "Journal recorded group");
  const std::string recordedUser = GroupIn(0, "Journal recorded group");
  for (const std::string& folder : {fieldAll, fieldUser, recordedAll, recordedUser}) {
    groups_.push_back(folder);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  }
  PutFile(recordedUser + "\\notes.txt", "the user's");
  GroupText[0] = 0;
  AppendText(GroupText, "Journal field group");
  RecordedGroupText[0] = 0;
  AppendText(RecordedGroupText, "Journal recorded group");
  JournalRunGroupFolder("");
  // The folder chain goes no higher than the test's own folder.
  InstallFolder.RootLength = uint16_t(folder_.rfind('\\', folder_.size() - 2) + 1);
  RollbackPhase = JournalPhase::Preserve;

  RestoreUnfinishedInstallation();

  auto FolderExists = [](const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  EXPECT_EQ(JournalPhase::None, RollbackPhase);
  EXPECT_FALSE(FolderExists(fieldAll)) << fieldAll;
  EXPECT_FALSE(FolderExists(fieldUser)) << fieldUser;
  EXPECT_FALSE(FolderExists(recordedAll)) << recordedAll;
  EXPECT_EQ("the user's", FileState(recordedUser + "\\notes.txt")) << "a group folder that is not empty went";
  InstallFolder.RootLength = 3;
}

// The Programs folder and group paths are computed into the caller's buffer.
TEST_F(CutOffRunTest, CandidatePathsAreComputedIntoTheCallersBuffer) {
  char located[PATH_CAPACITY];
  ASSERT_NE(0u, ProgramsFolderPath(0, located));
  const std::string programs = located;
  char path[PATH_CAPACITY];
  EXPECT_NE(0u, ProgramsFolderPath(1, path));
  EXPECT_NE(programs, std::string(path));
  EXPECT_EQ(uint16_t(programs.size() + 5), GroupFolderPath(programs.c_str(), uint16_t(programs.size()), "Four", path));
  EXPECT_EQ(programs + "\\Four", std::string(path));
  const std::string tooLong(PATH_CAPACITY - programs.size() - 1, 'g');
  EXPECT_EQ(0u, GroupFolderPath(programs.c_str(), uint16_t(programs.size()), tooLong.c_str(), path));
  EXPECT_STREQ("", path);
  EXPECT_EQ(0u, GroupFolderPath("", 0, "Four", path));
}

// ---------------------------------------------------------------------------------
// CloseMainDialog

// A dialog with the hint line (an edit control 1021), run modally as the main dialog.
// It calls CloseMainDialog when it gets CLOSE_NOW and keeps the hint line's text as
// it was when the dialog was destroyed.
constexpr UINT CLOSE_NOW = WM_APP + 9;
char HintAtDestroy[128];

INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      MainDialog = dialog;
      SequenceWindow = MainDialogView();
      PostMessageA(dialog, CLOSE_NOW, 0, 0);
      return TRUE;
    case CLOSE_NOW:
      CloseMainDialog();
      return TRUE;
    case WM_DESTROY:
      GetDlgItemTextA(dialog, ID_HINT, HintAtDestroy, sizeof HintAtDestroy);
      MainDialog = nullptr;
      return TRUE;
  }
  return FALSE;
}

// DLGTEMPLATE with one edit control of id 1021 (WORD-aligned stream, DWORD-aligned item).
std::vector<WORD> HintDialogTemplate() {
  std::vector<WORD> t;
  auto dword = [&t](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  dword(WS_POPUP | WS_CAPTION | DS_MODALFRAME);
  dword(0);                 // extended style
  t.push_back(1);           // one item
  t.push_back(0); t.push_back(0); t.push_back(200); t.push_back(40);
  t.push_back(0); t.push_back(0); t.push_back(0);  // no menu, default class, no title
  if (t.size() % 2) t.push_back(0);
  dword(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL);
  dword(0);
  t.push_back(4); t.push_back(4); t.push_back(190); t.push_back(12);
  t.push_back(WORD(ID_HINT));
  t.push_back(0xFFFF); t.push_back(0x0081);  // the edit class
  t.push_back(0);                            // no text
  t.push_back(0);                            // no creation data
  return t;
}

int RunTestDialog() {
  std::vector<WORD> t = HintDialogTemplate();
  HintAtDestroy[0] = 0;
  return int(DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()),
                                     nullptr, TestDialogProc, 0));
}

using CloseMainDialogTest = JournalPassTest;

// Leaving after a stopped installation: the step sequence is stopped, the user is told,
// the prior state comes back and the folders that became empty go.
TEST_F(CloseMainDialogTest, UnfinishedInstallationIsRestored) {
  InstallFolder.FolderPath[0] = 0;
  std::string installation = folder_ + "Atlas\\Vol\\";
  CreateDirectoryA((folder_ + "Atlas").c_str(), nullptr);
  CreateDirectoryA(installation.c_str(), nullptr);
  AppendText(InstallFolder.FolderPath, installation.c_str());
  InstallFolder.FolderPathLength = uint16_t(installation.size());
  InstallFolder.RootLength = unsigned(folder_.size());
  JournalCreatedFolderLevels(InstallFolder.RootLength, false);  // the installation made both levels
  WriteValue(entry_, "DisplayName", REG_SZ, Text("Earlier edition"));
  RollbackPhase = JournalPhase::Preserve;
  JournalUninstallValues(JournalPhase::Preserve);
  ASSERT_TRUE(JournalItemFile(JournalPhase::Preserve, InstallItemTable[0].name));
  PutFile(installation + InstallItemTable[0].name, "partly written");
  Flags.InstallRunning = true;

  EXPECT_EQ(0, RunTestDialog());
  EXPECT_EQ(0, Flags.InstallRunning);
  EXPECT_STREQ("The prior configuration is being restored", HintAtDestroy);
  EXPECT_EQ(JournalPhase::None, RollbackPhase);
  EXPECT_FALSE(JournalPassRunning);
  EXPECT_EQ(Text("Earlier edition"), ReadValue(entry_, "DisplayName").data);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder_ + "Atlas").c_str()));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder_.c_str()));
}

// Leaving after a completed installation, or before any: nothing is restored.
TEST_F(CloseMainDialogTest, NothingToRestoreJustEnds) {
  PutFile(Item(InstallItemTable[4].name), "installed");
  PutFile(Item("Qa[Atlas-2013]1#dat"), "left by a crash");
  RollbackPhase = JournalPhase::None;
  EXPECT_EQ(0, RunTestDialog());
  EXPECT_STREQ("", HintAtDestroy);
  EXPECT_EQ("installed", FileState(Item(InstallItemTable[4].name)));
  EXPECT_EQ("left by a crash", FileState(Item("Qa[Atlas-2013]1#dat")));
}

}  // namespace
