// A disk that fills at three points of an installation over a prior one on drive E:
// (a tmpfs the pre-step maps): while the uninstaller is written, in the middle of the
// data files, and at the last file, the program. Before each installation a filler file
// outside the installation folder leaves free only the bytes the files before that point
// take, and half of the file at the point. Each ends with "Write error, check disk
// space" captioned with that file; Exit restores the prior installation exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "driver_matrix.h"
#include "install/image_layout.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace setup_dialog;

namespace {

constexpr const char NOTE[] = "C:\\disk-full.txt";  // written by the pre-step
constexpr const char FOLDER[] = "E:\\Atlas";
constexpr const char FILLER[] = "E:\\filler.bin";
constexpr const char WRITE_ERROR_TEXT[] = "Write error, check disk space";
constexpr uint64_t PAGE = 4096;  // the tmpfs allocates whole pages

uint64_t Pages(uint64_t bytes) { return (bytes + PAGE - 1) / PAGE * PAGE; }

// The size of each file row's output, in table order: the uninstaller image's from the
// setup's own layout, the others from the build's publication files.
bool RowSizes(std::vector<uint64_t>* sizes) {
  std::string setup;
  if (!ReadWholeFile(SetupPath(), &setup)) return false;
  ImageLayout layout = {};
  ImageView view = FileImageView(reinterpret_cast<const uint8_t*>(setup.data()), setup.size());
  if (!CaptureImageLayout(view, &layout)) return false;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE) continue;
    if (row == InstallItemTable) {
      sizes->push_back(ImageLength(layout));
      continue;
    }
    std::string bytes;
    if (!ReadWholeFile(PublicationSourceFolder() + "\\" + row->name, &bytes)) return false;
    sizes->push_back(bytes.size());
  }
  return true;
}

uint64_t FreeBytes() {
  ULARGE_INTEGER available = {}, total = {}, free = {};
  GetDiskFreeSpaceExA("E:\\", &available, &total, &free);
  return available.QuadPart;
}

// Leaves free what the file rows before `row` take and half of row `row` (indexes of
// the file rows).
bool FillDiskUpTo(const std::vector<uint64_t>& sizes, size_t row) {
  uint64_t needed = 0;
  for (size_t i = 0; i < row; ++i) needed += Pages(sizes[i]);
  needed += sizes[row] / 2 / PAGE * PAGE;
  uint64_t free = FreeBytes();
  if (free < needed) return false;
  return WriteWholeFile(FILLER, std::string(size_t(free - needed), 'f'));
}

}  // namespace

TEST(FaultDiskFull, DiskFullAtThreePointsThenExitRestores) {
  std::string note;
  ASSERT_TRUE(ReadWholeFile(NOTE, &note)) << "the pre-step left no " << NOTE;
  if (note.compare(0, 5, "skip:") == 0) GTEST_SKIP() << "no small disk: " << note;
  std::vector<uint64_t> sizes;
  ASSERT_TRUE(RowSizes(&sizes));
  std::vector<const char*> names;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_FILE) names.push_back(row->name);
  }
  const size_t points[] = {0, 3, names.size() - 1};  // the uninstaller, the third data file, the program
  int tried = 0, exact = 0;
  for (size_t point : points) {
    SCOPED_TRACE(names[point]);
    DeleteFileA(FILLER);
    MakePriorInstallation(FOLDER);
    if (HasFatalFailure()) return;
    const MachineState prior = CaptureMachine(FOLDER);
    ASSERT_TRUE(FillDiskUpTo(sizes, point)) << FreeBytes() << " bytes free";

    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(FOLDER, ControlText(dialog, FOLDER_FIELD)) << "the prior installation is not the one shown";
    ASSERT_TRUE(InstallAndAccept(setup));
    EXPECT_EQ(WRITE_ERROR_TEXT, AnswerMessage(setup, std::string(FOLDER) + "\\" + names[point]));
    EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit"));
    ASSERT_TRUE(ExitSetup(setup));
    ++tried;
    std::string differences = CompareMachines(prior, CaptureMachine(FOLDER), true);
    std::string marks = JournalLeftovers(FOLDER);
    EXPECT_EQ("", differences);
    EXPECT_EQ("", marks);
    if (differences.empty() && marks.empty()) ++exact;
    std::printf("disk full at %s: %s\n", names[point], differences.empty() && marks.empty() ? "exact" : "DIFFERS");
  }
  DeleteFileA(FILLER);
  std::printf("disk full: %d points tried, %d restored exactly\n", tried, exact);
}
