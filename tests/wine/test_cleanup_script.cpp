// The clean-up script: its text for a table of folders (levels, a root folder, percent
// signs, a character outside ASCII), the exact OEM conversion over a table of name
// classes and code pages, the interpreter's command line, the name rule with its 26
// letters, the failures that leave the uninstaller behind (a temporary folder with a
// percent sign, a folder without an exact OEM form), and the script itself run by
// Wine's command interpreter on folders whose names hold percent signs, "!" and
// ^ & ( ), from a temporary folder whose path has a space, and (code page 932) on
// double-byte names whose trail bytes are backslashes.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/process_state.h"
#include "tests/harness/folder_tree.h"
#include "base/file_util.h"
#include "install/folder_path.h"
#include "install/item_table.h"
#include "base/text_util.h"
#include "rollback/cleanup_script.h"
#include "base/process_values.h"
#include "startup/startup.h"

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

void PutFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  DWORD written = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

void MakeFolders(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(path.c_str(), nullptr);
}


const std::string UNINSTALLER = FirstFileItem()->name;

// Part 1 of the script for the uninstaller's path as the script must show it.
std::string Attempts(const std::string& path) {
  return "set i=z\r\nset i2=z\r\n:A\r\ndel \"" + path + "\"\r\nif not exist \"" + path +
         "\" goto R\r\nset i=%i%z\r\nif not %i%==zzzzzzzzzzz goto A\r\nset i=z\r\nset i2=%i2%z\r\n"
         "if not %i2%==zzzzzzzzzzz goto A\r\n:R\r\n";
}

std::string Build(const std::string& folderPath, uint32_t root) {
  uint32_t length = 0;
  char* text = BuildCleanupScript(folderPath.c_str(), uint32_t(folderPath.size()), root, UNINSTALLER.c_str(), &length);
  if (text == nullptr) return "(none)";
  std::string script(text, length);
  HeapFree(GetProcessHeap(), 0, text);
  return script;
}

std::string Oem(const std::string& ansi) {
  std::string oem = ansi;
  CharToOemBuffA(ansi.c_str(), &oem[0], DWORD(ansi.size()));
  return oem;
}

TEST(CleanupScriptText, AttemptsThenOneRmdirPerLevelThenItself) {
  const std::string nonAscii = "D:\\Biblioth\xE8que\\Atlas\\";  // è in the ANSI code page
  struct Case {
    std::string folder;
    uint32_t root;
    std::string expected;
  } const cases[] = {
      {"D:\\Books\\Atlas\\", 3,
       Attempts("D:\\Books\\Atlas\\" + UNINSTALLER) +
           "rmdir \"D:\\Books\\Atlas\"\r\nrmdir \"D:\\Books\"\r\ndel \"%~f0\"\r\n"},
      // A root folder has no level below the root: no rmdir line.
      {"D:\\", 3, Attempts("D:\\" + UNINSTALLER) + "del \"%~f0\"\r\n"},
      // A network root prefix is never removed.
      {"\\\\srv\\share\\Atlas\\", 13,
       Attempts("\\\\srv\\share\\Atlas\\" + UNINSTALLER) + "rmdir \"\\\\srv\\share\\Atlas\"\r\ndel \"%~f0\"\r\n"},
      // Every percent sign of a path is doubled; the script's own stay as they are.
      {"C:\\100%\\%TEMP%\\", 3,
       Attempts("C:\\100%%\\%%TEMP%%\\" + UNINSTALLER) +
           "rmdir \"C:\\100%%\\%%TEMP%%\"\r\nrmdir \"C:\\100%%\"\r\ndel \"%~f0\"\r\n"},
      // Outside ASCII: the OEM code page.
      {nonAscii, 3,
       Attempts(Oem(nonAscii) + UNINSTALLER) + "rmdir \"" + Oem("D:\\Biblioth\xE8que\\Atlas") + "\"\r\nrmdir \"" +
           Oem("D:\\Biblioth\xE8que") + "\"\r\ndel \"%~f0\"\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Build(c.folder, c.root)) << c.folder;
  EXPECT_NE(Oem(nonAscii), nonAscii) << "the ANSI and OEM code pages agree here; the case shows nothing";
}

// The conversion to the OEM code page takes a character only where the OEM code page
// has that very character: a look-alike ("A" for "\xC0", "-" for an en dash) or "?"
// (for "\x80") would name another file.
TEST(CleanupScriptText, ExactOemFormOverNameClassesAndCodePages) {
  struct Case {
    UINT ansi, oem;
    const char* text;
    const char* expected;  // null: no exact form
  } const cases[] = {
      // Latin 1 names with the US OEM code page.
      {1252, 437, "C:\\B\xFC" "cher\\Atlas", "C:\\B\x81" "cher\\Atlas"},
      {1252, 437, "C:\\B\xFC" "cher\\\xC0tlas", nullptr},  // A with grave: "A"
      {1252, 437, "C:\\\xD8rn", nullptr},                    // O with stroke: "O"
      {1252, 437, "C:\\C\x9C" "ur", nullptr},                // oe: "o"
      {1252, 437, "C:\\Atlas \x96 2013", nullptr},           // en dash: "-"
      {1252, 437, "C:\\Prix\x80\\Atlas", nullptr},          // euro sign: "?"
      // The interpreter's own characters are plain characters of every code page.
      {1252, 437, "C:\\100%\\A!B!\\^&()", "C:\\100%\\A!B!\\^&()"},
      // The Western European OEM code page has the letters the US one lacks, not the
      // euro sign or oe.
      {1252, 850, "C:\\\xC0tlas\\\xD8rn", "C:\\\xB7tlas\\\x9Drn"},
      {1252, 850, "C:\\Prix\x80", nullptr},
      {1252, 850, "C:\\C\x9C" "ur", nullptr},
      // Double-byte names (code page 932 for both): SO (0x83 0x5C), HYOU (0x95 0x5C),
      // whose trail bytes are backslashes, and a half-width katakana.
      {932, 932, "C:\\\x83\x5C\x83t\x83g\\\x95\x5C\xB1", "C:\\\x83\x5C\x83t\x83g\\\x95\x5C\xB1"},
      {932, 932, "C:\\\x83", nullptr},  // a lead byte without its trail byte
      // A Japanese name in a Latin 1 OEM code page, and a Latin 1 name in 932.
      {932, 437, "C:\\\x83\x5C", nullptr},
      {1252, 932, "C:\\B\xFC" "cher", nullptr},
  };
  for (const Case& c : cases) {
    char out[PATH_CAPACITY] = "unchanged";
    bool exact = ExactOemText(c.ansi, c.oem, c.text, TextLength(c.text), out, sizeof out);
    EXPECT_EQ(c.expected != nullptr, exact) << c.ansi << "->" << c.oem << " " << c.text;
    EXPECT_EQ(c.expected != nullptr ? c.expected : "", std::string(out)) << c.text;
  }
  // What the old conversion makes of them here: look-alikes and "?".
  if (GetACP() == 1252 && GetOEMCP() == 437) {
    EXPECT_EQ(Oem("C:\\\xC0tlas \x96 \x80"), "C:\\Atlas - ?");
  }
}

// A folder without an exact OEM form gives no script at all; the interpreter's own
// characters stand in it as they are.
TEST(CleanupScriptText, NoScriptForAFolderWithoutAnExactOemForm) {
  if (GetACP() != 1252 || GetOEMCP() != 437) GTEST_SKIP() << "code pages " << GetACP() << "/" << GetOEMCP();
  EXPECT_EQ("(none)", Build("D:\\B\xFC" "cher\\\xC0tlas\\", 3));
  EXPECT_EQ("(none)", Build("D:\\Atlas \x96 2013\\", 3));
  EXPECT_EQ("(none)", Build("D:\\Prix\x80\\Atlas\\", 3));
  EXPECT_EQ(Attempts("D:\\A!B! ^&(x)\\" + UNINSTALLER) + "rmdir \"D:\\A!B! ^&(x)\"\r\ndel \"%~f0\"\r\n",
            Build("D:\\A!B! ^&(x)\\", 3));
}

// The interpreter of the system folder, AutoRun commands and delayed expansion off,
// the script's path quoted within the quotation marks that /c takes away.
TEST(CleanupScriptText, CommandLineTurnsAutoRunAndDelayedExpansionOff) {
  char interpreter[PATH_CAPACITY];
  ASSERT_TRUE(CleanupScriptInterpreter(interpreter));
  char system[PATH_CAPACITY];
  ASSERT_NE(0u, GetSystemDirectoryA(system, PATH_CAPACITY));
  EXPECT_EQ(std::string(system) + "\\cmd.exe", interpreter);
  char line[CLEANUP_COMMAND_LINE_CAPACITY];
  ASSERT_TRUE(CleanupScriptCommandLine(interpreter, "C:\\Temp Space\\qrl417a.bat", line));
  EXPECT_EQ("\"" + std::string(interpreter) + "\" /d /v:off /c \"\"C:\\Temp Space\\qrl417a.bat\"\"", line);
  // The temporary folder: a percent sign would be expanded in that line.
  EXPECT_TRUE(TempPathUsableForScript("C:\\Temp A!b ^&(x)\\"));
  EXPECT_FALSE(TempPathUsableForScript("C:\\Temp %USERNAME%\\"));
  EXPECT_FALSE(TempPathUsableForScript("C:\\100%\\"));
}

TEST(CleanupScriptText, LongestPathOfPercentSignsStillFits) {
  // 259 characters of uninstaller path, a third of them percent signs: the doubled text
  // is longer than a 1024-byte formatting buffer would hold.
  std::string folder = "C:\\";
  const size_t folderLength = PATH_CAPACITY - 1 - UNINSTALLER.size();  // with its trailing backslash
  while (folder.size() < folderLength) folder += "%%%a\\";
  folder.resize(folderLength - 1);
  folder += "\\";
  std::string script = Build(folder, 3);
  ASSERT_NE("(none)", script);
  std::string doubled;
  for (char ch : folder + UNINSTALLER) doubled += ch == '%' ? std::string("%%") : std::string(1, ch);
  EXPECT_EQ(Attempts(doubled), script.substr(0, Attempts(doubled).size()));
  EXPECT_EQ("del \"%~f0\"\r\n", script.substr(script.size() - 12));
}

// ---------------------------------------------------------------------------------
// Writing and starting

std::string TempFolder;  // with its trailing backslash
DWORD TestTemp(DWORD size, char* buffer) {
  if (TempFolder.size() >= size) return 0;
  CopyBytes(uint32_t(TempFolder.size()) + 1, TempFolder.c_str(), buffer);
  return DWORD(TempFolder.size());
}
DWORD NoTemp(DWORD, char* buffer) {
  buffer[0] = 0;
  return 0;
}
unsigned At417() { return 417; }
std::vector<std::string> Started;
std::string StartedIn;
bool RecordStart(const char* path, const char* folder) {
  Started.push_back(path);
  StartedIn = folder;
  return true;
}
bool FailStart(const char* path, const char*) {
  Started.push_back(path);
  return false;
}

class CleanupScriptStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    TempFolder = std::string(temp) + "cleanup-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    RemoveTree(TempFolder.substr(0, TempFolder.size() - 1));
    MakeFolders(TempFolder.substr(0, TempFolder.size() - 1));
    ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
    InstallFolder.FolderText[0] = 0;
    AppendText(InstallFolder.FolderText, "D:\\Books\\Atlas");
    ASSERT_TRUE(NormaliseFolder());
    Started.clear();
    UninstallerLeftBehind = true;
  }
  void TearDown() override {
    RemoveTree(TempFolder.substr(0, TempFolder.size() - 1));
    UninstallerLeftBehind = false;
  }
  std::string Script(char letter) const { return TempFolder + "qrl417" + letter + ".bat"; }
};

// The first free name is taken: with qrl417a.bat there, the script is qrl417b.bat,
// created new with the whole text, started, and the flag cleared.
TEST_F(CleanupScriptStart, NameCollisionTakesTheNextLetter) {
  PutFile(Script('a'), "someone else's");
  char path[PATH_CAPACITY];
  EXPECT_TRUE(StartCleanupScriptWith({TestTemp, At417, RecordStart}, path));
  EXPECT_EQ((std::vector<std::string>{Script('b')}), Started);
  EXPECT_EQ(Script('b'), path);
  EXPECT_EQ(TempFolder, StartedIn) << "the script does not run in the temporary folder";
  EXPECT_EQ(Build("D:\\Books\\Atlas\\", 3), ReadWhole(Script('b')));
  EXPECT_EQ("someone else's", ReadWhole(Script('a')));
  EXPECT_FALSE(UninstallerLeftBehind);
}

// What leaves the uninstaller behind: every name taken, no temporary folder, a script
// that does not start (deleted again, no other letter tried).
TEST_F(CleanupScriptStart, FailuresLeaveTheUninstallerBehind) {
  for (char letter = 'a'; letter <= 'z'; ++letter) PutFile(Script(letter), "x");
  EXPECT_FALSE(StartCleanupScriptWith({TestTemp, At417, RecordStart}, nullptr));
  EXPECT_TRUE(Started.empty());
  EXPECT_TRUE(UninstallerLeftBehind);
  for (char letter = 'a'; letter <= 'z'; ++letter) DeleteFileA(Script(letter).c_str());

  EXPECT_FALSE(StartCleanupScriptWith({NoTemp, At417, RecordStart}, nullptr));
  EXPECT_TRUE(Started.empty());

  EXPECT_FALSE(StartCleanupScriptWith({TestTemp, At417, FailStart}, nullptr));
  EXPECT_EQ((std::vector<std::string>{Script('a')}), Started);
  EXPECT_FALSE(Exists(Script('a'))) << "a script that did not start stays";
  EXPECT_FALSE(Exists(Script('b')));
  EXPECT_TRUE(UninstallerLeftBehind);

  // A temporary folder with no room for the name.
  const std::string usable = TempFolder;
  TempFolder = "C:\\" + std::string(PATH_CAPACITY - 15, 't') + "\\";
  EXPECT_FALSE(StartCleanupScriptWith({TestTemp, At417, RecordStart}, nullptr));
  EXPECT_EQ(1u, Started.size()) << "a script was started without room for its name";

  // A temporary folder whose path holds a percent sign (a user name may): nothing is
  // written there.
  const std::string percent = usable + "%ATLASTEMP%\\";
  MakeFolders(percent.substr(0, percent.size() - 1));
  TempFolder = percent;
  EXPECT_FALSE(StartCleanupScriptWith({TestTemp, At417, RecordStart}, nullptr));
  EXPECT_EQ(1u, Started.size()) << "a script was started from " << percent;
  EXPECT_FALSE(Exists(percent + "qrl417a.bat"));
  EXPECT_TRUE(UninstallerLeftBehind);
  TempFolder = usable;
}

// A folder without an exact OEM form: no script is written or started.
TEST_F(CleanupScriptStart, NoScriptForAFolderWithoutAnExactOemForm) {
  if (GetACP() != 1252 || GetOEMCP() != 437) GTEST_SKIP() << "code pages " << GetACP() << "/" << GetOEMCP();
  InstallFolder.FolderText[0] = 0;
  AppendText(InstallFolder.FolderText, "D:\\B\xFC" "cher\\\xC0tlas");
  ASSERT_TRUE(NormaliseFolder());
  EXPECT_FALSE(StartCleanupScriptWith({TestTemp, At417, RecordStart}, nullptr));
  EXPECT_TRUE(Started.empty());
  EXPECT_FALSE(Exists(Script('a')));
  EXPECT_TRUE(UninstallerLeftBehind);
}

// The script run by the command interpreter on a folder named with percent signs
// around a variable that the environment defines: it deletes that folder's uninstaller
// and the emptied levels, not those of the folder the variable names, and itself.
TEST(CleanupScriptRun, PercentSignsInTheFolderAreTakenLiterally) {
  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
  const std::string work = std::string(temp) + "cleanup-run";
  RemoveTree(work);
  ASSERT_TRUE(SetEnvironmentVariableA("ATLASDECOY", "Decoy"));
  const std::string folder = work + "\\%ATLASDECOY%\\100%";
  const std::string decoy = work + "\\Decoy\\100";  // where the expanded text would lead
  MakeFolders(folder);
  MakeFolders(decoy);
  PutFile(folder + "\\" + UNINSTALLER, "uninstaller");
  PutFile(decoy + "\\" + UNINSTALLER, "someone else's");

  ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
  InstallFolder.FolderText[0] = 0;
  AppendText(InstallFolder.FolderText, folder.c_str());
  ASSERT_TRUE(NormaliseFolder());
  UninstallerLeftBehind = true;
  char script[PATH_CAPACITY];
  ASSERT_TRUE(StartCleanupScriptWith(ProductCleanupScriptFacts(), script));
  EXPECT_FALSE(UninstallerLeftBehind);
  for (int i = 0; i < 500 && Exists(script); ++i) Sleep(20);
  EXPECT_FALSE(Exists(script)) << "the script did not delete itself";

  EXPECT_FALSE(Exists(folder + "\\" + UNINSTALLER)) << "the uninstaller stays";
  EXPECT_FALSE(Exists(work + "\\%ATLASDECOY%")) << "the emptied folders stay";
  EXPECT_EQ("someone else's", ReadWhole(decoy + "\\" + UNINSTALLER)) << "the script deleted another folder's file";
  EXPECT_TRUE(Exists(decoy));
  RemoveTree(work);
}

// Runs the script for `folder` (which holds the uninstaller) and waits until it has
// deleted itself.
void RunScriptFor(const std::string& folder) {
  ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
  InstallFolder.FolderText[0] = 0;
  AppendText(InstallFolder.FolderText, folder.c_str());
  ASSERT_TRUE(NormaliseFolder());
  UninstallerLeftBehind = true;
  char script[PATH_CAPACITY];
  ASSERT_TRUE(StartCleanupScriptWith(ProductCleanupScriptFacts(), script));
  EXPECT_FALSE(UninstallerLeftBehind);
  for (int i = 0; i < 500 && Exists(script); ++i) Sleep(20);
  EXPECT_FALSE(Exists(script)) << "the script did not delete itself";
}

// Names with the characters the interpreter treats specially outside quotation marks or
// under delayed expansion: the script deletes that folder's uninstaller and the emptied
// levels, and not the file of the folder that "!ATLASDECOY!" expanded would name.
TEST(CleanupScriptRun, ExclamationMarksCaretsAndBracketsAreTakenLiterally) {
  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
  const std::string work = std::string(temp) + "cleanup-special";
  RemoveTree(work);
  ASSERT_TRUE(SetEnvironmentVariableA("ATLASDECOY", "Decoy"));
  const std::string folder = work + "\\A!ATLASDECOY!\\x ^&(y) & z";
  const std::string decoy = work + "\\ADecoy\\x ^&(y) & z";
  MakeFolders(folder);
  MakeFolders(decoy);
  PutFile(folder + "\\" + UNINSTALLER, "uninstaller");
  PutFile(decoy + "\\" + UNINSTALLER, "someone else's");
  RunScriptFor(folder);
  EXPECT_FALSE(Exists(folder + "\\" + UNINSTALLER)) << "the uninstaller stays";
  EXPECT_FALSE(Exists(work + "\\A!ATLASDECOY!")) << "the emptied folders stay";
  EXPECT_EQ("someone else's", ReadWhole(decoy + "\\" + UNINSTALLER)) << "the script deleted another folder's file";
  RemoveTree(work);
}

// Under code page 932 (ANSI and OEM alike): a folder of double-byte names whose trail
// bytes are backslashes (SO, HYOU) is named exactly, and the script removes it.
TEST(CleanupScriptRun, DbcsFolderIsNamedExactly) {
  if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
  const std::string work = std::string(temp) + "cleanup-dbcs";
  RemoveTree(work);
  const std::string parent = work + "\\\x83\x5C\x83t\x83g";    // SO FU TO
  const std::string folder = parent + "\\\x95\x5C\xB1";         // HYOU, a half-width A
  MakeFolders(folder);
  PutFile(folder + "\\" + UNINSTALLER, "uninstaller");
  PutFile(work + "\\" + "\x83\x5C", "the user's");  // beside the folder: SO alone
  RunScriptFor(folder);
  EXPECT_FALSE(Exists(folder + "\\" + UNINSTALLER)) << "the uninstaller stays";
  EXPECT_FALSE(Exists(parent)) << "the emptied folders stay";
  EXPECT_EQ("the user's", ReadWhole(work + "\\" + "\x83\x5C"));
  RemoveTree(work);
}

// The processes this program started that still run, as "id name", but for those in
// `except` (Wine's desktop process is one).
std::vector<std::string> OwnChildren(const std::vector<std::string>& except = {}) {
  std::vector<std::string> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId()) continue;
    std::string child = std::to_string(entry.th32ProcessID) + " " + entry.szExeFile;
    bool excepted = false;
    for (const std::string& other : except) excepted = excepted || other == child;
    if (!excepted) children.push_back(child);
  }
  CloseHandle(snapshot);
  return children;
}

// The script in a temporary folder whose path has a space, where a quoted "%0" would
// be quoted twice and split at the space: the first half names a file or a folder of
// the user's beside the temporary folder (a file would be deleted, a folder would make
// del ask "Are you sure (Y/N)?" and the interpreter wait). The script deletes the
// uninstaller, the emptied folders and itself, nothing else, and its interpreter ends.
TEST(CleanupScriptRun, TemporaryFolderWithASpaceDeletesOnlyTheScript) {
  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
  const std::string work = std::string(temp) + "cleanup-space";
  struct Case {
    const char* temp;   // below work
    const char* decoy;  // below work: where the first half of the split path leads
    bool decoyIsFolder;
  } const cases[] = {
      {"decoy dir", "decoy", false},
      {"Temp Space", "Temp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp);
    RemoveTree(work);
    const std::string folder = work + "\\Atlas";
    const std::string decoy = work + "\\" + c.decoy;
    TempFolder = work + "\\" + c.temp + "\\";
    MakeFolders(folder);
    MakeFolders(TempFolder.substr(0, TempFolder.size() - 1));
    PutFile(folder + "\\" + UNINSTALLER, "uninstaller");
    std::string decoyFile = decoy;
    if (c.decoyIsFolder) {
      MakeFolders(decoy);
      decoyFile = decoy + "\\notes.txt";
    }
    PutFile(decoyFile, "the user's");

    ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
    InstallFolder.FolderText[0] = 0;
    AppendText(InstallFolder.FolderText, folder.c_str());
    ASSERT_TRUE(NormaliseFolder());
    UninstallerLeftBehind = true;
    CleanupScriptFacts facts = ProductCleanupScriptFacts();
    facts.tempPath = TestTemp;
    char script[PATH_CAPACITY];
    const std::vector<std::string> before = OwnChildren();
    ASSERT_TRUE(StartCleanupScriptWith(facts, script));
    EXPECT_EQ(TempFolder, std::string(script).substr(0, TempFolder.size()));
    for (int i = 0; i < 500 && !OwnChildren(before).empty(); ++i) Sleep(20);
    std::vector<std::string> running = OwnChildren(before);
    EXPECT_TRUE(running.empty()) << "the script's interpreter still runs: " << (running.empty() ? "" : running[0]);

    EXPECT_FALSE(Exists(script)) << "the script did not delete itself";
    EXPECT_FALSE(Exists(folder)) << "the uninstaller or its folder stays";
    EXPECT_EQ("the user's", ReadWhole(decoyFile)) << "the script deleted " << decoyFile;
    EXPECT_TRUE(Exists(TempFolder));
    // Whatever interpreter still runs is ended, so that the next case and the harness
    // start clean.
    for (const std::string& child : running) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(std::stoul(child)));
      if (process == nullptr) continue;
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
  UninstallerLeftBehind = false;
  RemoveTree(work);
}

}  // namespace
