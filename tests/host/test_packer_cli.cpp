// The packer as a command-line tool: bad input gives a non-zero exit status and leaves
// no output file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "packer_fixture.h"
#include "stream_fixture.h"
#include "install/payload.h"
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
  // Runs the packer with the arguments (after 'prefix', e.g. a command that runs it as
  // another user); returns its exit status.
  int Run(const std::string& arguments, const std::string& prefix = "") {
    std::string command = prefix + "'" + PACKER + "' " + arguments + " >'" + dir_ + "/log' 2>&1";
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
  std::string Log() {
    Bytes log;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(Path("log"), log, error)) << error;
    return std::string(log.begin(), log.end());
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

// The benchmark's items: what encode writes is a whole method-3 item that the setup's
// item reader decodes back to the input, with the slack that the reader may read past
// its end; an input that cannot be read writes nothing.
TEST_F(PackerCli, EncodeWritesAnItemThatTheReaderDecodesBack) {
  Bytes input = PatternBytes(70000, 3);
  std::string words = "river north basin coast 1913 ";
  for (int i = 0; i < 2000; ++i) input.insert(input.end(), words.begin(), words.end());
  Write("input.bin", input);
  ASSERT_EQ(Run("encode --in '" + Path("input.bin") + "' --out '" + Path("out/item.m3") + "'"), 0) << Log();
  Bytes item;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(Path("out/item.m3"), item, error)) << error;
  ASSERT_GT(item.size(), PAYLOAD_SIZE_HEADER_BYTES + PAYLOAD_TAIL_SLACK);
  EXPECT_LT(item.size(), input.size());

  StreamMemoryFile file;
  AttachStream(&file, item);
  PayloadReader reader;
  ASSERT_TRUE(OpenPayloadItem(&reader, &file, PAYLOAD_METHOD_CODED, 0, uint32_t(item.size())));
  Bytes decoded, chunk(CHUNK_SIZE);
  bool readError = false;
  while (!readError) {
    uint32_t n = ReadPayloadChunk(&reader, chunk.data(), CHUNK_SIZE, &readError);
    decoded.insert(decoded.end(), chunk.begin(), chunk.begin() + n);
    if (n < CHUNK_SIZE) break;
  }
  FreeModels(&reader.decoder);
  EXPECT_FALSE(readError);
  EXPECT_TRUE(decoded == input);

  EXPECT_EQ(Run("encode --in '" + Path("missing.bin") + "' --out '" + Path("out/none.m3") + "'"), 1);
  EXPECT_EQ(Listing("out"), "item.m3\n");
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

// The manifest of the build, and a publisher's folder with exactly its files.
class PackerPublication : public PackerCli {
 protected:
  void SetUp() override { StartOver(); }
  // An empty test folder again, with the publisher's folder 'pub' in it.
  void StartOver() {
    PackerCli::SetUp();
    manifest_ = std::string(SOURCE_DIR) + "/resources/payload.manifest";
    std::system(("mkdir -p '" + Path("pub") + "'").c_str());
    for (const char* name : NAMES) {
      std::string text;
      for (int i = 0; i < 200; ++i) text += std::string(name) + " line " + std::to_string(i) + "\n";
      WriteText(std::string("pub/") + name, text);
    }
  }
  void TearDown() override {
    std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; true").c_str());
    PackerCli::TearDown();
  }
  std::string Prepare() {
    return "prepare --manifest '" + manifest_ + "' --publication-dir '" + Path("pub") + "' --out-dir '" + Path("out") + "'";
  }
  std::string Check() { return "check-publication --manifest '" + manifest_ + "' --publication-dir '" + Path("pub") + "'"; }
  static constexpr const char* NAMES[] = {"Qa[Atlas-2013]1.dat", "Qa[Atlas-2013]2.dat", "Qa[Atlas-2013]3.dat",
                                          "Qa[Atlas-2013]4.dat", "Qa[Atlas-2013]5.dat", "Qa[Atlas-2013]6.dat",
                                          "Qa[Atlas-2013]0.dat", "Qa[Atlas-2013].exe"};
  std::string manifest_;
};

TEST_F(PackerPublication, PrepareAndCheckRefuseEachBadFolderWithOneMessageAndWriteNothing) {
  struct Case {
    const char* what;
    const char* shell;    // makes the fault in the folder 'pub'
    const char* message;  // what the one line of the message says
  } cases[] = {
      {"a missing file", "rm 'pub/Qa[Atlas-2013]5.dat'", "/pub/Qa[Atlas-2013]5.dat is missing: "},
      {"an extra file", "echo notes > pub/readme.txt", "/pub/readme.txt is not a file of the publication"},
      {"an extra folder", "mkdir pub/old", "/pub/old is a folder: "},
      {"an empty file", ": > 'pub/Qa[Atlas-2013]0.dat'", "/pub/Qa[Atlas-2013]0.dat is empty: "},
      {"a link to nothing", "rm 'pub/Qa[Atlas-2013]6.dat' && ln -s gone 'pub/Qa[Atlas-2013]6.dat'",
       "/pub/Qa[Atlas-2013]6.dat is a link that leads to no file"},
      {"a name in the wrong case", "mv 'pub/Qa[Atlas-2013].exe' 'pub/qa[atlas-2013].exe'",
       "/pub/qa[atlas-2013].exe is named in the wrong case: the setup installs it as Qa[Atlas-2013].exe"},
      {"a file over 4 GB (sparse)", "truncate -s 4294967297 'pub/Qa[Atlas-2013]1.dat'",
       "/pub/Qa[Atlas-2013]1.dat has 4294967297 bytes: "},
      {"no such folder", "rm -r pub", "the publication folder " },
      {"a file for the folder", "rm -r pub && echo x > pub", "/pub is not a folder"},
  };
  for (const Case& c : cases) {
    for (const std::string& command : {Prepare(), Check()}) {
      StartOver();
      ASSERT_EQ(0, std::system(("cd '" + dir_ + "' && " + c.shell).c_str())) << c.what;
      EXPECT_EQ(Run(command), 1) << c.what << ": " << command;
      std::string log = Log();
      EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
      // One line, which names the folder it is about.
      EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << c.what << ": " << log;
      EXPECT_NE(log.find(dir_ + "/pub"), std::string::npos) << c.what << ": " << log;
      EXPECT_EQ(Listing("out"), "") << c.what;
    }
  }
}

TEST_F(PackerPublication, AFileWithoutReadPermissionIsNamed) {
  ASSERT_EQ(0, chmod(Path("pub/Qa[Atlas-2013]3.dat").c_str(), 0));
  // Root reads any file: run the packer as the user nobody then.
  std::string prefix = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
  for (const std::string& command : {Prepare(), Check()}) {
    EXPECT_EQ(Run(command, prefix), 1) << command;
    EXPECT_NE(Log().find("cannot read " + Path("pub/Qa[Atlas-2013]3.dat") + " (Permission denied): make the file readable"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Listing("out"), "");
  }
}

TEST_F(PackerPublication, AGoodFolderIsPreparedWithADepfileAndCheckWritesNothing) {
  EXPECT_EQ(Run(Check()), 0) << Log();
  EXPECT_NE(Log().find("holds the publication's 8 files"), std::string::npos) << Log();
  EXPECT_EQ(Listing("out"), "");
  EXPECT_EQ(Run(Prepare()), 0) << Log();
  EXPECT_EQ(Listing("out"), "payload\npayload.d\npayload.rc\npayload.table\npayload_crcs.h\nplaceholder.bin\n");
  // The program item is coded (its text is smaller so), the data files stored.
  Bytes table;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(Path("out/payload.table"), table, error)) << error;
  std::vector<PayloadItem> items;
  ASSERT_TRUE(ParseTable(std::string(table.begin(), table.end()), items, error)) << error;
  ASSERT_EQ(8u, items.size());
  EXPECT_EQ(PAYLOAD_METHOD_CODED, items[7].method);
  EXPECT_LT(items[7].storedSize, items[7].outputSize);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(PAYLOAD_METHOD_MAPPED, items[i].method) << i;
  // The depfile names every output, the manifest, the folder and each file, with the
  // spaces and '#' of a path escaped.
  Bytes depfile;
  ASSERT_TRUE(ReadWholeFile(Path("out/payload.d"), depfile, error)) << error;
  std::string deps(depfile.begin(), depfile.end());
  EXPECT_EQ(0u, deps.find(Path("out/payload_crcs.h") + " ")) << deps;
  EXPECT_NE(deps.find(Path("out/payload/2007.bin") + ":"), std::string::npos) << deps;
  EXPECT_NE(deps.find(manifest_ + " \\\n"), std::string::npos) << deps;
  EXPECT_NE(deps.find(Path("pub") + " \\\n"), std::string::npos) << deps;
  for (const char* name : NAMES) EXPECT_NE(deps.find(Path("pub/") + name), std::string::npos) << name;
  // A folder whose path has a space and a '#'.
  ASSERT_EQ(0, std::system(("mv '" + Path("pub") + "' '" + Path("my #1 files") + "'").c_str()));
  EXPECT_EQ(Run("prepare --manifest '" + manifest_ + "' --publication-dir '" + Path("my #1 files") + "' --out-dir '" +
                Path("out") + "'"),
            0)
      << Log();
  ASSERT_TRUE(ReadWholeFile(Path("out/payload.d"), depfile, error)) << error;
  deps.assign(depfile.begin(), depfile.end());
  EXPECT_NE(deps.find("my\\ \\#1\\ files/Qa[Atlas-2013].exe"), std::string::npos) << deps;
}

TEST_F(PackerPublication, BadOptionsAreUsageErrors) {
  EXPECT_EQ(Run("prepare --manifest '" + manifest_ + "' --out-dir '" + Path("out") + "'"), 2);
  EXPECT_EQ(Run("prepare --manifest '" + manifest_ + "' --data-dir a --publication-dir b --out-dir c"), 2);
  EXPECT_EQ(Run("check-publication --manifest '" + manifest_ + "'"), 2);
  EXPECT_EQ(Listing("out"), "");
}

}  // namespace
