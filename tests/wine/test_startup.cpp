// Start-up decisions that can be shown without a second desktop session: the folder
// capacity, the text of the conflict message, and the library loading that never
// takes a DLL from the folder the program was started from.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "startup/process_state.h"
#include "base/build_constants.h"
#include "install/item_table.h"
#include "base/process_values.h"
#include "base/system_library.h"
#include "startup/startup.h"

namespace {

// The expected values are 259 less the longest counted name, with at least 12 characters reserved.
// A 5-character "a.dat" still gives 259 - 12 = 247, a 20-character marker 239 and a 31-character
// ini file 228. Files, ini files and the marker count; shortcut names do not, as the 200-character
// ones show.
TEST(Startup, FolderCapacityFromTheLongestFileName) {
  std::string name200(200, 'n');
  std::string name259(259, 'n');
  std::string name258(258, 'n');
  struct Case {
    const char* name;
    InstallItem rows[3];
    const char* marker;
    unsigned expected;
  };
  const Case cases[] = {
      {"short names: room for 12", {{ITEM_FILE, "a.dat", 0}, {ITEM_SHORTCUT, "x", 0}, {ITEM_NONE, "y", 0}}, "m", 247},
      {"marker longest", {{ITEM_FILE, "a.dat", 0}, {ITEM_INI_FILE, "b.ini", 0}, {ITEM_NONE, "", 0}},
       "0123456789abcdefghij", 239},
      {"ini file counts", {{ITEM_FILE, "a", 0}, {ITEM_INI_FILE, "0123456789abcdefghijklmnopqrstu", 0}, {ITEM_NONE, "", 0}},
       "m", 228},
      {"shortcut names do not count",
       {{ITEM_FILE, "a", 0}, {ITEM_SHORTCUT, name200.c_str(), 0}, {ITEM_OBSOLETE_SHORTCUT, name200.c_str(), 0}}, "m",
       247},
      {"a 258-character name leaves 1", {{ITEM_FILE, name258.c_str(), 0}, {ITEM_NONE, "", 0}, {ITEM_NONE, "", 0}}, "m", 1},
      {"a 259-character name leaves 0", {{ITEM_FILE, name259.c_str(), 0}, {ITEM_NONE, "", 0}, {ITEM_NONE, "", 0}}, "m", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 3 is the length of `rows`; unused rows are filled with ITEM_NONE.
    EXPECT_EQ(c.expected, ComputeFolderCapacity(c.rows, 3, c.marker));
  }
  // The product: the marker "Qa[Atlas-2013]done.txt" (22) is the longest name.
  EXPECT_EQ(237u, ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME));
}

// The uninstaller text needs a caption equal to the whole uninstall title; one character more or
// less falls back to the setup text, which rules out a prefix comparison. With equal titles the
// setup text wins, and with no window found the caption does not matter.
TEST(Startup, ConflictTextByTheWindowFound) {
  struct Case {
    const char* name;
    bool found;
    const char* caption;
    const char* setupTitle;
    const char* uninstallTitle;
    const char* expected;
  };
  const Case cases[] = {
      {"no window", false, "", SETUP_TITLE, UNINSTALL_TITLE, CONFLICT_SECURITY_TEXT},
      {"setup window", true, SETUP_TITLE, SETUP_TITLE, UNINSTALL_TITLE, CONFLICT_SETUP_TEXT},
      {"uninstaller window", true, UNINSTALL_TITLE, SETUP_TITLE, UNINSTALL_TITLE, CONFLICT_UNINSTALLER_TEXT},
      {"caption longer than the title", true, "Uninstall - Quillmark Atlas (2013)x", SETUP_TITLE, UNINSTALL_TITLE,
       CONFLICT_SETUP_TEXT},
      {"caption shorter than the title", true, "Uninstall - Quillmark Atlas (2013", SETUP_TITLE, UNINSTALL_TITLE,
       CONFLICT_SETUP_TEXT},
      {"titles the same", true, "Same", "Same", "Same", CONFLICT_SETUP_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ConflictText(c.found, c.caption, c.setupTitle, c.uninstallTitle));
  }
  // The table above only compares against the constants, so their wording is fixed here.
  EXPECT_STREQ(
      "Setup (possibly for a different version) is already running.\n"
      "Please close it and click [Retry]\nor click [Cancel] to switch to it.",
      CONFLICT_SETUP_TEXT);
  EXPECT_STREQ(
      "The uninstaller (possibly for a different version) is running.\n"
      "Please close it and click [Retry]\nor click [Cancel] to switch to it.",
      CONFLICT_UNINSTALLER_TEXT);
}

// The icon groups as linked: 101 holds 48, 32 and 16 px in 24-bit colour and 24 px in
// 256 colours; 103 one 32 px image in 16 colours.
struct IconImage {
  int size;
  int bits;
  int colours;  // bColorCount: 0 for 256 or more
};
// Lists a group's images in stored order, for example "48px/24bit/0 " for one entry, or "(none)"
// if the module has no such group. The order is part of what the test compares.
std::string IconGroup(int id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  if (found == nullptr) return "(none)";
  const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
  // The count is the third 16-bit word of the header, low byte first; the entries follow the
  // 6-byte header at 14 bytes each.
  int count = data[4] | (data[5] << 8);
  std::string images;
  for (int i = 0; i < count; ++i) {
    const uint8_t* entry = data + 6 + 14 * i;  // GRPICONDIRENTRY
    // The width is one byte, so 256 is stored as 0.
    int size = entry[0] == 0 ? 256 : entry[0];
    images += std::to_string(size) + "px/" + std::to_string(entry[6] | (entry[7] << 8)) + "bit/" +
              std::to_string(entry[2]) + " ";
  }
  return images;
}

TEST(Startup, ProgramIconGroupsHoldTheirImages) {
  // The first images, then those of the sizes asked for at 120 to 192 DPI.
  EXPECT_EQ("48px/24bit/0 32px/24bit/0 16px/24bit/0 24px/8bit/0 64px/24bit/0 40px/24bit/0 20px/24bit/0 ",
            IconGroup(101));
  EXPECT_EQ("32px/4bit/16 64px/4bit/16 48px/4bit/16 40px/4bit/16 24px/4bit/16 20px/4bit/16 16px/4bit/16 ",
            IconGroup(103));
  // Both modes are loaded, so a missing icon in either one is noticed.
  for (RunModeKind mode : {RUN_MODE_SETUP, RUN_MODE_UNINSTALLER}) {
    ProcessState.ModuleHandle = GetModuleHandleA(nullptr);
    ProcessState.RunMode = mode;
    LoadProgramIcons();
    EXPECT_NE(nullptr, ProcessState.BigProgramIcon);
    EXPECT_NE(nullptr, ProcessState.SmallProgramIcon);
  }
  ReleaseDialogResources();
}

std::string SystemDirectory() {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, sizeof path);
  // The returned length leaves out the terminator, so the string is exactly the path.
  return std::string(path, length);
}

TEST(Startup, LoadSystemLibraryLoadsFromTheSystemDirectory) {
  HMODULE module = LoadSystemLibrary("riched32.dll");
  ASSERT_NE(nullptr, module);
  char loaded[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, loaded, sizeof loaded);
  std::string expected = SystemDirectory() + "\\riched32.dll";
  // Asks the loaded module for its own path, since a non-null handle alone would not show which
  // folder it came from.
  EXPECT_EQ(0, lstrcmpiA(expected.c_str(), std::string(loaded, length).c_str()));
  FreeLibrary(module);

  EXPECT_EQ(nullptr, LoadSystemLibrary("no-such-library.dll"));
  // 260 characters are too long even before a folder is put in front, so the result must be null,
  // not a shortened name.
  std::string tooLong(MAX_PATH, 'x');
  EXPECT_EQ(nullptr, LoadSystemLibrary(tooLong.c_str()));
}

// A library placed in the current folder is found by bare name until the search is
// restricted, and not after.
TEST(Startup, RestrictedSearchIgnoresTheStartFolder) {
  // Any real DLL would do as the source. The copies get names that are not in the system
  // directory, so a load by these names can succeed only from the current folder.
  std::string source = SystemDirectory() + "\\msimg32.dll";
  ASSERT_TRUE(CopyFileA(source.c_str(), "dlgprobe1.dll", FALSE));
  // A second name is needed because a module already loaded can be found by its name without a
  // search; the first copy could make the later check meaningless.
  ASSERT_TRUE(CopyFileA(source.c_str(), "dlgprobe2.dll", FALSE));

  HMODULE before = LoadLibraryA("dlgprobe1.dll");
  ASSERT_NE(nullptr, before) << "the unrestricted search should find the current folder's copy";
  FreeLibrary(before);

  // Applies to the whole process and is not undone here, so the unrestricted load has to come
  // first.
  RestrictDllSearch();
  HMODULE after = LoadLibraryA("dlgprobe2.dll");
  EXPECT_EQ(nullptr, after);
  if (after != nullptr) FreeLibrary(after);
  // System libraries by bare name still load.
  HMODULE system = LoadLibraryA("msimg32.dll");
  EXPECT_NE(nullptr, system);
  if (system != nullptr) FreeLibrary(system);

  // Both copies are unloaded by now; Windows does not delete a DLL that is still mapped.
  DeleteFileA("dlgprobe1.dll");
  DeleteFileA("dlgprobe2.dll");
}

}  // namespace
