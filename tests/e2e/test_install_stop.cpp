// Stop during an installation, then Exit: leaving the dialog restores the prior state.
//   - into a folder that did not exist: the folder chain and every value go again;
//   - over an earlier installation, stopped during the copy: the earlier files (with the
//     publication's initialisation file), shortcuts (with the earlier edition's one) and
//     registry values are back byte for byte;
//   - over the same, stopped while the shortcuts are made: then every file, the marker,
//     both shortcut kinds and the uninstall entry had been replaced, and all come back.
//   - into a new folder, stopped while the shortcuts are made: the uninstall entry written
//     after the stop goes with its key, also when Exit follows Stop at once.
// The tests run in this order in one prefix; the last two share the earlier installation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr const char EARLIER_PARENT[] = "C:\\Earlier";
constexpr const char EARLIER_FOLDER[] = "C:\\Earlier\\Atlas";
constexpr const char INI_FILE[] = "Qa[Atlas-2013]V.ini";
constexpr const char OBSOLETE_SHORTCUT[] = "Quillmark Atlas (2013) Preview.lnk";
constexpr const char PUBLICATION_SHORTCUT[] = "Quillmark Atlas (2013).lnk";
constexpr const char UNINSTALL_SHORTCUT[] = "Quillmark Atlas (2013) Uninstall.lnk";

std::string GroupFolder() { return CommonProgramsFolder() + "\\" + DEFAULT_GROUP; }

// Everything a restore must bring back, as it stood before the setup started.
struct PriorState {
  FolderSnapshot folder;
  FolderSnapshot group;
  ValueSnapshot settings[2];   // HKLM, HKCU
  ValueSnapshot uninstall[2];  // HKLM, HKCU
};

const HKEY ROOTS[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
const char* const ROOT_NAMES[2] = {"HKLM", "HKCU"};

PriorState CapturePriorState(const std::string& folder) {
  PriorState state;
  state.folder = SnapshotFolder(folder);
  state.group = SnapshotFolder(GroupFolder());
  for (int i = 0; i < 2; ++i) {
    state.settings[i] = SnapshotValues(ROOTS[i], INSTALLED_SUBKEY);
    state.uninstall[i] = SnapshotValues(ROOTS[i], UNINSTALL_KEY);
  }
  return state;
}

void ExpectPriorStateBack(const PriorState& before, const std::string& folder) {
  PriorState after = CapturePriorState(folder);
  EXPECT_EQ("", CompareSnapshots(before.folder, after.folder)) << "in " << folder << ", which holds:\n"
                                                               << ListFolder(folder);
  EXPECT_EQ("", CompareSnapshots(before.group, after.group)) << "in the group " << GroupFolder() << ", which holds:\n"
                                                             << ListFolder(GroupFolder());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(before.settings[i], after.settings[i])
        << "settings under " << ROOT_NAMES[i] << ": before\n" << DescribeValues(before.settings[i]) << "after\n"
        << DescribeValues(after.settings[i]);
    EXPECT_EQ(before.uninstall[i], after.uninstall[i])
        << "uninstall entry under " << ROOT_NAMES[i] << ": before\n" << DescribeValues(before.uninstall[i])
        << "after\n" << DescribeValues(after.uninstall[i]);
  }
}

// An installation of an earlier edition in EARLIER_FOLDER: files of other content
// than this edition's, the initialisation file the publication wrote, an unrelated
// file of the user's, the marker; in the group the earlier edition's shortcut and the
// publication's; the settings and an uninstall entry of the earlier version (without
// "NoRepair", and with a value of its own).
void MakeEarlierInstallation() {
  ASSERT_TRUE(CreateFolderChain(EARLIER_FOLDER));
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE) continue;
    std::string bytes = std::string("earlier edition of ") + row->name + "\r\n";
    ASSERT_TRUE(WriteWholeFile(std::string(EARLIER_FOLDER) + "\\" + row->name, bytes)) << row->name;
  }
  ASSERT_TRUE(WriteWholeFile(std::string(EARLIER_FOLDER) + "\\" + INI_FILE, "[View]\r\nZoom=3\r\n"));
  ASSERT_TRUE(WriteWholeFile(std::string(EARLIER_FOLDER) + "\\my notes.txt", "the user's own file\r\n"));
  ASSERT_TRUE(WriteWholeFile(std::string(EARLIER_FOLDER) + "\\" + INSTALL_MARKER_NAME, INSTALL_MARKER_CONTENT));

  ASSERT_TRUE(CreateFolderChain(GroupFolder()));
  std::string program = std::string(EARLIER_FOLDER) + "\\Qa[Atlas-2013].exe";
  ASSERT_TRUE(MakeShortcut(GroupFolder() + "\\" + OBSOLETE_SHORTCUT, program));
  ASSERT_TRUE(MakeShortcut(GroupFolder() + "\\" + PUBLICATION_SHORTCUT, program));

  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Group", DEFAULT_GROUP));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Folder", EARLIER_FOLDER));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "AllUsers", 1));
  std::string uninstaller = std::string("\"") + EARLIER_FOLDER + "\\Qa[Atlas-2013]set.exe\"";
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayName", "Quillmark Atlas, 6th Edition, 2013"));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "UninstallString", uninstaller));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "InstallLocation", EARLIER_FOLDER));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "Publisher", "Quorral Systems"));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "NoModify", 1));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "VersionMajor", 2));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "VersionMinor", 100));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayVersion", "2.100"));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "EstimatedSize", 4800));
}

// Starts the setup over the earlier installation, reinstalls and stops when the hint
// starts with one of `stopHints`; then checks the partial state (and runs
// `checkPartial`) and leaves the dialog.
void ReinstallAndStop(const std::vector<std::string>& stopHints, const std::function<void()>& checkPartial) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << "the earlier installation is not recognised";
  ASSERT_EQ(EARLIER_FOLDER, ControlText(dialog, FOLDER_FIELD));
  ASSERT_EQ("Re&install", ControlText(dialog, INSTALL));
  ASSERT_TRUE(InstallAndAccept(setup));
  std::string seen = StopWhenHintStartsWithAny(setup, stopHints);
  ASSERT_NE("", seen);
  ASSERT_TRUE(WaitForStopped(setup)) << "Stop clicked at hint \"" << seen << "\"";
  EXPECT_EQ("Partially Installed", ControlText(dialog, STATUS)) << "Stop clicked at hint \"" << seen << "\"";
  EXPECT_TRUE(ControlEnabled(dialog, INSTALL));
  EXPECT_TRUE(ControlEnabled(dialog, UNINSTALL));
  // Part of the work is done: something of this edition is on the disk.
  std::string uninstaller;
  ReadWholeFile(std::string(EARLIER_FOLDER) + "\\Qa[Atlas-2013]set.exe", &uninstaller);
  EXPECT_EQ(0u, uninstaller.find("MZ")) << "the uninstaller was not replaced before the stop at \"" << seen << "\"";
  checkPartial();
  ASSERT_TRUE(CloseSetup(setup));
}

// A setup started on a machine without an installation, with what it will install
// into and what a restore must bring back.
struct FirstStart {
  HWND dialog = nullptr;
  std::string folder;  // the default folder
  std::string top;     // the first level below the folder that exists: it goes with the chain
  PriorState before;
};

void StartFirstInstallation(SetupSession& setup, FirstStart* start) {
  start->dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, start->dialog);
  ASSERT_TRUE(WaitForControlText(start->dialog, OPTIONS, "O&ptions >>"));
  start->folder = ControlText(start->dialog, FOLDER_FIELD);
  start->top = start->folder.substr(0, start->folder.size() - std::string(DEFAULT_SUBPATH).size()) + DEFAULT_GROUP;
  ASSERT_FALSE(FolderExists(start->top)) << start->top << " exists before the installation";
  start->before = CapturePriorState(start->folder);
  ASSERT_TRUE(start->before.uninstall[0].empty() && start->before.uninstall[1].empty())
      << "an uninstall entry exists already";
  ASSERT_TRUE(InstallAndAccept(setup));
}

// After the setup has ended: nothing of the installation is left.
void ExpectNothingLeft(const FirstStart& start) {
  EXPECT_FALSE(FolderExists(start.top)) << start.top << " is still there after the restore; the folder holds:\n"
                                        << ListFolder(start.folder);
  EXPECT_FALSE(FolderExists(GroupFolder())) << "a group folder was left:\n" << ListFolder(GroupFolder());
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY)) << "the uninstall entry's key stayed";
  ExpectPriorStateBack(start.before, start.folder);
}

const std::string FIRST_SHORTCUT_HINT = std::string("Creating shortcut for  ") + "Quillmark Atlas (2013) Uninstall";

}  // namespace

TEST(InstallStop, StopRightAfterAcceptRemovesTheNewFolderChain) {
  SetupSession setup;
  FirstStart start;
  StartFirstInstallation(setup, &start);
  if (HasFatalFailure()) return;
  std::string seen = StopWhenHintStarts(setup, "");
  ASSERT_NE("", seen);
  ASSERT_TRUE(WaitForStopped(setup));
  EXPECT_EQ("Partially Installed", ControlText(start.dialog, STATUS)) << "Stop clicked at hint \"" << seen << "\"";
  EXPECT_FALSE(FileExists(start.folder + "\\" + INSTALL_MARKER_NAME)) << "the installation completed before the stop";
  EXPECT_TRUE(FolderExists(start.folder)) << "no folder while the installation is partial";
  ASSERT_TRUE(CloseSetup(setup));
  ExpectNothingLeft(start);
}

// On a machine without an installation, a stop while the shortcuts are made still lets
// the uninstall entry be written; leaving the dialog takes it away with its key, and
// with the folder chain and the group's shortcuts.
TEST(InstallStop, StopDuringTheShortcutsOfAFirstInstallationLeavesNoEntry) {
  SetupSession setup;
  FirstStart start;
  StartFirstInstallation(setup, &start);
  if (HasFatalFailure()) return;
  std::string seen = StopWhenHintStarts(setup, FIRST_SHORTCUT_HINT);
  ASSERT_NE("", seen);
  ASSERT_TRUE(WaitForStopped(setup)) << "Stop clicked at hint \"" << seen << "\"";
  // The step in which Stop was clicked answers messages once per shortcut; the entry
  // follows the last of them.
  std::string version;
  EXPECT_TRUE(WaitUntil([&] { return ReadRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayVersion", &version); }))
      << "the entry was not written after the stop";
  ASSERT_TRUE(CloseSetup(setup));
  ExpectNothingLeft(start);
}

// Stop and, at once, Exit while the shortcuts are made: the close waits until the
// stopped step has written its entry, then the restore takes everything away.
TEST(InstallStop, ExitRightAfterStopDuringTheShortcutsLeavesNoEntry) {
  SetupSession setup;
  FirstStart start;
  StartFirstInstallation(setup, &start);
  if (HasFatalFailure()) return;
  ASSERT_NE("", StopWhenHintStarts(setup, FIRST_SHORTCUT_HINT));
  ASSERT_TRUE(Click(start.dialog, EXIT));  // queued behind Stop: the same pump takes both
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), INSTALL_WAIT_MS, &code)) << "the setup did not end";
  EXPECT_EQ(0u, code);
  ExpectNothingLeft(start);
}

TEST(InstallStop, StopDuringTheCopyRestoresTheEarlierInstallation) {
  MakeEarlierInstallation();
  if (HasFatalFailure()) return;
  PriorState before = CapturePriorState(EARLIER_FOLDER);
  // Stop once the uninstaller and the first data file are replaced and the
  // initialisation file has been moved aside: at any step of the copy from the second
  // data file on, so that a driver that is not let run during some of those steps (a
  // loaded machine) still stops the copy.
  ReinstallAndStop(CopyHintsFrom("2.dat"), [] {
    EXPECT_FALSE(FileExists(std::string(EARLIER_FOLDER) + "\\" + INI_FILE)) << "the ini file was not moved aside";
  });
  if (HasFatalFailure()) return;
  ExpectPriorStateBack(before, EARLIER_FOLDER);
  EXPECT_TRUE(MarkedNames(EARLIER_PARENT).empty()) << ListFolder(EARLIER_FOLDER);
}

// Stop while the first shortcut is made: the pass, the uninstall entry and the scope
// are still written, but the installation is not committed.
TEST(InstallStop, StopDuringTheShortcutsRestoresTheEarlierInstallation) {
  MakeEarlierInstallation();
  if (HasFatalFailure()) return;
  PriorState before = CapturePriorState(EARLIER_FOLDER);
  ReinstallAndStop({std::string("Creating shortcut for  ") + "Quillmark Atlas (2013) Uninstall"}, [] {
    // The pass went on after the stop, and the entry and the scope were written. The
    // step answers messages once per shortcut, so the stop may be seen before the
    // first shortcut is made; the entry follows the whole pass.
    std::string version;
    WaitUntil([&] {
      return ReadRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayVersion", &version) && version == "2.202";
    });
    EXPECT_EQ("2.202", version);
    EXPECT_TRUE(FileExists(GroupFolder() + "\\" + UNINSTALL_SHORTCUT)) << ListFolder(GroupFolder());
    EXPECT_FALSE(FileExists(GroupFolder() + "\\" + OBSOLETE_SHORTCUT)) << ListFolder(GroupFolder());
  });
  if (HasFatalFailure()) return;
  ExpectPriorStateBack(before, EARLIER_FOLDER);
  EXPECT_FALSE(FileExists(GroupFolder() + "\\" + UNINSTALL_SHORTCUT)) << "the new shortcut stayed";
  EXPECT_TRUE(MarkedNames(EARLIER_PARENT).empty()) << ListFolder(EARLIER_FOLDER);
  EXPECT_TRUE(MarkedNames(GroupFolder()).empty()) << ListFolder(GroupFolder());
}
