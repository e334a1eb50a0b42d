// The packer as a command-line tool: bad input gives a non-zero exit status and leaves
// no output file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "packer_fixture.h"
#include "tools/packer/payload_table.h"

namespace {

const std::string PACKER = std::string(BUILD_DIR) + "/packer";

class PackerCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(BUILD_DIR) + "/packer-tests/cli-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "/data' '" + dir_ + "/out'").c_str());
  }
  void TearDown() override {
    if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Runs the packer with the arguments; returns its exit status.
  int Run(const std::string& arguments) {
    std::string command = "'" + PACKER + "' " + arguments + " >'" + dir_ + "/log' 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const Bytes& bytes) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path(name), bytes, error)) << error;
  }
  void WriteText(const std::string& name, const std::string& text) { Write(name, Bytes(text.begin(), text.end())); }
  bool Exists(const std::string& name) const {
    struct stat info;
    return stat(Path(name).c_str(), &info) == 0;
  }
  // Names left in a folder (".part" files included).
  std::string Listing(const std::string& name) {
    std::string out;
    FILE* pipe = popen(("ls -A '" + Path(name) + "'").c_str(), "r");
    char line[256];
    while (pipe && std::fgets(line, sizeof line, pipe)) out += line;
    if (pipe) pclose(pipe);
    return out;
  }
  std::string dir_;
};

TEST_F(PackerCli, UsageErrorsExitWithTwo) {
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("pack-everything"), 2);
  EXPECT_EQ(Run("fix --in x"), 2);                                 // options missing
  EXPECT_EQ(Run("derive --in a --out b --extra c"), 2);            // unknown option
  EXPECT_EQ(Run("derive --in"), 2);                                // value missing
}

TEST_F(PackerCli, FixRefusesBadSetupsAndWritesNothing) {
  SyntheticOptions good;
  good.items = SetupItems({13, 1001, 5});
  Write("good.exe", BuildSyntheticPe(good));
  SyntheticOptions swapped = good;
  std::swap(swapped.items[2], swapped.items[3]);
  Write("ids-out-of-order.exe", BuildSyntheticPe(swapped));
  SyntheticOptions misaligned = good;
  misaligned.shiftDataOf = 4;
  misaligned.shiftBytes = 4;
  Write("misaligned.exe", BuildSyntheticPe(misaligned));
  // A linker's SizeOfInitializedData that does not count the sections: the fix keeps it
  // in step, and the check of the fixed setup refuses it.
  Bytes miscounted = BuildSyntheticPe(good);
  Write32(miscounted, SYNTHETIC_NT_OFFSET + PE_SIZE_OF_INITIALIZED_DATA, 0x200);
  Write("initialized-size.exe", miscounted);
  WriteText("malformed.exe", "MZ but nothing more");
  WriteText("table", "2000 0 13 13 0x1 PAYLOAD_CRC_1 a\n2001 3 1001 2000 0x2 PAYLOAD_CRC_2 b\n"
                     "2002 0 5 5 0x3 PAYLOAD_CRC_3 c\n");
  const char* bad[] = {"missing.exe", "malformed.exe", "ids-out-of-order.exe", "misaligned.exe",
                       "initialized-size.exe"};
  for (const char* input : bad) {
    EXPECT_EQ(Run("fix --table '" + Path("table") + "' --in '" + Path(input) + "' --out '" + Path("out/setup.exe") + "'"), 1)
        << input;
    EXPECT_EQ(Listing("out"), "") << input;
  }
  // The last refusal names the rule that the fixed setup broke.
  Bytes log;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(Path("log"), log, error)) << error;
  EXPECT_NE(std::string(log.begin(), log.end()).find("fails its check: SizeOfInitializedData"), std::string::npos);
  // A bad table is refused as well.
  WriteText("bad-table", "2001 0 13 13 0x1 PAYLOAD_CRC_1 a\n");
  EXPECT_EQ(Run("fix --table '" + Path("bad-table") + "' --in '" + Path("good.exe") + "' --out '" + Path("out/setup.exe") + "'"), 1);
  EXPECT_EQ(Listing("out"), "");
  // The good one passes and leaves exactly its output.
  EXPECT_EQ(Run("fix --table '" + Path("table") + "' --in '" + Path("good.exe") + "' --out '" + Path("out/setup.exe") + "'"), 0);
  EXPECT_EQ(Listing("out"), "setup.exe\n");
  // derive and extract-cert refuse what is no setup and no signed image.
  EXPECT_EQ(Run("derive --in '" + Path("malformed.exe") + "' --out '" + Path("out/image.exe") + "'"), 1);
  EXPECT_EQ(Run("extract-cert --in '" + Path("good.exe") + "' --out '" + Path("out/cert.bin") + "'"), 1);
  EXPECT_EQ(Listing("out"), "setup.exe\n");
}

TEST_F(PackerCli, PrepareRefusesABadManifestAndWritesNothing) {
  WriteText("data/a.dat", "first item");
  WriteText("data/b.dat", "second item, which the manifest codes");
  struct Case {
    const char* what;
    const char* manifest;
  } cases[] = {
      {"an item file that does not exist", "2000 0 PAYLOAD_CRC_1 a.dat\n2001 0 PAYLOAD_CRC_2 nothing.dat\n"},
      {"ids out of order", "2001 0 PAYLOAD_CRC_1 a.dat\n2000 0 PAYLOAD_CRC_2 b.dat\n"},
      {"an id missing", "2000 0 PAYLOAD_CRC_1 a.dat\n2002 0 PAYLOAD_CRC_2 b.dat\n"},
      {"an unknown method", "2000 2 PAYLOAD_CRC_1 a.dat\n"},
      {"no file name", "2000 0 PAYLOAD_CRC_1\n"},
      {"no items", "# nothing\n"},
  };
  for (const Case& c : cases) {
    WriteText("manifest", c.manifest);
    EXPECT_EQ(Run("prepare --manifest '" + Path("manifest") + "' --data-dir '" + Path("data") + "' --out-dir '" +
                  Path("out") + "'"),
              1)
        << c.what;
    EXPECT_EQ(Listing("out"), "") << c.what;
  }
  EXPECT_EQ(Run("prepare --manifest '" + Path("missing-manifest") + "' --data-dir '" + Path("data") + "' --out-dir '" +
                Path("out") + "'"),
            1);
  WriteText("manifest", "2000 0 PAYLOAD_CRC_1 a.dat\n2001 3 PAYLOAD_CRC_2 b.dat\n");
  EXPECT_EQ(Run("prepare --manifest '" + Path("manifest") + "' --data-dir '" + Path("data") + "' --out-dir '" +
                Path("out") + "'"),
            0);
  EXPECT_EQ(Listing("out"), "payload\npayload.rc\npayload.table\npayload_crcs.h\nplaceholder.bin\n");
  EXPECT_EQ(Listing("out/payload"), "2000.bin\n2001.bin\n");
}

}  // namespace
