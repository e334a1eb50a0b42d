// The header flags of a shipped program: base relocations kept in a section before the
// resources, which stay last, DYNAMIC_BASE and TERMINAL_SERVER_AWARE set. Each broken
// rule is named; a program that keeps them all passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_fixture.h"
#include "tools/packer/header_flags.h"

namespace {

constexpr uint32_t DLL_FLAGS = SYN_LFANEW + 94;
constexpr uint32_t FILE_FLAGS = SYN_LFANEW + 22;
constexpr uint32_t RELOC_RVA = SYN_LFANEW + 160;
constexpr uint32_t RELOC_SIZE = SYN_LFANEW + 164;

// The synthetic PE with its relocations at the end of .text and both flags set.
std::vector<uint8_t> WithFlags() {
  std::vector<uint8_t> f = BuildSyntheticPe({{2000, 16}}).file;
  Put16(f, FILE_FLAGS, 0x0102);  // executable, 32-bit machine
  Put16(f, DLL_FLAGS, 0x8140);   // TERMINAL_SERVER_AWARE, NX_COMPAT, DYNAMIC_BASE
  Put32(f, RELOC_RVA, SYN_TEXT_VA + 0xF0);
  Put32(f, RELOC_SIZE, 12);
  return f;
}

TEST(HeaderFlags, EveryBrokenRuleIsNamed) {
  std::string error;
  EXPECT_TRUE(CheckHeaderFlags(WithFlags(), error)) << error;
  struct Change {
    uint32_t offset, value;
    bool wide;  // a 32-bit field, else 16-bit
  };
  struct Case {
    std::vector<Change> changes;
    const char* named;
  } const cases[] = {
      {{{FILE_FLAGS, 0x0103, false}}, "its relocations are stripped"},
      {{{RELOC_RVA, 0, true}}, "it has no base relocations"},
      {{{RELOC_SIZE, 0, true}}, "it has no base relocations"},
      {{{RELOC_RVA, 0x90000, true}}, "outside its sections"},
      {{{RELOC_RVA, SYN_RSRC_VA + 0x10, true}}, "lie in the last section"},
      {{{DLL_FLAGS, 0x8100, false}}, "DYNAMIC_BASE is not set"},
      {{{DLL_FLAGS, 0x0140, false}}, "TERMINAL_SERVER_AWARE is not set"},
      {{{SYN_LFANEW + 136, SYN_TEXT_VA, true}}, "its resources are not in its last section"},
      // What the link gave before: relocations stripped and removed, no flag but NX_COMPAT.
      {{{FILE_FLAGS, 0x0103, false}, {RELOC_RVA, 0, true}, {RELOC_SIZE, 0, true}, {DLL_FLAGS, 0x0100, false}},
       "its relocations are stripped; it has no base relocations; DYNAMIC_BASE is not set; "
       "TERMINAL_SERVER_AWARE is not set"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = WithFlags();
    for (const Change& change : c.changes) {
      if (change.wide) {
        Put32(f, change.offset, change.value);
      } else {
        Put16(f, change.offset, change.value);
      }
    }
    EXPECT_FALSE(CheckHeaderFlags(f, error)) << c.named;
    EXPECT_NE(std::string::npos, error.find(c.named)) << error;
  }
}

// The programs the build made: the setup, the uninstaller image it carries (signed) and
// the sample publication.
TEST(HeaderFlags, TheBuiltProgramsKeepThem) {
  const std::string target = std::string(BUILD_DIR) + "/target";
  for (const std::string path : {target + "/QuillmarkAtlasSetup.exe", target + "/signing/uninstaller-signed.exe",
                                 target + "/publication/Qa[Atlas-2013].exe"}) {
    Bytes file;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(path, file, error)) << error;
    EXPECT_TRUE(CheckHeaderFlags(file, error)) << path << ": " << error;
  }
}

}  // namespace
