// The import check of the pipeline: a program whose import directory or delay-load
// import directory names a library that Windows does not map itself is refused with a
// message naming that library; a malformed directory is refused cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pe_fixture.h"
#include "tools/packer/import_check.h"
#include "tools/packer/pe_file.h"

namespace {

constexpr uint32_t IMAGE_BASE = 0x400000;
constexpr uint32_t DELAY_AT = 0x80;   // offset in .text of the delay-load descriptors
constexpr uint32_t NAMES_AT = 0x100;  // offset in .text of the names

// The synthetic PE with import descriptors for `imports` at the start of .text and
// delay-load descriptors for `delayed` (RVA form, or address form when `addresses`).
std::vector<uint8_t> WithImports(const std::vector<std::string>& imports, const std::vector<std::string>& delayed,
                                 bool addresses = false) {
  std::vector<uint8_t> f = BuildSyntheticPe({{2000, 16}}).file;
  for (uint32_t i = 0; i < SYN_TEXT_RAW_SIZE; ++i) f[SYN_TEXT_RAW + i] = 0;
  Put32(f, SYN_LFANEW + 52, IMAGE_BASE);
  uint32_t name = NAMES_AT;
  auto putName = [&](const std::string& text) {
    uint32_t rva = SYN_TEXT_VA + name;
    for (char c : text) f[SYN_TEXT_RAW + name++] = static_cast<uint8_t>(c);
    f[SYN_TEXT_RAW + name++] = 0;
    return rva;
  };
  for (size_t i = 0; i < imports.size(); ++i) Put32(f, SYN_TEXT_RAW + 20 * i + 12, putName(imports[i]));
  for (size_t i = 0; i < delayed.size(); ++i) {
    uint32_t at = SYN_TEXT_RAW + DELAY_AT + 32 * i;
    uint32_t rva = putName(delayed[i]);
    Put32(f, at, addresses ? 0 : 1);
    Put32(f, at + 4, addresses ? IMAGE_BASE + rva : rva);
  }
  if (!imports.empty()) Put32(f, SYN_LFANEW + 128, SYN_TEXT_VA);
  if (!delayed.empty()) Put32(f, SYN_LFANEW + 224, SYN_TEXT_VA + DELAY_AT);
  return f;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + ";";
  return text;
}

TEST(ImportCheck, EveryListedLibraryPassesInAnyCase) {
  std::vector<std::string> all;
  for (size_t i = 0; i < SYSTEM_MAPPED_LIBRARY_COUNT; ++i) all.push_back(SYSTEM_MAPPED_LIBRARIES[i].name);
  // As the linker writes them: ADVAPI32.dll, msvcrt.dll, COMDLG32.DLL.
  std::vector<std::string> linked = {"ADVAPI32.dll", "COMDLG32.DLL", "GDI32.dll", "KERNEL32.dll", "msvcrt.dll",
                                     "ole32.dll",    "OLEAUT32.dll", "SHELL32.dll", "USER32.dll"};
  for (const auto& names : {all, linked}) {
    std::vector<std::string> read;
    std::string error;
    EXPECT_TRUE(CheckImportedLibraries(WithImports(names, {}), read, error)) << error;
    EXPECT_EQ(Joined(names), Joined(read));
  }
  std::vector<std::string> none;
  std::string error;
  EXPECT_TRUE(CheckImportedLibraries(WithImports({}, {}), none, error)) << error;
  EXPECT_TRUE(none.empty());
}

// Libraries that the loader would take from the program's folder, in the import
// directory or the delay-load one: refused, and every one of them named.
TEST(ImportCheck, OtherLibrariesAreRefusedByName) {
  struct Case {
    std::vector<std::string> imports, delayed;
    bool addresses;
    std::vector<std::string> named;
  } const cases[] = {
      {{"KERNEL32.dll", "MPR.DLL", "USER32.dll"}, {}, false, {"MPR.DLL"}},
      {{"version.dll", "KERNEL32.dll", "userenv.dll"}, {}, false, {"version.dll", "userenv.dll"}},
      {{"COMCTL32.dll"}, {}, false, {"COMCTL32.dll"}},  // side by side only from XP on
      {{"KERNEL32.dll.evil"}, {}, false, {"KERNEL32.dll.evil"}},
      {{"KERNEL32.dll"}, {"WTSAPI32.dll"}, false, {"WTSAPI32.dll"}},
      {{"KERNEL32.dll"}, {"secur32.dll"}, true, {"secur32.dll"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> read;
    std::string error;
    EXPECT_FALSE(CheckImportedLibraries(WithImports(c.imports, c.delayed, c.addresses), read, error))
        << Joined(c.imports);
    for (const std::string& name : c.named) EXPECT_NE(std::string::npos, error.find(name)) << error;
    EXPECT_NE(std::string::npos, error.find("known-DLL list")) << error;
    std::vector<std::string> all = c.imports;
    all.insert(all.end(), c.delayed.begin(), c.delayed.end());
    EXPECT_EQ(Joined(all), Joined(read));
  }
}

TEST(ImportCheck, MalformedDirectoriesFailCleanly) {
  struct Case {
    const char* what;
    uint32_t offset, value;  // one field of the file changed
  } const cases[] = {
      {"the import directory beyond every section", SYN_LFANEW + 128, 0x90000},
      {"a name beyond every section", SYN_TEXT_RAW + 12, 0x90000},
      {"a name in the headers", SYN_TEXT_RAW + 12, 0x10},
      {"a delay-load address below the image base", SYN_TEXT_RAW + DELAY_AT + 4, 0x1000},
      {"a directory that runs off the end of its section", SYN_LFANEW + 128, SYN_TEXT_VA + SYN_TEXT_RAW_SIZE - 8},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = WithImports({"KERNEL32.dll"}, {"USER32.dll"}, true);
    Put32(f, c.offset, c.value);
    Put32(f, SYN_TEXT_RAW + SYN_TEXT_RAW_SIZE - 8, 0xFFFFFFFF);  // no end of the last directory there
    std::vector<std::string> read;
    std::string error;
    EXPECT_FALSE(ReadImportedLibraries(f, read, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A name that runs to the end of its section without a terminator.
  std::vector<uint8_t> f = WithImports({"KERNEL32.dll"}, {});
  for (uint32_t i = NAMES_AT; i < SYN_TEXT_RAW_SIZE; ++i) f[SYN_TEXT_RAW + i] = 'A';
  std::vector<std::string> read;
  std::string error;
  EXPECT_FALSE(ReadImportedLibraries(f, read, error));
  EXPECT_NE(std::string::npos, error.find("not terminated")) << error;
}

// What the pipeline runs: the command fails (status 1) with the library in its message,
// and passes a program that imports only listed libraries.
TEST(ImportCheck, PackerCommandStopsTheBuildNamingTheLibrary) {
  std::string dir = std::string(BUILD_DIR) + "/packer-tests/imports-" + std::to_string(getpid());
  ASSERT_EQ(0, std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()));
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(dir + "/planted.exe", WithImports({"KERNEL32.dll", "MPR.DLL"}, {}), error)) << error;
  ASSERT_TRUE(WriteFileAtomically(dir + "/clean.exe", WithImports({"KERNEL32.dll", "msvcrt.dll"}, {}), error)) << error;
  auto run = [&](const std::string& name) {
    std::string command = "'" + std::string(BUILD_DIR) + "/packer' check-imports --in '" + dir + "/" + name +
                          "' >'" + dir + "/log' 2>&1";
    int status = std::system(command.c_str());
    Bytes log;
    std::string ignored;
    ReadWholeFile(dir + "/log", log, ignored);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(log.begin(), log.end()));
  };
  auto planted = run("planted.exe");
  EXPECT_EQ(1, planted.first) << planted.second;
  EXPECT_NE(std::string::npos, planted.second.find("planted.exe: imports MPR.DLL, which Windows does not map"))
      << planted.second;
  auto clean = run("clean.exe");
  EXPECT_EQ(0, clean.first) << clean.second;
  if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
