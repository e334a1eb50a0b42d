// The installation folder rules: trimming, slashes, the trailing backslash, the
// default under the application data or Program Files folder, expansion against the
// current directory, the cut to ProcessState.FolderCapacity, RootLength, DefaultFolder and
// ItemPath. The facts the rules read are injected; the two folder look-ups are also
// run against the prefix's real shell and registry.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "startup/process_state.h"
#include "base/process_values.h"
#include "startup/startup.h"
#include "ui/folder.h"

namespace {

// Feeds the folder normaliser one injected set of facts at a time and compares the globals it
// leaves behind. FactsOf turns a table row into FolderFacts; the injected look-ups have no
// parameter for a row, so its two base folders travel through FakeAppData and FakeProgramFiles. A
// check runs in a fixed order: SetFolderText stores the input, NormaliseFolderWith works on it in
// place, then FolderText, FolderPath and their companions are read. The FolderLookups tests leave
// the fakes aside and compare the real look-ups with the registry and the shell.
constexpr char WORK_DIR[] = "C:\\dialogtest";

// Set by FactsOf and read later by the fake look-ups; null means that the folder is not found.
// They only borrow the row's string literals, so nothing is freed.
const char* FakeAppData;
const char* FakeProgramFiles;

// Empties the buffer before testing the value, so a refusal leaves "" and no old text. A length
// equal to the capacity is refused, because the terminator needs a byte too: four characters need
// a capacity of 5. The capacity must be at least 1.
bool Put(const char* value, char* buffer, unsigned capacity) {
  buffer[0] = 0;
  if (value == nullptr || std::strlen(value) >= capacity) return false;
  std::strcpy(buffer, value);
  return true;
}
bool FakeAppDataFolder(char* buffer, unsigned capacity) { return Put(FakeAppData, buffer, capacity); }
bool FakeProgramFilesFolder(char* buffer, unsigned capacity) {
  return Put(FakeProgramFiles, buffer, capacity);
}
// Drops the fourth argument of the system call, the pointer to the file part. Relative text
// resolves against the process's current directory, which is why SetUp changes it.
DWORD RealFullPathName(const char* text, DWORD size, char* buffer) {
  return GetFullPathNameA(text, size, buffer, nullptr);
}
// Zero is how the system call reports failure. The buffer is emptied as well, so a caller that
// used it despite the zero would lose the text that the "text kept" row expects.
DWORD FailingFullPathName(const char*, DWORD, char* buffer) {
  buffer[0] = 0;
  SetLastError(ERROR_INVALID_NAME);
  return 0;
}
// A result larger than the buffer is how the system call says that the buffer is too small. 300
// exceeds PATH_CAPACITY, which is 260, and the buffer stays unwritten.
DWORD OverlongFullPathName(const char*, DWORD, char*) { return 300; }

enum Expansion { REAL, FAILS, OVERLONG };

struct FolderCase {
  const char* name;
  const char* input;
  unsigned version;      // low byte of GetVersion
  bool admin;
  const char* appData;   // null: not found
  const char* programFiles;
  // Limit for FolderPath with its trailing backslash but without the terminator. With 12,
  // "C:\abcdefgh" (11 characters) fits, since the backslash makes it 12.
  unsigned capacity;
  Expansion expansion;
  const char* text;      // FolderText afterwards
  const char* path;      // FolderPath afterwards
  // Counted in FolderPath, including the backslash that ends the root: 3 for "C:\" and 15 for
  // "\\server\share\" (2 + 6 + 1 + 5 + 1).
  unsigned root;         // RootLength
  // The expected return value. False does not mean an empty result: after a cut or a failed
  // expansion, text and path still hold a folder.
  bool valid;
};

constexpr unsigned CAP = 237;  // the product's ProcessState.FolderCapacity (checked below)
const char* const APPDATA = "C:\\Users\\ann\\AppData\\Roaming";
const char* const PROGRAMS = "C:\\Program Files";
#define APPDATA_DEFAULT "C:\\Users\\ann\\AppData\\Roaming\\Quillmark\\Atlas\\Sixth\\2013"
#define PROGRAMS_DEFAULT "C:\\Program Files\\Quillmark\\Atlas\\Sixth\\2013"
#define RELATIVE_DEFAULT "C:\\dialogtest\\Quillmark\\Atlas\\Sixth\\2013"
// 32 and 33 characters: with the sub-path and a backslash, 59 and 60.
#define BASE32 "C:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
#define BASE33 "C:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"

// The first row doubles as the ordinary set of facts for the later tests: no administrator, both
// folders found, full capacity, real expansion. Keep such a row in front. In the rows for empty
// input, versions 5 and 6 lead to the application data folder and version 4 to Program Files.
const FolderCase CASES[] = {
    {"trim, slashes, trailing slash", "  D:/Data/Pub/  ", 6, false, APPDATA, PROGRAMS, CAP, REAL,
     "D:\\Data\\Pub", "D:\\Data\\Pub\\", 3, true},
    {"drive root stays", "C:\\", 6, false, APPDATA, PROGRAMS, CAP, REAL, "C:\\", "C:\\", 3, true},
    {"share path keeps its form", "\\\\server\\share\\Pub", 6, false, APPDATA, PROGRAMS, CAP, REAL,
     "\\\\server\\share\\Pub", "\\\\server\\share\\Pub\\", 15, true},
    {"share root is all root", "\\\\server\\share", 6, false, APPDATA, PROGRAMS, CAP, REAL,
     "\\\\server\\share", "\\\\server\\share\\", 15, true},
    {"two trailing backslashes lose one", "C:\\Data\\\\", 6, false, APPDATA, PROGRAMS, CAP, REAL,
     "C:\\Data\\", "C:\\Data\\", 3, true},
    {"one trailing backslash goes", "C:\\Pub\\", 6, false, APPDATA, PROGRAMS, CAP, REAL, "C:\\Pub",
     "C:\\Pub\\", 3, true},
    {"inner spaces stay", "  C:\\My Pub  ", 6, false, APPDATA, PROGRAMS, CAP, REAL, "C:\\My Pub",
     "C:\\My Pub\\", 3, true},
    {"relative against the current directory", "Pub", 6, false, APPDATA, PROGRAMS, CAP, REAL,
     "C:\\dialogtest\\Pub", "C:\\dialogtest\\Pub\\", 3, true},
    {"bare backslash is the current drive's root", "\\", 6, false, APPDATA, PROGRAMS, CAP, REAL,
     "C:\\", "C:\\", 3, true},
    {"empty: user's application data", "", 6, false, APPDATA, PROGRAMS, CAP, REAL, APPDATA_DEFAULT,
     APPDATA_DEFAULT "\\", 3, true},
    {"spaces only: as empty", "   ", 5, false, APPDATA, PROGRAMS, CAP, REAL, APPDATA_DEFAULT,
     APPDATA_DEFAULT "\\", 3, true},
    {"administrator: Program Files", "", 6, true, APPDATA, PROGRAMS, CAP, REAL, PROGRAMS_DEFAULT,
     PROGRAMS_DEFAULT "\\", 3, true},
    {"older Windows: Program Files", "", 4, false, APPDATA, PROGRAMS, CAP, REAL, PROGRAMS_DEFAULT,
     PROGRAMS_DEFAULT "\\", 3, true},
    {"no application data folder: Program Files", "", 6, false, nullptr, PROGRAMS, CAP, REAL,
     PROGRAMS_DEFAULT, PROGRAMS_DEFAULT "\\", 3, true},
    {"neither folder: relative sub-path", "", 6, false, nullptr, nullptr, CAP, REAL,
     RELATIVE_DEFAULT, RELATIVE_DEFAULT "\\", 3, true},
    {"base that just fits", "", 6, false, BASE32, PROGRAMS, 60, REAL,
     BASE32 "\\Quillmark\\Atlas\\Sixth\\2013", BASE32 "\\Quillmark\\Atlas\\Sixth\\2013\\", 3, true},
    {"base one too long: relative sub-path", "", 6, false, BASE33, PROGRAMS, 60, REAL,
     RELATIVE_DEFAULT, RELATIVE_DEFAULT "\\", 3, true},
    {"longest that fits", "C:\\abcdefgh", 6, false, APPDATA, PROGRAMS, 12, REAL, "C:\\abcdefgh",
     "C:\\abcdefgh\\", 3, true},
    {"one too long is cut", "C:\\abcdefghi", 6, false, APPDATA, PROGRAMS, 12, REAL, "C:\\abcdefgh",
     "C:\\abcdefgh\\", 3, false},
    {"long path cut", "C:\\abcdefghij\\klmnopqrstu", 6, false, APPDATA, PROGRAMS, 20, REAL,
     "C:\\abcdefghij\\klmno", "C:\\abcdefghij\\klmno\\", 3, false},
    {"cut at a backslash drops it", "C:\\abcdefghij\\klm", 6, false, APPDATA, PROGRAMS, 15, REAL,
     "C:\\abcdefghij", "C:\\abcdefghij\\", 3, false},
    {"expansion fails: text kept", "C:\\x", 6, false, APPDATA, PROGRAMS, CAP, FAILS, "C:\\x",
     "C:\\x\\", 3, false},
    {"expansion too long: text kept", "C:/x/", 6, false, APPDATA, PROGRAMS, CAP, OVERLONG, "C:\\x",
     "C:\\x\\", 3, false},
};

// Besides building the result, this overwrites the two globals behind the fake look-ups. Facts
// built earlier therefore answer with the folders of the latest call, so pass the result on before
// building another.
FolderFacts FactsOf(const FolderCase& c) {
  FakeAppData = c.appData;
  FakeProgramFiles = c.programFiles;
  FolderFacts facts;
  facts.versionMajor = c.version;
  facts.adminMember = c.admin;
  facts.folderCapacity = c.capacity;
  facts.appDataFolder = FakeAppDataFolder;
  facts.programFilesFolder = FakeProgramFilesFolder;
  facts.fullPathName = c.expansion == REAL    ? RealFullPathName
                       : c.expansion == FAILS ? FailingFullPathName
                                              : OverlongFullPathName;
  return facts;
}

void SetFolderText(const char* text) {
  std::strncpy(InstallFolder.FolderText, text, PATH_CAPACITY - 1);
  InstallFolder.FolderText[PATH_CAPACITY - 1] = 0;
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryA(WORK_DIR, nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(WORK_DIR));
    InstallFolder.FolderText[0] = 0;
    InstallFolder.DefaultFolder[0] = 0;
  }
};

}  // namespace

TEST_F(FolderTest, NormalisesEveryCase) {
  for (const FolderCase& c : CASES) {
    SCOPED_TRACE(c.name);
    SetFolderText(c.input);
    bool valid = NormaliseFolderWith(FactsOf(c));
    EXPECT_STREQ(c.text, InstallFolder.FolderText);
    EXPECT_STREQ(c.path, InstallFolder.FolderPath);
    EXPECT_EQ(std::strlen(c.path), InstallFolder.FolderPathLength);
    EXPECT_EQ(c.root, InstallFolder.RootLength);
    EXPECT_EQ(c.valid, valid);
  }
}

TEST_F(FolderTest, DefaultFolderChangesOnlyWhenTheDefaultIsComputed) {
  FolderCase base = CASES[0];
  SetFolderText("");
  NormaliseFolderWith(FactsOf(base));
  EXPECT_STREQ(APPDATA_DEFAULT, InstallFolder.DefaultFolder);

  SetFolderText("D:\\Elsewhere");
  NormaliseFolderWith(FactsOf(base));
  EXPECT_STREQ("D:\\Elsewhere", InstallFolder.FolderText);
  EXPECT_STREQ(APPDATA_DEFAULT, InstallFolder.DefaultFolder);

  base.admin = true;  // the next default lies under Program Files
  SetFolderText(" ");
  NormaliseFolderWith(FactsOf(base));
  EXPECT_STREQ(PROGRAMS_DEFAULT, InstallFolder.DefaultFolder);
  EXPECT_STREQ(PROGRAMS_DEFAULT, InstallFolder.FolderText);
}

TEST_F(FolderTest, ItemPathAppendsToTheFolderEachTimeAfresh) {
  SetFolderText("C:\\Pub");
  NormaliseFolderWith(FactsOf(CASES[0]));
  char path[PATH_CAPACITY];
  EXPECT_TRUE(ItemPath("Qa[Atlas-2013]1.dat", path));
  EXPECT_STREQ("C:\\Pub\\Qa[Atlas-2013]1.dat", path);
  EXPECT_TRUE(ItemPath("b", path));
  EXPECT_STREQ("C:\\Pub\\b", path);
  EXPECT_EQ(7u, InstallFolder.FolderPathLength);

  std::string tooLong(PATH_CAPACITY - 7, 'n');  // 7 + 253 = 260: no room for the terminator
  EXPECT_FALSE(ItemPath(tooLong.c_str(), path));
  EXPECT_STREQ("", path);
  std::string longest(PATH_CAPACITY - 8, 'n');
  ASSERT_TRUE(ItemPath(longest.c_str(), path));
  EXPECT_EQ(PATH_CAPACITY - 1, std::strlen(path));
  EXPECT_STREQ("C:\\Pub\\", InstallFolder.FolderPath) << "the folder itself stays as it is";
}

// Runs only where the ANSI code page is 932 (the post-check runs it so): 0x95 0x5C is
// one character whose trail byte is a backslash, and must not count as one.
TEST_F(FolderTest, DbcsTrailByteIsNoBackslash) {
  if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
  FolderCase c = CASES[0];
  SetFolderText("C:\\Pub\\\x95\x5C");
  EXPECT_TRUE(NormaliseFolderWith(FactsOf(c)));
  EXPECT_STREQ("C:\\Pub\\\x95\x5C", InstallFolder.FolderText);
  EXPECT_STREQ("C:\\Pub\\\x95\x5C\\", InstallFolder.FolderPath);

  // A cut never splits the double-byte character: with room for 8 bytes it goes whole.
  c.capacity = 9;
  SetFolderText("C:\\Pub\\a\x95\x5C");
  EXPECT_FALSE(NormaliseFolderWith(FactsOf(c)));
  EXPECT_STREQ("C:\\Pub\\a", InstallFolder.FolderText);
}

TEST(FolderLookups, ProgramFilesFolderReadsTheRegistry) {
  char buffer[PATH_CAPACITY];
  ASSERT_TRUE(ProgramFilesFolder(buffer, sizeof buffer));
  char expected[PATH_CAPACITY] = {};
  DWORD size = sizeof expected - 1;
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                        "ProgramFilesDir", RRF_RT_REG_SZ, nullptr, expected, &size));
  EXPECT_STREQ(expected, buffer);

  // Filled with letters so that the check for "" proves the refusal wrote to the buffer.
  char small[4] = {'x', 'x', 'x', 0};
  EXPECT_FALSE(ProgramFilesFolder(small, sizeof small));
  EXPECT_STREQ("", small);
}

// Changes a machine-wide registry value for a moment. Between the first write and the restoring
// one nothing may leave the function, so the results are kept in locals and checked only after the
// key is closed.
TEST(FolderLookups, ProgramFilesFolderRefusesAWrongType) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE, &key));
  char saved[PATH_CAPACITY] = {};
  // Receives the number of bytes stored, which the restoring write passes back so that the value
  // returns with the same length.
  DWORD savedSize = sizeof saved;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(saved), &savedSize));
  static const char expandable[] = "%SystemDrive%\\Programs";
  RegSetValueExA(key, "ProgramFilesDir", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable),
                 sizeof expandable);
  char buffer[PATH_CAPACITY];
  bool found = ProgramFilesFolder(buffer, sizeof buffer);
  // A value stored without its terminator is taken only with one added.
  RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>("D:\\P"), 4);
  char unterminated[8];
  // Without this fill, a zero that happened to lie in the buffer could hide a missing terminator.
  std::memset(unterminated, 'x', sizeof unterminated);
  bool foundUnterminated = ProgramFilesFolder(unterminated, sizeof unterminated);
  // Exactly the four bytes of the stored value: the data would fit, but not the terminator that
  // has to be added.
  char exact[4];
  bool foundExact = ProgramFilesFolder(exact, sizeof exact);
  RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved), savedSize);
  RegCloseKey(key);

  EXPECT_FALSE(found);
  EXPECT_STREQ("", buffer);
  EXPECT_TRUE(foundUnterminated);
  EXPECT_STREQ("D:\\P", unterminated);
  EXPECT_FALSE(foundExact);
  EXPECT_STREQ("", exact);
}

TEST(FolderLookups, AppDataFolderIsTheShellsFolder) {
  char buffer[PATH_CAPACITY];
  ASSERT_TRUE(AppDataFolder(buffer, sizeof buffer));
  char expected[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, expected, CSIDL_APPDATA, FALSE));
  EXPECT_STREQ(expected, buffer);

  unsigned length = unsigned(std::strlen(buffer));
  // The capacity equals the length, one byte short. The refusal must also clear the good path
  // still in the buffer; one byte more, below, is the smallest capacity that works.
  EXPECT_FALSE(AppDataFolder(buffer, length));  // no room for the terminator
  EXPECT_STREQ("", buffer);
  EXPECT_TRUE(AppDataFolder(buffer, length + 1));
}

TEST(FolderLookups, ProductCapacityLeavesRoomForTheLongestName) {
  // Ties the constant used in the table to the real item list. If a change to the items or the
  // marker name alters the computed capacity, this fails and CAP has to follow.
  EXPECT_EQ(CAP, ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME));
}
