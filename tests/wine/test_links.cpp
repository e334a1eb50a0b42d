// Links at the paths the setup acts on (symbolic links of the host, planted by the
// pre-step in C:\links, pointing into C:\outside): no delete, create, empty, move or
// shortcut save acts through one, at a file's path or at a folder level, and every
// file outside keeps its bytes. Wine opens a symbolic link's target even with
// FILE_FLAG_OPEN_REPARSE_POINT and reports a file link without
// FILE_ATTRIBUTE_REPARSE_POINT: what catches it here is the handle's final path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/file_util.h"
#include "base/text_util.h"
#include "install/folder_path.h"
#include "install/item_table.h"
#include "install/shortcuts.h"
#include "rollback/journal.h"

namespace {

const std::string LINKS = "C:\\links\\";
const std::string OUTSIDE = "C:\\outside\\";

std::string FileState(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<absent>";
  std::string content;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  CloseHandle(h);
  return content;
}

std::string Outside(char name) { return std::string("outside ") + name + "\r\n"; }

// The folder of the installation in FolderPath, as the normalisation leaves it.
void UseFolder(const std::string& folder) {
  InstallFolder.FolderPath[0] = 0;
  AppendText(InstallFolder.FolderPath, folder.c_str());
  InstallFolder.FolderPathLength = uint16_t(folder.size());
  InstallFolder.RootLength = 3;
}

TEST(Links, TheFixtureHoldsTheLinks) {
  // The host's links as this platform shows them: the targets' contents.
  ASSERT_EQ(Outside('a'), FileState(LINKS + "delete.dat")) << "the pre-step planted no links";
  ASSERT_EQ("in the folder outside\r\n", FileState(LINKS + "dirlink\\in.dat"));
}

TEST(Links, NoLinkAtPathTellsLinksFromTheirOwnObjects) {
  struct {
    std::string path;
    bool free;
  } const cases[] = {
      {LINKS + "plain.dat", true},
      {LINKS + "no-such.dat", true},  // nothing there
      {LINKS, true},
      {"C:\\", true},
      {LINKS + "delete.dat", false},       // to a file in another folder
      {LINKS + "same-folder.dat", false},  // to a file beside it
      {LINKS + "dirlink", false},          // to a folder
      {LINKS + "dirlink\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.free, NoLinkAtPath(c.path.c_str())) << c.path;
  EXPECT_TRUE(NoLinkInLevels((LINKS + "plain.dat").c_str(), 3));
  EXPECT_FALSE(NoLinkInLevels((LINKS + "dirlink\\in.dat").c_str(), 3));
  EXPECT_FALSE(NoLinkInLevels((LINKS + "dirlink\\").c_str(), 3));
  // From an offset past the link the levels are not looked at.
  EXPECT_TRUE(NoLinkInLevels((LINKS + "dirlink\\in.dat").c_str(), uint32_t(LINKS.size() + 8)));
}

TEST(Links, DeleteCreateAndMoveRefuseALinkAndLeaveItsTarget) {
  EXPECT_FALSE(DeleteWithRetry((LINKS + "delete.dat").c_str()));
  EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), GetLastError());
  EXPECT_FALSE(DeleteWithRetry((LINKS + "same-folder.dat").c_str()));
  EXPECT_EQ("plain\r\n", FileState(LINKS + "plain.dat"));

  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateNewFile((LINKS + "create.dat").c_str()));
  EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), GetLastError());
  // A link whose target is gone: nothing is created through it.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateNewFile((LINKS + "dangling.dat").c_str()));
  EXPECT_EQ("<absent>", FileState(OUTSIDE + "none.dat"));

  EXPECT_FALSE(MoveFileWithRetry((LINKS + "move.dat").c_str(), (LINKS + "move#dat").c_str()));
  EXPECT_EQ(DWORD(ERROR_CANT_ACCESS_FILE), GetLastError());
  EXPECT_EQ("<absent>", FileState(LINKS + "move#dat"));

  EXPECT_FALSE(CreateShortcut("C:\\links", "shortcut", "C:\\links\\plain.dat", 0));

  EXPECT_EQ(Outside('a'), FileState(OUTSIDE + "a.dat"));
  EXPECT_EQ(Outside('b'), FileState(OUTSIDE + "b.dat"));
  EXPECT_EQ(Outside('c'), FileState(OUTSIDE + "c.dat"));
  EXPECT_EQ(Outside('d'), FileState(OUTSIDE + "d.dat"));
  // The links stay as they were (this platform cannot delete a link itself).
  EXPECT_EQ(Outside('a'), FileState(LINKS + "delete.dat"));
}

// The setup's own files: emptied, moved and deleted as before.
TEST(Links, OwnFilesAreEmptiedMovedAndDeleted) {
  const std::string own = LINKS + "own.dat";
  HANDLE h = CreateNewFile(own.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  ASSERT_EQ(0, WriteBytes(h, "written", 7));
  CloseFile(h);
  h = CreateNewFile(own.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  EXPECT_EQ(0u, SeekToEnd(h)) << "an existing file is not emptied";
  CloseFile(h);
  EXPECT_TRUE(MoveFileWithRetry(own.c_str(), (LINKS + "own#dat").c_str()));
  EXPECT_EQ("", FileState(LINKS + "own#dat"));
  EXPECT_EQ("<absent>", FileState(own));
  EXPECT_TRUE(DeleteWithRetry((LINKS + "own#dat").c_str()));
  EXPECT_EQ("<absent>", FileState(LINKS + "own#dat"));
  EXPECT_FALSE(DeleteWithRetry((LINKS + "own#dat").c_str()));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

// The journal on an item that is a link (1.dat) and a backup that is a link (2#dat):
// preserve fails, the restore and the discard fail, and the targets keep their bytes.
TEST(Links, JournalActsOnNoLinkAtAnItemOrABackup) {
  UseFolder(LINKS + "journal\\");
  const char* one = "Qa[Atlas-2013]1.dat";
  const char* two = "Qa[Atlas-2013]2.dat";
  EXPECT_FALSE(JournalItemFile(JournalPhase::Preserve, one));
  EXPECT_EQ("<absent>", FileState(LINKS + "journal\\Qa[Atlas-2013]1#dat"));
  EXPECT_FALSE(JournalItemFile(JournalPhase::None, one));
  EXPECT_FALSE(JournalItemFile(JournalPhase::Restore, two));
  EXPECT_FALSE(JournalItemFile(JournalPhase::Discard, two));
  EXPECT_EQ(Outside('e'), FileState(OUTSIDE + "e.dat"));
  EXPECT_EQ(Outside('f'), FileState(OUTSIDE + "f.dat"));
}

// A folder level that is a link: the journal does nothing in the folder, and a group
// folder that is a link gets no shortcut journalled.
TEST(Links, NothingIsDoneThroughALinkedFolderLevel) {
  UseFolder(LINKS + "dirlink\\");
  EXPECT_FALSE(FolderLevelsLinkFree());
  EXPECT_FALSE(JournalItemFile(JournalPhase::None, "in.dat"));
  EXPECT_FALSE(JournalItemFile(JournalPhase::Preserve, "in.dat"));
  EXPECT_EQ("in the folder outside\r\n", FileState(OUTSIDE + "dir\\in.dat"));
  EXPECT_EQ("<absent>", FileState(OUTSIDE + "dir\\in#dat"));

  char failed[PATH_CAPACITY];
  const std::string group = LINKS + "dirlink";
  EXPECT_FALSE(JournalShortcutsIn(JournalPhase::Preserve, group.c_str(), uint16_t(group.size()), failed));
  EXPECT_EQ(group, failed);
  UseFolder(LINKS);
  EXPECT_TRUE(FolderLevelsLinkFree());
}

}  // namespace
