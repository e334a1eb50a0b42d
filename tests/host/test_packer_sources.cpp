// The payload's source files in a folder: each item by its exact name, and for a
// publisher's folder nothing else; every fault one message that names the file and says
// what to do, found before any file is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/packer/payload_sources.h"
#include "tools/packer/pe_file.h"

namespace {

class PayloadSources : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(BUILD_DIR) + "/packer-tests/sources-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "/pub'").c_str());
    items_ = {{2000, 0, 0, 0, 0, "PAYLOAD_CRC_1", "Qa[Atlas-2013]1.dat"},
              {2001, 0, 0, 0, 0, "PAYLOAD_CRC_2", "Qa[Atlas-2013]2.dat"},
              {2002, 3, 0, 0, 0, "PAYLOAD_CRC_EXE", "Qa[Atlas-2013].exe"}};
    for (const PayloadItem& item : items_) Write(item.file, "the content of " + item.file);
  }
  void TearDown() override {
    std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; true").c_str());
    if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Folder() const { return dir_ + "/pub"; }
  std::string Path(const std::string& name) const { return Folder() + "/" + name; }
  void Write(const std::string& name, const std::string& text) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path(name), Bytes(text.begin(), text.end()), error)) << error;
  }
  void Remove(const std::string& name) { ASSERT_EQ(0, std::remove(Path(name).c_str())) << name; }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(0, std::rename(Path(from).c_str(), Path(to).c_str())) << from;
  }
  // The message of a refused folder; "" (and a failure) when the folder passes.
  std::string Refusal(SourceFolder kind = SourceFolder::ExactlyTheItems, const std::string& folder = "") {
    std::vector<PayloadSource> sources;
    std::string error;
    bool ok = FindPayloadSources(items_, folder.empty() ? Folder() : folder, kind, sources, error);
    EXPECT_FALSE(ok) << "the folder passed";
    EXPECT_TRUE(ok || sources.empty() || !error.empty());
    return ok ? "" : error;
  }
  std::string dir_;
  std::vector<PayloadItem> items_;
};

#define EXPECT_MENTIONS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

TEST_F(PayloadSources, AFolderWithExactlyTheItemsPassesWithTheirSizesInItemOrder) {
  Write("Qa[Atlas-2013].exe", std::string(40000, 'x'));
  std::vector<PayloadSource> sources;
  std::string error;
  ASSERT_TRUE(FindPayloadSources(items_, Folder() + "/", SourceFolder::ExactlyTheItems, sources, error)) << error;
  ASSERT_EQ(3u, sources.size());
  EXPECT_EQ(Path("Qa[Atlas-2013]1.dat"), sources[0].path);  // the trailing slash is not doubled
  EXPECT_EQ(std::string("the content of Qa[Atlas-2013]2.dat").size(), sources[1].size);
  EXPECT_EQ(Path("Qa[Atlas-2013].exe"), sources[2].path);
  EXPECT_EQ(40000u, sources[2].size);
}

TEST_F(PayloadSources, AFolderThatDoesNotExistOrIsAFile) {
  std::string error = Refusal(SourceFolder::ExactlyTheItems, dir_ + "/nowhere");
  EXPECT_MENTIONS(error, dir_ + "/nowhere does not exist");
  EXPECT_MENTIONS(error, "name the folder that holds the publication's 3 files");
  EXPECT_MENTIONS(error, "Qa[Atlas-2013]1.dat, Qa[Atlas-2013]2.dat and Qa[Atlas-2013].exe");
  error = Refusal(SourceFolder::ExactlyTheItems, Path("Qa[Atlas-2013]1.dat"));
  EXPECT_MENTIONS(error, Path("Qa[Atlas-2013]1.dat") + " is not a folder");
}

TEST_F(PayloadSources, AMissingFileIsNamed) {
  Remove("Qa[Atlas-2013]2.dat");
  std::string error = Refusal();
  EXPECT_MENTIONS(error, Path("Qa[Atlas-2013]2.dat") + " is missing");
  EXPECT_MENTIONS(error, "put the file there under exactly that name");
  // The build's own folder needs every item as well.
  EXPECT_MENTIONS(Refusal(SourceFolder::ItemsAmongOthers), Path("Qa[Atlas-2013]2.dat") + " is missing");
}

TEST_F(PayloadSources, ANameInTheWrongCaseIsNamedWithTheNameItMustHave) {
  Rename("Qa[Atlas-2013].exe", "QA[ATLAS-2013].EXE");
  std::string error = Refusal();
  EXPECT_MENTIONS(error, Path("QA[ATLAS-2013].EXE") + " is named in the wrong case");
  EXPECT_MENTIONS(error, "rename the file to exactly that name");
  EXPECT_MENTIONS(error, "installs it as Qa[Atlas-2013].exe");
  EXPECT_MENTIONS(Refusal(SourceFolder::ItemsAmongOthers), "is named in the wrong case");
  // Beside the right name, a name that differs only in case is one file on Windows.
  Write("Qa[Atlas-2013].exe", "the program");
  error = Refusal();
  EXPECT_MENTIONS(error, Path("QA[ATLAS-2013].EXE") + " differs from Qa[Atlas-2013].exe only in case");
  EXPECT_MENTIONS(error, "remove QA[ATLAS-2013].EXE from the folder");
}

TEST_F(PayloadSources, AnExtraFileOrFolderIsNamedInAPublishersFolderOnly) {
  Write("readme.txt", "notes");
  std::string error = Refusal();
  EXPECT_MENTIONS(error, Path("readme.txt") + " is not a file of the publication");
  EXPECT_MENTIONS(error, "move it out of the folder");
  std::vector<PayloadSource> sources;
  EXPECT_TRUE(FindPayloadSources(items_, Folder(), SourceFolder::ItemsAmongOthers, sources, error)) << error;
  Remove("readme.txt");
  ASSERT_EQ(0, mkdir(Path("old").c_str(), 0755));
  error = Refusal();
  EXPECT_MENTIONS(error, Path("old") + " is a folder");
  EXPECT_MENTIONS(error, "move it out of the folder");
  // Hidden files count as well.
  ASSERT_EQ(0, rmdir(Path("old").c_str()));
  Write(".DS_Store", "x");
  EXPECT_MENTIONS(Refusal(), Path(".DS_Store") + " is not a file of the publication");
}

TEST_F(PayloadSources, AnEmptyFileIsNamed) {
  Write("Qa[Atlas-2013]1.dat", "");
  std::string error = Refusal();
  EXPECT_MENTIONS(error, Path("Qa[Atlas-2013]1.dat") + " is empty");
  EXPECT_MENTIONS(error, "copy the publication's Qa[Atlas-2013]1.dat there again");
}

TEST_F(PayloadSources, AFileThatCannotBeReadIsNamed) {
  // A link that leads nowhere, which no user can read.
  Remove("Qa[Atlas-2013]2.dat");
  ASSERT_EQ(0, symlink("gone.dat", Path("Qa[Atlas-2013]2.dat").c_str()));
  std::string error = Refusal();
  EXPECT_MENTIONS(error, Path("Qa[Atlas-2013]2.dat") + " is a link that leads to no file");
  // A file without read permission (root reads it anyway; the command-line test runs
  // the packer as another user then).
  Remove("Qa[Atlas-2013]2.dat");
  Write("Qa[Atlas-2013]2.dat", "data");
  ASSERT_EQ(0, chmod(Path("Qa[Atlas-2013]2.dat").c_str(), 0));
  if (geteuid() != 0) {
    error = Refusal();
    EXPECT_MENTIONS(error, "cannot read " + Path("Qa[Atlas-2013]2.dat") + " (Permission denied)");
    EXPECT_MENTIONS(error, "make the file readable");
  }
  // A folder in the place of a file.
  ASSERT_EQ(0, chmod(Path("Qa[Atlas-2013]2.dat").c_str(), 0644));
  Remove("Qa[Atlas-2013]2.dat");
  ASSERT_EQ(0, mkdir(Path("Qa[Atlas-2013]2.dat").c_str(), 0755));
  EXPECT_MENTIONS(Refusal(), Path("Qa[Atlas-2013]2.dat") + " is a folder, not a file");
}

TEST_F(PayloadSources, AFileOverFourGigabytesIsRefusedWithoutReadingIt) {
  // A sparse file: its size is listed, no byte of it is written or read.
  ASSERT_EQ(0, truncate(Path("Qa[Atlas-2013].exe").c_str(), 0x100000001ll));
  std::string error = Refusal();
  EXPECT_MENTIONS(error, Path("Qa[Atlas-2013].exe") + " has 4294967297 bytes");
  EXPECT_MENTIONS(error, "at most 2147483647 bytes");
  // Just over the limit of one file.
  ASSERT_EQ(0, truncate(Path("Qa[Atlas-2013].exe").c_str(), static_cast<off_t>(MAX_ITEM_BYTES) + 1));
  EXPECT_MENTIONS(Refusal(), " has 2147483648 bytes");
}

TEST_F(PayloadSources, FilesTooLargeTogetherAreRefused) {
  // Each within the limit of one file, together over the payload's.
  for (const PayloadItem& item : items_) {
    ASSERT_EQ(0, truncate(Path(item.file).c_str(), static_cast<off_t>(MAX_ITEM_BYTES)));
  }
  std::string error = Refusal();
  EXPECT_MENTIONS(error, "have 6442450941 bytes together");
  EXPECT_MENTIONS(error, "at most " + std::to_string(MAX_PAYLOAD_BYTES) + " bytes");
  EXPECT_MENTIONS(error, "a 32-bit process cannot start it");
}

TEST_F(PayloadSources, TheLimitOfASetupThatStartsHoldsToTheByte) {
  // Sparse files: the first takes what the others leave of the limit, then one more.
  uint64_t others = 0;
  for (size_t i = 1; i < items_.size(); ++i) {
    ASSERT_EQ(0, truncate(Path(items_[i].file).c_str(), 1000));
    others += 1000;
  }
  ASSERT_EQ(0, truncate(Path(items_[0].file).c_str(), static_cast<off_t>(MAX_PAYLOAD_BYTES - others)));
  std::vector<PayloadSource> sources;
  std::string error;
  EXPECT_TRUE(FindPayloadSources(items_, Folder(), SourceFolder::ExactlyTheItems, sources, error)) << error;
  ASSERT_EQ(0, truncate(Path(items_[0].file).c_str(), static_cast<off_t>(MAX_PAYLOAD_BYTES - others + 1)));
  EXPECT_MENTIONS(Refusal(), "have " + std::to_string(MAX_PAYLOAD_BYTES + 1) + " bytes together");
}

TEST_F(PayloadSources, TheFirstFaultInItemOrderIsTheOneReported) {
  Remove("Qa[Atlas-2013].exe");
  Write("Qa[Atlas-2013]1.dat", "");
  Write("extra.bin", "x");
  // Names first (a missing item, then extra files), then the files themselves.
  EXPECT_MENTIONS(Refusal(), "Qa[Atlas-2013].exe is missing");
  Write("Qa[Atlas-2013].exe", "the program");
  EXPECT_MENTIONS(Refusal(), "extra.bin is not a file of the publication");
  Remove("extra.bin");
  EXPECT_MENTIONS(Refusal(), "Qa[Atlas-2013]1.dat is empty");
}

}  // namespace
