// The import check of the pipeline: a program whose import directory or delay-load
// import directory names a library that Windows does not map itself, or a function that
// Windows 2000 does not export, is refused with a message naming it; a malformed
// directory or function table is refused cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pe_fixture.h"
#include "tools/packer/import_check.h"
#include "tools/packer/pe_file.h"
#include "tools/packer/windows2000_exports.h"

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

// ---- Functions ---------------------------------------------------------------------

// One library's functions; "#N" imports ordinal N.
struct Library {
  std::string name;
  std::vector<std::string> functions;
};

constexpr uint32_t FN_DELAY_AT = 0x50;   // offset in .text of the delay-load descriptor
constexpr uint32_t FN_TABLES_AT = 0x90;  // offset in .text of the function tables
constexpr uint32_t FN_NAMES_AT = 0x100;  // offset in .text of the names

// The synthetic PE importing `imports` (at most three libraries) and, delay-loaded,
// `delayed` (none when its name is empty; RVA form, or address form when `addresses`).
// With `addressTableOnly` the import descriptors leave the lookup table out and name the
// functions in the address table, as some linkers do.
std::vector<uint8_t> WithFunctions(const std::vector<Library>& imports, const Library& delayed, bool addresses = false,
                                   bool addressTableOnly = false) {
  std::vector<uint8_t> f = BuildSyntheticPe({{2000, 16}}).file;
  for (uint32_t i = 0; i < SYN_TEXT_RAW_SIZE; ++i) f[SYN_TEXT_RAW + i] = 0;
  Put32(f, SYN_LFANEW + 52, IMAGE_BASE);
  uint32_t name = FN_NAMES_AT, table = FN_TABLES_AT;
  auto putText = [&](const std::string& text, uint32_t skip) {
    uint32_t rva = SYN_TEXT_VA + name;
    name += skip;
    for (char c : text) f[SYN_TEXT_RAW + name++] = static_cast<uint8_t>(c);
    f[SYN_TEXT_RAW + name++] = 0;
    return rva;
  };
  auto putTable = [&](const Library& library, uint32_t base) {
    uint32_t rva = SYN_TEXT_VA + table;
    for (const std::string& function : library.functions) {
      uint32_t entry = function[0] == '#' ? (0x80000000u | std::stoul(function.substr(1))) : base + putText(function, 2);
      Put32(f, SYN_TEXT_RAW + table, entry);
      table += 4;
    }
    table += 4;  // the entry of 0
    return rva;
  };
  for (size_t i = 0; i < imports.size(); ++i) {
    uint32_t at = SYN_TEXT_RAW + 20 * static_cast<uint32_t>(i);
    Put32(f, at + 12, putText(imports[i].name, 0));
    Put32(f, at + (addressTableOnly ? 16 : 0), putTable(imports[i], 0));
  }
  if (!delayed.name.empty()) {
    uint32_t at = SYN_TEXT_RAW + FN_DELAY_AT;
    uint32_t base = addresses ? IMAGE_BASE : 0;
    Put32(f, at, addresses ? 0 : 1);
    Put32(f, at + 4, base + putText(delayed.name, 0));
    Put32(f, at + 16, base + putTable(delayed, base));
    Put32(f, SYN_LFANEW + 224, SYN_TEXT_VA + FN_DELAY_AT);
  }
  if (!imports.empty()) Put32(f, SYN_LFANEW + 128, SYN_TEXT_VA);
  return f;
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
  // One function beyond the list, in a program of listed libraries only.
  const Library none{"", {}};
  ASSERT_TRUE(WriteFileAtomically(dir + "/later.exe",
                                  WithFunctions({{"KERNEL32.dll", {"CloseHandle", "GetTickCount64"}}}, none), error))
      << error;
  auto later = run("later.exe");
  EXPECT_EQ(1, later.first) << later.second;
  EXPECT_NE(std::string::npos, later.second.find("later.exe: imports KERNEL32.dll!GetTickCount64, which is not on the"))
      << later.second;
  ASSERT_TRUE(WriteFileAtomically(dir + "/listed.exe",
                                  WithFunctions({{"KERNEL32.dll", {"CloseHandle", "GetProcAddress"}}}, none), error))
      << error;
  auto listed = run("listed.exe");
  EXPECT_EQ(0, listed.first) << listed.second;
  EXPECT_NE(std::string::npos, listed.second.find("imports 2 functions, all exported by Windows 2000")) << listed.second;
  if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
}


std::string Described(const std::vector<ImportedFunction>& functions) {
  std::string text;
  for (const ImportedFunction& f : functions) {
    text += f.library + "!" + (f.name.empty() ? "#" + std::to_string(f.ordinal) : f.name) + ";";
  }
  return text;
}

TEST(ImportCheck, EveryListedFunctionIsKnownByItsExactName) {
  size_t total = 0;
  for (size_t i = 0; i < WINDOWS_2000_EXPORT_LIBRARY_COUNT; ++i) {
    const OldestExports& exports = WINDOWS_2000_EXPORTS[i];
    EXPECT_TRUE(IsSystemMappedLibrary(exports.library)) << exports.library;
    std::string lower = exports.library;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (size_t j = 0; j < exports.count; ++j) {
      EXPECT_TRUE(ExportedByWindows2000(exports.library, exports.functions[j])) << exports.functions[j];
      EXPECT_TRUE(ExportedByWindows2000(lower, exports.functions[j])) << exports.functions[j];
    }
    total += exports.count;
  }
  EXPECT_FALSE(ExportedByWindows2000("KERNEL32.DLL", "GetTickCount64"));
  EXPECT_FALSE(ExportedByWindows2000("KERNEL32.DLL", "closehandle"));  // names are compared exactly
  EXPECT_FALSE(ExportedByWindows2000("USER32.DLL", "CloseHandle"));
  EXPECT_FALSE(ExportedByWindows2000("MPR.DLL", "WNetGetUniversalNameA"));
  EXPECT_GE(total, 246u);  // the setup's own imports, from which the list started
}

TEST(ImportCheck, FunctionsAreReadFromEveryTableForm) {
  const Library none{"", {}};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* read;
  } const cases[] = {
      {"lookup tables", WithFunctions({{"KERNEL32.dll", {"CloseHandle", "TlsAlloc"}}, {"msvcrt.dll", {"malloc"}}}, none),
       "KERNEL32.dll!CloseHandle;KERNEL32.dll!TlsAlloc;msvcrt.dll!malloc;"},
      {"address tables only", WithFunctions({{"USER32.dll", {"CharNextA"}}}, none, false, true),
       "USER32.dll!CharNextA;"},
      {"a delay-load name table of RVAs", WithFunctions({{"KERNEL32.dll", {"Sleep"}}}, {"USER32.dll", {"CharNextA"}}),
       "KERNEL32.dll!Sleep;USER32.dll!CharNextA;"},
      {"a delay-load name table of addresses",
       WithFunctions({{"KERNEL32.dll", {"Sleep"}}}, {"USER32.dll", {"CharNextA", "#7"}}, true),
       "KERNEL32.dll!Sleep;USER32.dll!CharNextA;USER32.dll!#7;"},
  };
  for (const Case& c : cases) {
    std::vector<ImportedFunction> read;
    std::string error;
    EXPECT_TRUE(ReadImportedFunctions(c.file, read, error)) << c.what << ": " << error;
    EXPECT_EQ(c.read, Described(read)) << c.what;
  }
}

// One function beyond the list, wherever it is imported, makes the check fail naming it
// (and only it); every listed function passes.
TEST(ImportCheck, FunctionsBeyondWindows2000AreRefusedByName) {
  const Library none{"", {}};
  struct Case {
    std::vector<uint8_t> file;
    const char* named;  // empty: passes
  } const cases[] = {
      {WithFunctions({{"KERNEL32.dll", {"CloseHandle", "TlsGetValue"}}, {"msvcrt.dll", {"memcpy"}}}, none), ""},
      {WithFunctions({{"KERNEL32.dll", {"CloseHandle", "GetTickCount64", "Sleep"}}}, none),
       "imports KERNEL32.dll!GetTickCount64, which"},
      {WithFunctions({{"KERNEL32.dll", {"AddVectoredExceptionHandler"}}}, none, false, true),
       "imports KERNEL32.dll!AddVectoredExceptionHandler, which"},
      {WithFunctions({{"KERNEL32.dll", {"CloseHandle"}}}, {"USER32.dll", {"SetProcessDPIAware"}}),
       "imports USER32.dll!SetProcessDPIAware, which"},
      {WithFunctions({{"KERNEL32.dll", {"CloseHandle"}}}, {"USER32.dll", {"GetDpiForWindow"}}, true),
       "imports USER32.dll!GetDpiForWindow, which"},
      {WithFunctions({{"USER32.dll", {"CloseHandle"}}}, none), "imports USER32.dll!CloseHandle, which"},
      {WithFunctions({{"KERNEL32.dll", {"closehandle"}}}, none), "imports KERNEL32.dll!closehandle, which"},
      {WithFunctions({{"USER32.dll", {"#2005"}}}, none), "imports USER32.dll!ordinal 2005, which"},
  };
  for (const Case& c : cases) {
    size_t count = 0;
    std::string error;
    bool passed = CheckImportedFunctions(c.file, count, error);
    EXPECT_EQ(std::string(c.named).empty(), passed) << c.named << ": " << error;
    if (!passed) {
      EXPECT_NE(std::string::npos, error.find(c.named)) << error;
      EXPECT_NE(std::string::npos, error.find("Windows 2000")) << error;
    }
  }
}

TEST(ImportCheck, MalformedFunctionTablesFailCleanly) {
  struct Case {
    const char* what;
    uint32_t offset, value;  // one field of the file changed
    const char* expected;    // in the message
  } const cases[] = {
      {"a lookup table beyond every section", SYN_TEXT_RAW + 0, 0x90000, "lies outside the sections"},
      {"a function name beyond every section", SYN_TEXT_RAW + FN_TABLES_AT, 0x90000, "lies outside the sections"},
      {"a delay-load name table below the image base", SYN_TEXT_RAW + FN_DELAY_AT + 16, 0x1000, "outside the image"},
      {"a delay-load function address below the image base", SYN_TEXT_RAW + FN_TABLES_AT + 8, 0x1000,
       "named outside the image"},
      {"a table that runs off the end of its section", SYN_TEXT_RAW + 0, SYN_TEXT_VA + SYN_TEXT_RAW_SIZE - 4,
       "runs off the end"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = WithFunctions({{"KERNEL32.dll", {"Sleep"}}}, {"USER32.dll", {"CharNextA"}}, true);
    Put32(f, c.offset, c.value);
    Put32(f, SYN_TEXT_RAW + SYN_TEXT_RAW_SIZE - 4, 0x80000001);  // an ordinal, and no end of a table after it
    std::vector<ImportedFunction> read;
    std::string error;
    EXPECT_FALSE(ReadImportedFunctions(f, read, error)) << c.what;
    EXPECT_NE(std::string::npos, error.find(c.expected)) << c.what << ": " << error;
    size_t count = 0;
    EXPECT_FALSE(CheckImportedFunctions(f, count, error)) << c.what;
  }
}

}  // namespace
