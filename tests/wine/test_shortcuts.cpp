// The shortcut operations against Wine's real shell link object and file system:
// create and resolve (target, stored file data, icon location), overwrite, a target
// that is gone, delete, the 260-character limit at its boundary; and, through a stand-in around the real link
// object, the "run in separate memory space" flag as the link holds it when it is saved.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/shortcuts.h"
#include "rollback/group.h"
#include "tests/wine/link_stand_in.h"

namespace {

// Returns names without the folder, subfolders included. A folder that is missing or cannot be
// searched gives an empty list, the same as an empty folder.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// Writes `size` bytes of 'q', replacing any file already there. It returns void because ASSERT_NE
// needs that; a failure leaves only this function, though gtest still marks the test as failed.
void PutFile(const std::string& path, size_t size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  std::string content(size, 'q');
  DWORD written = 0;
  WriteFile(h, content.data(), DWORD(size), &written, nullptr);
  CloseHandle(h);
}

// True for folders as well as files, since only the attribute lookup has to succeed.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The icon location stored in a link file, read with the link object directly.
struct IconLocation {
  // False if any step up to loading the file failed; path and index then keep "" and -1 and say
  // nothing about the link.
  bool loaded;
  std::string path;
  int index;
};

// Reads the file through IPersistFile without using ResolveShortcut, so a mistake shared by
// CreateShortcut and ResolveShortcut would not hide itself here.
IconLocation ReadIconLocation(const std::string& linkPath) {
  IconLocation icon{false, "", -1};
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH];
      // IPersistFile takes a wide path. The length -1 converts the terminator too, so a path of up
      // to 259 characters fits the buffer.
      MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, STGM_READ))) {
        char path[MAX_PATH] = "";
        int index = -1;
        link->GetIconLocation(path, MAX_PATH, &index);
        icon = {true, path, index};
      }
      // Both interfaces are released before CoUninitialize, as COM objects must not be used once
      // COM is closed on the thread.
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return icon;
}

class ShortcutTest : public ::testing::Test {
 protected:
  // Builds a folder named after the running test, so tests do not see each other's files. If an
  // assertion fails here, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    base_ = std::string(temp) + "shortcuts-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CreateDirectoryA(base_.c_str(), nullptr);
    group_ = base_ + "\\Group";
    CreateDirectoryA(group_.c_str(), nullptr);
    // The brackets, the hyphen and a name longer than 8.3 make sure the link keeps the long name
    // as it is.
    target_ = base_ + "\\Qa[Atlas-2013].exe";
    // An uncommon size, so finding 3001 in a resolved record shows that it came from this file.
    PutFile(target_, 3001);
  }
  void TearDown() override {
    // Files go before their folder because RemoveDirectoryA fails on a folder that is not empty.
    // DeleteFileA does not remove subfolders, so a test that creates one removes it itself.
    for (const std::string& name : FilesIn(group_)) DeleteFileA((group_ + "\\" + name).c_str());
    RemoveDirectoryA(group_.c_str());
    for (const std::string& name : FilesIn(base_)) DeleteFileA((base_ + "\\" + name).c_str());
    RemoveDirectoryA(base_.c_str());
  }
  std::string base_;
  std::string group_;   // the group folder of the shortcuts
  std::string target_;  // a file of 3001 bytes
};

// Covers both icon cases: index 0 stores no icon location, while index 1 stores the target's path
// with index 1.
TEST_F(ShortcutTest, CreatedShortcutResolvesToItsTargetWithTheIconAsked) {
  struct {
    const char* name;
    int icon;
  } const cases[] = {{"Quillmark Atlas (2013)", 0}, {"Uninstall Quillmark Atlas (2013)", 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(CreateShortcut(group_.c_str(), c.name, target_.c_str(), c.icon)) << c.name;
    const std::string link = group_ + "\\" + c.name + ".lnk";
    ASSERT_TRUE(Exists(link)) << link;

    char target[260] = "";
    WIN32_FIND_DATAA record;
    // Cleared first, so the name and size checked below can only come from ResolveShortcut.
    ZeroMemory(&record, sizeof record);
    // ResolveShortcut takes the name with its extension, whereas CreateShortcut and DeleteShortcut
    // add ".lnk" themselves.
    ASSERT_TRUE(ResolveShortcut(group_.c_str(), (std::string(c.name) + ".lnk").c_str(), target, &record)) << c.name;
    // Compared without regard to case, as Windows file names are.
    EXPECT_EQ(0, lstrcmpiA(target_.c_str(), target)) << target;
    std::string stored = record.cFileName;
    // Only searched for within the stored name, so extra text around it would not fail the test.
    EXPECT_NE(std::string::npos, stored.find("Qa[Atlas-2013].exe")) << stored;
    EXPECT_EQ(3001u, record.nFileSizeLow);

    IconLocation icon = ReadIconLocation(link);
    ASSERT_TRUE(icon.loaded);
    if (c.icon == 0) {
      EXPECT_EQ("", icon.path) << "index 0 stores no icon location";
    } else {
      EXPECT_EQ(0, lstrcmpiA(target_.c_str(), icon.path.c_str())) << icon.path;
      EXPECT_EQ(1, icon.index);
    }
  }
}

// The flag is given to the link before it is saved (Wine's link object keeps it neither
// in memory nor in the file, so only the call shows it); a link object without the
// data list still gives the shortcut, without the flag.
TEST_F(ShortcutTest, RunInSeparateMemorySpaceFlagIsSetBeforeTheSave) {
  constexpr DWORD RUN_IN_SEPARATE = 0x400;  // SLDF_RUN_IN_SEPARATE
  struct {
    const char* what;
    bool hideDataList;
    bool flagExpected;
  } const cases[] = {{"with the data list", false, true}, {"without the data list", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so neither its settings nor its recorded saves carry over.
    link_stand_in::LinkStandIn standIn;
    ASSERT_TRUE(standIn.active()) << "the stand-in link object could not be registered";
    standIn.settings.hideDataList = c.hideDataList;
    // Both icon indexes are tried because CreateShortcut treats them differently, and the flag
    // must not depend on which one is asked for.
    for (int icon : {0, 1}) {
      const std::string name = "Atlas " + std::to_string(icon);
      ASSERT_TRUE(CreateShortcut(group_.c_str(), name.c_str(), target_.c_str(), icon)) << name;
      // Exactly one save per shortcut; the list is cleared at the end of each pass so that this
      // count stays 1.
      ASSERT_EQ(1u, standIn.settings.saves.size()) << name;
      const link_stand_in::SaveRecord& save = standIn.settings.saves.back();
      EXPECT_EQ(group_ + "\\" + name + ".lnk", save.path);
      // Tests the one bit, so other link flags may be set as well. With the data list hidden,
      // flagsSet or the bit must be false while the shortcut is still saved.
      EXPECT_EQ(c.flagExpected, save.flagsSet && (save.flags & RUN_IN_SEPARATE) != 0) << std::hex << save.flags;
      EXPECT_TRUE(save.saved);
      EXPECT_TRUE(Exists(save.path)) << save.path;
      standIn.settings.saves.clear();
    }
  }
}

TEST_F(ShortcutTest, ShortcutOverwritesAnExistingFileOfItsName) {
  // Ten bytes of 'q' are no link, so the resolve below can succeed only if CreateShortcut replaced
  // the contents.
  PutFile(group_ + "\\Atlas.lnk", 10);
  ASSERT_TRUE(CreateShortcut(group_.c_str(), "Atlas", target_.c_str(), 0));
  char target[260] = "";
  WIN32_FIND_DATAA record;
  ASSERT_TRUE(ResolveShortcut(group_.c_str(), "Atlas.lnk", target, &record));
  EXPECT_EQ(0, lstrcmpiA(target_.c_str(), target));
}

TEST_F(ShortcutTest, ShortcutToADeletedTargetStillResolvesToTheStoredPath) {
  ASSERT_TRUE(CreateShortcut(group_.c_str(), "Atlas", target_.c_str(), 0));
  ASSERT_TRUE(DeleteFileA(target_.c_str()));
  char target[260] = "";
  WIN32_FIND_DATAA record;
  ZeroMemory(&record, sizeof record);
  // The search record's name field is the source of the name, as the uninstall uses it.
  lstrcpyA(record.cFileName, "Atlas.lnk");
  // The name passed in lies inside the record that the call also fills, so ResolveShortcut must be
  // finished with the name before it writes to that field.
  EXPECT_TRUE(ResolveShortcut(group_.c_str(), record.cFileName, target, &record));
  EXPECT_EQ(0, lstrcmpiA(target_.c_str(), target)) << target;
}

// One file exists but holds 40 bytes of 'q', less than the 76-byte header of a shell link; the
// other does not exist. Both must give a plain failure.
TEST_F(ShortcutTest, ResolvingWhatIsNoShortcutFails) {
  PutFile(group_ + "\\Broken.lnk", 40);
  char target[260] = "";
  WIN32_FIND_DATAA record;
  EXPECT_FALSE(ResolveShortcut(group_.c_str(), "Broken.lnk", target, &record));
  EXPECT_FALSE(ResolveShortcut(group_.c_str(), "Missing.lnk", target, &record));
}

TEST_F(ShortcutTest, DeleteRemovesTheShortcutAndFailsForAMissingOne) {
  ASSERT_TRUE(CreateShortcut(group_.c_str(), "Atlas", target_.c_str(), 0));
  EXPECT_TRUE(DeleteShortcut(group_.c_str(), "Atlas"));
  EXPECT_FALSE(Exists(group_ + "\\Atlas.lnk"));
  // The second delete finds no file and must report that instead of counting it as done.
  EXPECT_FALSE(DeleteShortcut(group_.c_str(), "Atlas"));
  EXPECT_TRUE(Exists(target_)) << "the target is never touched";
}

TEST_F(ShortcutTest, PathOfTwoHundredSixtyCharactersFailsWithoutTouchingTheDisk) {
  // A folder of 200 characters; the longest name that fits makes a path of 259.
  std::string folder = group_ + "\\";
  // Pads the folder path to exactly 200 characters. This needs group_ and its backslash to be
  // shorter than 200, since the subtraction is unsigned.
  folder += std::string(200 - folder.size(), 'g');
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  // 54 characters: 200 for the folder, 1 for the backslash, 54 for the name and 4 for ".lnk" make
  // 259, which with the terminator fills MAX_PATH (260).
  const std::string fits(259 - 200 - 1 - 4, 'n');  // folder \ name .lnk = 259
  const std::string tooLong = fits + "n";          // 260

  EXPECT_FALSE(CreateShortcut(folder.c_str(), tooLong.c_str(), target_.c_str(), 0));
  // Shows that the refusal came before any file was created, not even one with a shortened name.
  EXPECT_TRUE(FilesIn(folder).empty());
  WCHAR wide[SHORTCUT_PATH_UNITS];
  EXPECT_FALSE(BuildShortcutPath(folder.c_str(), tooLong.c_str(), ".lnk", wide));
  // The extension may be given apart or as part of the name; the limit applies to the whole path,
  // so both forms reach 260 and fail.
  EXPECT_FALSE(BuildShortcutPath(folder.c_str(), (tooLong + ".lnk").c_str(), "", wide));
  char target[260] = "";
  WIN32_FIND_DATAA record;
  EXPECT_FALSE(ResolveShortcut(folder.c_str(), (tooLong + ".lnk").c_str(), target, &record));
  EXPECT_FALSE(DeleteShortcut(folder.c_str(), tooLong.c_str()));

  ASSERT_TRUE(CreateShortcut(folder.c_str(), fits.c_str(), target_.c_str(), 0));
  const std::string link = folder + "\\" + fits + ".lnk";
  EXPECT_EQ(259u, link.size());
  EXPECT_TRUE(Exists(link));
  // The longest path has to work in every operation: a link that could be created but not resolved
  // or deleted would be left behind by an uninstall.
  EXPECT_TRUE(ResolveShortcut(folder.c_str(), (fits + ".lnk").c_str(), target, &record));
  EXPECT_EQ(0, lstrcmpiA(target_.c_str(), target));
  EXPECT_TRUE(DeleteShortcut(folder.c_str(), fits.c_str()));
  EXPECT_TRUE(FilesIn(folder).empty());
  // TearDown deletes files only, so this folder must be gone before it tries to remove the group
  // folder.
  RemoveDirectoryA(folder.c_str());
}

TEST_F(ShortcutTest, WidePathIsTheWholePathWithItsTerminator) {
  WCHAR wide[SHORTCUT_PATH_UNITS];
  ASSERT_TRUE(BuildShortcutPath(group_.c_str(), "Atlas", ".lnk", wide));
  char back[520];
  // The length -1 makes the conversion run up to the terminator, so the comparison holds only if
  // BuildShortcutPath ended the string right after ".lnk".
  WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof back, nullptr, nullptr);
  EXPECT_EQ(group_ + "\\Atlas.lnk", std::string(back));
}

}  // namespace
