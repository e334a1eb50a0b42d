// Faults of the setup's own file over a prior installation (tests/e2e/driver_matrix.h):
//   - a damaged byte in each verified item (resources 2000 to 2007, the seven data
//     files stored as they are and the program stored coded): the integrity message
//     captioned with that item's path (for the coded program also the read error,
//     answered with Cancel), then Exit restores the prior state exactly;
//   - a setup cut short while it runs (the pre-step's watcher, as in
//     test_install_damaged): the read error, Cancel, Exit restores the prior state.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver_matrix.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace setup_dialog;

namespace {

constexpr const char DAMAGED_FOLDER[] = "C:\\damaged";
constexpr const char DAMAGED_SETUP[] = "C:\\damaged\\QuillmarkAtlasSetup.exe";
constexpr const char TRUNCATED_SETUP[] = "C:\\damaged\\TruncatedSetup.exe";
constexpr const char ORIGINAL_SETUP[] = "C:\\damaged\\Original.exe";
constexpr const char INTEGRITY_TEXT[] = "Integrity test failed, obtain a new copy of the publication";
constexpr const char READ_ERROR_TEXT[] = "Read error, obtain a new copy of the publication";

// Has the pre-step's watcher cut the running copy to `request` bytes, or make it whole
// again ("restore").
bool AlterRunningCopy(const std::string& request) {
  const std::string done = std::string(DAMAGED_FOLDER) + "\\truncate.done";
  DeleteFileA(done.c_str());
  if (!WriteWholeFile(std::string(DAMAGED_FOLDER) + "\\truncate.request", request)) return false;
  return WaitUntil([&] { return FileExists(done); });
}

}  // namespace

TEST(FaultDamaged, ADamagedByteInEachVerifiedItemIsReportedAndExitRestores) {
  ASSERT_TRUE(CreateFolderChain(DAMAGED_FOLDER));
  std::string original;
  ASSERT_TRUE(ReadWholeFile(SetupPath(), &original));
  int tried = 0, exact = 0;
  WORD id = 2000;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE || row->expectedCrc == 0) continue;
    SCOPED_TRACE(row->name);
    ASSERT_TRUE(WriteWholeFile(DAMAGED_SETUP, original));
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(LocatePayloadData(DAMAGED_SETUP, id, &offset, &size)) << "resource " << id;
    std::string bytes = original;
    bytes[offset + size / 2] = char(~bytes[offset + size / 2]);
    ASSERT_TRUE(WriteWholeFile(DAMAGED_SETUP, bytes));
    ++id;

    MakePriorInstallation();
    if (HasFatalFailure()) return;
    const MachineState prior = CaptureMachine();
    SetupSession setup;
    HWND dialog = StartCopy(setup, DAMAGED_SETUP, SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(InstallAndAccept(setup, dialog));
    // A stored item fails its read-back check. The coded program decodes into other
    // bytes and, with them, takes its input at another pace: it may also run past its
    // data, which the read error reports (its Retry would meet the same end).
    HWND box = WaitForAnyMessageBox(setup.Pid(), INSTALL_WAIT_MS);
    ASSERT_NE(nullptr, box) << "no message; button 2 reads " << ControlText(dialog, EXIT);
    const std::string text = MessageBoxText(box), caption = WindowText(box);
    const bool coded = row == InstallItemTable + PUBLICATION_ITEM;
    if (coded && text == READ_ERROR_TEXT) {
      EXPECT_EQ(DAMAGED_SETUP, caption);
      PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
    } else {
      EXPECT_EQ(INTEGRITY_TEXT, text);
      EXPECT_EQ(std::string(PRIOR_FOLDER) + "\\" + row->name, caption);
      PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
    std::printf("damaged %s: \"%s\" captioned %s\n", row->name, text.c_str(), caption.c_str());
    EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit"));
    ASSERT_TRUE(ExitSetup(setup, dialog));
    ++tried;
    std::string differences = CompareMachines(prior, CaptureMachine(), true);
    std::string marks = JournalLeftovers();
    EXPECT_EQ("", differences);
    EXPECT_EQ("", marks);
    if (differences.empty() && marks.empty()) ++exact;
  }
  std::printf("damaged items: %d tried, %d restored exactly\n", tried, exact);
  EXPECT_EQ(8, tried);
}

TEST(FaultDamaged, ASetupCutShortThenCancelAndExitRestores) {
  ASSERT_TRUE(CreateFolderChain(DAMAGED_FOLDER));
  ASSERT_TRUE(CopyFileA(SetupPath().c_str(), TRUNCATED_SETUP, FALSE));
  ASSERT_TRUE(CopyFileA(SetupPath().c_str(), ORIGINAL_SETUP, FALSE));
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(LocatePayloadData(TRUNCATED_SETUP, 2003, &offset, &size));
  MakePriorInstallation();
  if (HasFatalFailure()) return;
  const MachineState prior = CaptureMachine();

  SetupSession setup;
  HWND dialog = StartCopy(setup, TRUNCATED_SETUP, SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(AlterRunningCopy(std::to_string(offset + size / 2))) << "the watcher did not cut the copy";
  ASSERT_TRUE(InstallAndAccept(setup, dialog));
  EXPECT_EQ(READ_ERROR_TEXT, AnswerMessage(setup, TRUNCATED_SETUP, IDCANCEL));
  EXPECT_TRUE(WaitForControlText(dialog, EXIT, "E&xit"));
  ASSERT_TRUE(ExitSetup(setup, dialog));
  EXPECT_EQ("", CompareMachines(prior, CaptureMachine(), true));
  EXPECT_EQ("", JournalLeftovers());
  AlterRunningCopy("restore");
}
