// Setups whose payload is damaged, made as copies of the built setup:
//   - one byte in the data of resource 2000 (the first data file, stored as it is) is
//     flipped: the file is written in full, its read-back CRC differs, the installation
//     ends with the integrity message captioned with that file's path; the same for a
//     byte near the end of resource 2007 (the program, stored coded) whose damage
//     changes the decoded bytes but not their number;
//   - the copy loses its end, from the middle of resource 2001's data on, after it
//     has started: the read error message offers Retry and Cancel; Retry starts the
//     file over and meets the same end, and once the copy is whole again Retry
//     completes the installation with every file as it should be.
// Leaving the dialog after the integrity message restores the prior state.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver.h"
#include "driver_install.h"
#include "driver_matrix.h"
#include "install/crc32.h"
#include "install/image_layout.h"
#include "install/item_table.h"
#include "install/payload.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;
using fault_matrix::LocatePayloadData;

namespace {

constexpr const char DAMAGED_FOLDER[] = "C:\\damaged";
constexpr const char DAMAGED_SETUP[] = "C:\\damaged\\QuillmarkAtlasSetup.exe";
constexpr const char INTEGRITY_TEXT[] = "Integrity test failed, obtain a new copy of the publication";
constexpr WORD FIRST_DATA_RESOURCE = 2000;
constexpr const char FIRST_DATA_FILE[] = "Qa[Atlas-2013]1.dat";
constexpr WORD PROGRAM_RESOURCE = 2007;
constexpr const char TRUNCATED_SETUP[] = "C:\\damaged\\TruncatedSetup.exe";
constexpr const char ORIGINAL_SETUP[] = "C:\\damaged\\Original.exe";
constexpr WORD SECOND_DATA_RESOURCE = 2001;
constexpr const char SECOND_DATA_FILE[] = "Qa[Atlas-2013]2.dat";
constexpr const char READ_ERROR_TEXT[] = "Read error, obtain a new copy of the publication";

// Decodes the coded item at offset of the open file with the setup's own item reader.
// True when all its bytes came out (no read error); *crc is their CRC-32.
bool DecodeCodedItem(HANDLE file, uint32_t offset, uint32_t size, uint32_t* crc) {
  // One reader for every item, as the install sequence keeps one: its trees are reused.
  static PayloadReader reader;
  if (!OpenPayloadItem(&reader, StreamHandle(file), PAYLOAD_METHOD_CODED, offset, size)) return false;
  static uint8_t chunk[CHUNK_SIZE];
  uint32_t register_ = CRC32_INITIAL;
  bool readError = false;
  while (reader.remaining > 0) {
    uint32_t n = ReadPayloadChunk(&reader, chunk, CHUNK_SIZE, &readError);
    if (readError) return false;
    register_ = Crc32Update(CRC32_POLYNOMIAL, register_, chunk, n);
  }
  *crc = ~register_;
  return true;
}

// The offset of a stored byte near the end of the coded item [offset, offset + size) of
// the file at path whose inversion changes the decoded bytes but keeps their number:
// the decoder does not run past the data, so no read error hides the integrity check.
// Tried from the item's last byte backwards; 0 when none of its last 256 bytes does.
uint32_t FindLengthKeepingDamage(const char* path, uint32_t offset, uint32_t size, uint32_t expectedCrc) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  auto invert = [&](uint32_t at) {
    uint8_t byte = 0;
    DWORD done = 0;
    SetFilePointer(file, LONG(at), nullptr, FILE_BEGIN);
    ReadFile(file, &byte, 1, &done, nullptr);
    byte = uint8_t(~byte);
    SetFilePointer(file, LONG(at), nullptr, FILE_BEGIN);
    return WriteFile(file, &byte, 1, &done, nullptr) && done == 1;
  };
  uint32_t found = 0;
  for (uint32_t back = 1; back <= 256 && back < size && found == 0; ++back) {
    const uint32_t at = offset + size - back;
    if (!invert(at)) break;
    uint32_t crc = 0;
    if (DecodeCodedItem(file, offset, size, &crc) && crc != expectedCrc) found = at;
    invert(at);
  }
  CloseHandle(file);
  return found;
}

// Copies the built setup to DAMAGED_SETUP with one byte of resource id's data inverted:
// the one in the middle, or for the coded program one near the end that keeps the
// decoded length.
void MakeDamagedSetup(WORD id) {
  ASSERT_TRUE(CreateFolderChain(DAMAGED_FOLDER));
  ASSERT_TRUE(CopyFileA(SetupPath().c_str(), DAMAGED_SETUP, FALSE)) << "cannot copy " << SetupPath();
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(LocatePayloadData(DAMAGED_SETUP, id, &offset, &size)) << "resource " << id << " not found in "
                                                                      << DAMAGED_SETUP;
  ASSERT_GT(size, 2u);
  uint32_t at = offset + size / 2;
  if (id == PROGRAM_RESOURCE) {
    at = FindLengthKeepingDamage(DAMAGED_SETUP, offset, size, InstallItemTable[PUBLICATION_ITEM].expectedCrc);
    ASSERT_NE(0u, at) << "no byte near the program's end whose damage keeps the decoded length";
    std::printf("damaged the program's stored byte %u of %u\n", unsigned(at - offset + 1), unsigned(size));
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(DAMAGED_SETUP, &bytes));
  bytes[at] = char(~bytes[at]);
  ASSERT_TRUE(WriteWholeFile(DAMAGED_SETUP, bytes));
}

// Copies the built setup to TRUNCATED_SETUP and ORIGINAL_SETUP; the length to cut the
// first to lies in the middle of resource 2001's data.
void MakeTruncatedSetup(uint32_t* cutLength) {
  ASSERT_TRUE(CreateFolderChain(DAMAGED_FOLDER));
  ASSERT_TRUE(CopyFileA(SetupPath().c_str(), TRUNCATED_SETUP, FALSE)) << "cannot copy " << SetupPath();
  ASSERT_TRUE(CopyFileA(SetupPath().c_str(), ORIGINAL_SETUP, FALSE)) << "cannot copy " << SetupPath();
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(LocatePayloadData(TRUNCATED_SETUP, SECOND_DATA_RESOURCE, &offset, &size))
      << "resource 2001 not found in " << TRUNCATED_SETUP;
  *cutLength = offset + size / 2;
}

// Has the pre-step's watcher cut the running copy to `request` bytes, or restore it
// whole ("restore"): the setup holds the file against writers of this side.
bool AlterRunningCopy(const std::string& request) {
  const std::string done = std::string(DAMAGED_FOLDER) + "\\truncate.done";
  DeleteFileA(done.c_str());
  if (!WriteWholeFile(std::string(DAMAGED_FOLDER) + "\\truncate.request", request)) return false;
  return WaitUntil([&] { return FileExists(done); });
}

// Leaving the dialog restored a machine without an installation.
void ExpectNothingLeft(const std::string& top, const ValueSnapshot& settingsBefore) {
  EXPECT_FALSE(FolderExists(top)) << top << " is still there";
  ValueSnapshot settingsAfter = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
  EXPECT_EQ(settingsBefore, settingsAfter) << "settings before:\n" << DescribeValues(settingsBefore) << "after:\n"
                                           << DescribeValues(settingsAfter);
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)) << "an uninstall entry was left";
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, UNINSTALL_KEY)) << "an uninstall entry was left";
}

}  // namespace

TEST(InstallDamaged, IntegrityMessageForTheDamagedFileAndExitRestores) {
  const struct {
    WORD resource;
    int row;  // of the install item table
  } cases[] = {{FIRST_DATA_RESOURCE, 4}, {PROGRAM_RESOURCE, PUBLICATION_ITEM}};
  for (const auto& c : cases) {
    const char* const name = InstallItemTable[c.row].name;
    SCOPED_TRACE(name);
    MakeDamagedSetup(c.resource);
    if (HasFatalFailure()) return;

    SetupSession setup;
    HWND dialog = StartCopy(setup, DAMAGED_SETUP, SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    const std::string folder = ControlText(dialog, FOLDER_FIELD);
    const std::string top = folder.substr(0, folder.size() - std::string(DEFAULT_SUBPATH).size()) + DEFAULT_GROUP;
    ASSERT_FALSE(FolderExists(top)) << top << " exists before the installation";
    ValueSnapshot settingsBefore = SnapshotValues(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);

    ASSERT_TRUE(InstallAndAccept(setup, dialog));
    const std::string damagedPath = folder + "\\" + name;
    HWND box = WaitForMessageBox(setup.Pid(), damagedPath.c_str(), INSTALL_WAIT_MS);
    ASSERT_NE(nullptr, box) << "no message captioned " << damagedPath << "; button 2 reads \""
                            << ControlText(dialog, EXIT) << "\"; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    EXPECT_EQ(INTEGRITY_TEXT, MessageBoxText(box));
    EXPECT_EQ(nullptr, GetDlgItem(box, IDCANCEL)) << "the integrity message offers more than OK";
    // The file was written in full (only its content is wrong); no file after it was.
    std::string written;
    EXPECT_TRUE(ReadWholeFile(damagedPath, &written));
    std::string source;
    ASSERT_TRUE(ReadWholeFile(PublicationSourceFolder() + "\\" + name, &source));
    EXPECT_EQ(source.size(), written.size());
    EXPECT_NE(source, written);
    for (const InstallItem* row = InstallItemTable + c.row + 1; row != InstallItemEnd(); ++row) {
      if (row->kind == ITEM_FILE) {
        EXPECT_FALSE(FileExists(folder + "\\" + row->name)) << "the installation went on";
      }
    }
    ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0));

    // Abandoned: partially installed, nothing running.
    EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit")) << "button 2 reads " << ControlText(dialog, EXIT);
    EXPECT_EQ("Partially Installed", ControlText(dialog, STATUS));
    EXPECT_TRUE(ControlEnabled(dialog, INSTALL));
    EXPECT_FALSE(FileExists(folder + "\\" + INSTALL_MARKER_NAME));
    ASSERT_TRUE(CloseSetup(setup, dialog));

    ExpectNothingLeft(top, settingsBefore);
  }
}

TEST(InstallDamaged, ReadErrorRetryStartsTheFileOverAndCompletesOnceTheCopyIsWhole) {
  uint32_t cutLength = 0;
  MakeTruncatedSetup(&cutLength);
  if (HasFatalFailure()) return;

  SetupSession setup;
  HWND dialog = StartCopy(setup, TRUNCATED_SETUP, SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  const std::string folder = ControlText(dialog, FOLDER_FIELD);
  ASSERT_TRUE(AlterRunningCopy(std::to_string(cutLength))) << "the pre-step's watcher did not cut " << TRUNCATED_SETUP;

  ASSERT_TRUE(InstallAndAccept(setup, dialog));
  const std::string partPath = folder + "\\" + SECOND_DATA_FILE;
  std::string source;
  ASSERT_TRUE(ReadWholeFile(PublicationSourceFolder() + "\\" + SECOND_DATA_FILE, &source));
  // Twice the read error, captioned with the setup's own path: the first time, and
  // again after Retry has started the file over on the still short copy. Then the copy
  // is made whole and Retry goes on.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first read error" : "after Retry");
    HWND box = WaitForMessageBox(setup.Pid(), TRUNCATED_SETUP, INSTALL_WAIT_MS);
    ASSERT_NE(nullptr, box) << "no message captioned " << TRUNCATED_SETUP << "; message boxes:\n"
                            << DescribeMessageBoxes(setup.Pid());
    EXPECT_EQ(READ_ERROR_TEXT, MessageBoxText(box));
    ASSERT_NE(nullptr, GetDlgItem(box, IDRETRY));
    ASSERT_NE(nullptr, GetDlgItem(box, IDCANCEL));
    // The file holds a beginning of the right bytes, no more than the copy carries.
    std::string written;
    EXPECT_TRUE(ReadWholeFile(partPath, &written));
    EXPECT_LT(written.size(), source.size());
    EXPECT_EQ(source.substr(0, written.size()), written) << "the bytes written before the error are wrong";
    EXPECT_TRUE(FileExists(folder + "\\" + FIRST_DATA_FILE));
    if (round == 1) {
      ASSERT_TRUE(AlterRunningCopy("restore")) << "the watcher did not restore " << TRUNCATED_SETUP;
    }
    ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDRETRY), BM_CLICK, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the message stayed";
  }

  // Whole again: the installation completes, and every file is the publication's own
  // (the file that met the error included; the read-back check passed for each).
  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "&Open", INSTALL_WAIT_MS))
      << "button 2 reads " << ControlText(dialog, EXIT) << "; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  EXPECT_EQ("", DescribeMessageBoxes(setup.Pid()));
  for (const char* name : {FIRST_DATA_FILE, SECOND_DATA_FILE, "Qa[Atlas-2013].exe"}) {
    std::string installed, original;
    EXPECT_TRUE(ReadWholeFile(folder + "\\" + name, &installed)) << name;
    ASSERT_TRUE(ReadWholeFile(PublicationSourceFolder() + "\\" + name, &original)) << name;
    EXPECT_TRUE(installed == original) << name << " differs from its source";
  }
  ASSERT_TRUE(CloseSetup(setup, dialog));
}
