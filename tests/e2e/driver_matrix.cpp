// Helpers of the fault matrix (see driver_matrix.h).
#include "driver_matrix.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>

#include "install/image_layout.h"
#include "install/item_table.h"
#include "driver_hold.h"
#include "setup_dialog.h"

using namespace install_driver;
using namespace setup_dialog;
using hold_driver::SetupHold;

namespace fault_matrix {

namespace {

// Index 0 is the machine-wide side and index 1 the current user's. ROOT_NAMES, GROUP_NAMES and the
// two-element arrays of MachineState are read with the same index, so the order must stay the same
// in each of them.
const HKEY ROOTS[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
const char* const ROOT_NAMES[2] = {"HKLM", "HKCU"};
const char* const GROUP_NAMES[2] = {"common group", "user group"};
constexpr char RESTORING_HINT[] = "The prior configuration is being restored";
constexpr DWORD RESTORING_HINT_MS = 1000;  // the setup shows the hint this long before the pass

std::string UserProgramsFolder() {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, path);
  return path;
}

// One line per file of the folder. The snapshot is a std::map, so the lines come in name order and
// two groups with the same links give equal texts, whatever order the links were made in.
std::string ShortcutView(const std::string& folder) {
  std::string out;
  for (const auto& file : SnapshotFolder(folder)) {
    ShortcutInfo info;
    if (!ReadShortcut(folder + "\\" + file.first, &info)) {
      // A file that cannot be read as a link still gets its line, so its presence shows up when
      // two views are compared.
      out += file.first + " -> (unreadable)\n";
      continue;
    }
    out += file.first + " -> " + info.target + ", icon " + info.iconPath + "," + std::to_string(info.iconIndex) + "\n";
  }
  return out;
}

}  // namespace

std::string CommonGroupFolder() { return CommonProgramsFolder() + "\\" + DEFAULT_GROUP; }
std::string UserGroupFolder() { return UserProgramsFolder() + "\\" + DEFAULT_GROUP; }

// Rebuilds the fixture from nothing, so that no round sees what an earlier one left. The ASSERT
// macros return only from this function; a caller has to test HasFatalFailure() before it relies
// on the fixture.
void MakePriorInstallation(const std::string& folder) {
  RemoveTree(PRIOR_PARENT);
  RemoveTree(folder);
  RemoveTree(CommonGroupFolder());
  RemoveTree(UserGroupFolder());
  for (HKEY root : ROOTS) {
    // The results are ignored because a missing key is an ordinary case here: the fixture itself
    // writes nothing under HKEY_CURRENT_USER.
    RegDeleteKeyA(root, UNINSTALL_KEY);
    RegDeleteKeyA(root, INSTALLED_SUBKEY);
  }
  ASSERT_TRUE(CreateFolderChain(folder));
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE) continue;
    // The text contains the file's own name, so the bytes differ from file to file, and a restore
    // that mixed up two files would fail the byte comparison.
    std::string bytes = std::string("prior edition of ") + row->name + "\r\n";
    ASSERT_TRUE(WriteWholeFile(folder + "\\" + row->name, bytes)) << row->name;
  }
  ASSERT_TRUE(WriteWholeFile(folder + "\\Qa[Atlas-2013]V.ini", "[View]\r\nZoom=4\r\n"));
  // Stands for a file that the user put in the folder. SnapshotFolder takes the whole folder, so
  // losing or changing this file counts as a difference too.
  ASSERT_TRUE(WriteWholeFile(folder + "\\my notes.txt", "the user's own file\r\n"));
  ASSERT_TRUE(WriteWholeFile(folder + "\\" + INSTALL_MARKER_NAME, INSTALL_MARKER_CONTENT));

  // Only the common group is made. The user's group stays removed, so a shortcut that turns up
  // there later differs from the prior state.
  ASSERT_TRUE(CreateFolderChain(CommonGroupFolder()));
  const std::string program = folder + "\\Qa[Atlas-2013].exe";
  ASSERT_TRUE(MakeShortcut(CommonGroupFolder() + "\\Quillmark Atlas (2013) Preview.lnk", program));
  // This link has the very name that the setup's hint "Creating shortcut for  Quillmark Atlas
  // (2013)" announces, while "My notes.lnk" below belongs to the user's file.
  ASSERT_TRUE(MakeShortcut(CommonGroupFolder() + "\\Quillmark Atlas (2013).lnk", program));
  ASSERT_TRUE(MakeShortcut(CommonGroupFolder() + "\\My notes.lnk", folder + "\\my notes.txt"));

  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Group", DEFAULT_GROUP));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "Folder", folder));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY, "AllUsers", 1));
  // The quotes belong to the stored command, as the folder's path may contain spaces.
  const std::string uninstaller = "\"" + folder + "\\Qa[Atlas-2013]set.exe\"";
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayName", "Quillmark Atlas, 6th Edition"));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "UninstallString", uninstaller));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "InstallLocation", folder));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "Publisher", "Quorral Systems (prior)"));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "NoModify", 0));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "VersionMajor", 1));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "VersionMinor", 7));
  ASSERT_TRUE(WriteRegistryString(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "DisplayVersion", "1.007"));
  ASSERT_TRUE(WriteRegistryNumber(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "EstimatedSize", 4800));
}

// Only reads, so it can be called before and after a run. It keeps each group both as bytes and as
// a text of targets and icons; CompareMachines picks one of the two.
MachineState CaptureMachine(const std::string& folder) {
  MachineState state;
  state.folder = SnapshotFolder(folder);
  const std::string groups[2] = {CommonGroupFolder(), UserGroupFolder()};
  for (int i = 0; i < 2; ++i) {
    state.groups[i] = SnapshotFolder(groups[i]);
    state.shortcuts[i] = ShortcutView(groups[i]);
    state.settings[i] = SnapshotValues(ROOTS[i], INSTALLED_SUBKEY);
    state.uninstall[i] = SnapshotValues(ROOTS[i], UNINSTALL_KEY);
    // SnapshotValues gives an empty map both for a missing key and for a key without values. This
    // flag tells the two apart, so an empty key left behind is noticed.
    state.uninstallKey[i] = RegistryKeyExists(ROOTS[i], UNINSTALL_KEY);
  }
  return state;
}

// Returns "" for equal states, else a text that gives the actual contents before the expected
// ones. With `shortcutBytes` false, links are compared by target and icon only: a link file also
// stores details of its target, such as file times, so two installations can write different bytes
// for the same shortcut.
std::string CompareMachines(const MachineState& expected, const MachineState& actual, bool shortcutBytes) {
  std::string out;
  std::string folder = CompareSnapshots(expected.folder, actual.folder);
  if (!folder.empty()) out += "in the installation folder:\n" + folder;
  for (int i = 0; i < 2; ++i) {
    if (shortcutBytes) {
      std::string group = CompareSnapshots(expected.groups[i], actual.groups[i]);
      if (!group.empty()) out += std::string("in the ") + GROUP_NAMES[i] + ":\n" + group;
    } else if (expected.shortcuts[i] != actual.shortcuts[i]) {
      out += std::string("the ") + GROUP_NAMES[i] + " holds\n" + actual.shortcuts[i] + "instead of\n" +
             expected.shortcuts[i];
    }
    if (expected.settings[i] != actual.settings[i])
      out += std::string("settings under ") + ROOT_NAMES[i] + ":\n" + DescribeValues(actual.settings[i]) +
             "instead of\n" + DescribeValues(expected.settings[i]);
    if (expected.uninstall[i] != actual.uninstall[i])
      out += std::string("uninstall entry under ") + ROOT_NAMES[i] + ":\n" + DescribeValues(actual.uninstall[i]) +
             "instead of\n" + DescribeValues(expected.uninstall[i]);
    if (expected.uninstallKey[i] != actual.uninstallKey[i])
      out += std::string("the uninstall key under ") + ROOT_NAMES[i] + (actual.uninstallKey[i] ? " exists\n" : " is gone\n");
  }
  return out;
}

// Searches the installation folder, both groups and both registry keys under both roots.
// MarkedNames also enters sub-folders, which SnapshotFolder does not, so a marked name deeper down
// is reported only here.
std::string JournalLeftovers(const std::string& folder) {
  std::string out;
  const std::string places[3] = {folder, CommonGroupFolder(), UserGroupFolder()};
  for (const std::string& place : places) {
    for (const std::string& name : MarkedNames(place)) out += name + "\n";
  }
  for (int i = 0; i < 2; ++i) {
    for (const char* key : {INSTALLED_SUBKEY, UNINSTALL_KEY}) {
      for (const std::string& name : MarkedValueNames(SnapshotValues(ROOTS[i], key)))
        out += std::string(ROOT_NAMES[i]) + "\\" + key + ": " + name + "\n";
    }
  }
  return out;
}

// Clicks Install and Accept in a setup with the hold attached and holds it at the
// first message its dialog thread takes once button 2 reads "&Stop": right after
// Accept, before the choices are recorded. What the hold saw, "" when it was missed.
std::string HoldRightAfterAccept(SetupSession& setup, SetupHold& hold) {
  // The hold is set up before the first click, so that the change to "&Stop" cannot pass unseen
  // between Accept and the wait below.
  hold.Ask(EXIT, "&Stop", false);
  if (!Click(setup.Dialog(), INSTALL)) {
    ADD_FAILURE() << "no Install button";
    return "";
  }
  HWND agreement = WaitForAgreement(setup.Pid());
  if (!agreement || !Click(agreement, IDOK)) {
    ADD_FAILURE() << "no agreement dialog to accept after Install; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    return "";
  }
  return hold.WaitForHold(INSTALL_WAIT_MS);
}

// True once button 2 of the installation's dialog no longer reads "&Stop": the
// installation is over. Read from the window manager, which asks the setup nothing.
bool InstallationOver(HWND dialog) {
  // When the dialog is already gone, GetDlgItem returns null and the text stays empty. That is not
  // "&Stop" either, so a setup that has ended counts as over and the wait in HoldAgainAt can give
  // up early.
  char text[32] = {};
  GetWindowTextA(GetDlgItem(dialog, EXIT), text, sizeof text);
  return std::string(text) != "&Stop";
}

// Lets a held setup go on to the next point and holds it there; "" when it was missed.
// A hint point is missed once the installation is over.
std::string HoldAgainAt(SetupSession& setup, SetupHold& hold, int control, const std::string& text, bool prefix,
                        hold_point::HoldWhen when = hold_point::HOLD_NEXT_MESSAGE) {
  // The next point is asked for while the setup is still held. In the reverse order it could run
  // past a short hint before the request arrived.
  hold.Ask(control, text, prefix, when);
  hold.Release();
  HWND dialog = setup.Dialog();
  // A wait for the button has no early end: the text awaited there, "&Open", is itself one that
  // InstallationOver takes for the end.
  if (control != HINT) return hold.WaitForHold(INSTALL_WAIT_MS);
  return hold.WaitForHold(INSTALL_WAIT_MS, [dialog] { return InstallationOver(dialog); });
}

// Clicks Stop in a held setup and lets it go: the pump it is held in takes the click.
void StopHeldSetup(SetupSession& setup, SetupHold& hold) {
  // The click comes before the release, so it is already waiting when the setup resumes. Released
  // first, the setup could go on with further steps before it saw the Stop.
  Click(setup.Dialog(), EXIT);
  hold.Release();
}

// Stops the installation at the point's hint, leaves the dialog with Exit and holds the
// setup while it restores: in the wait before the pass (the first message taken once
// the restoring hint shows: the pump before the wait) or in the pass (the first
// message taken most of the wait later: the pump before the pass's first item file;
// by then a focus hint may have replaced the restoring one). What it stopped at, ""
// when a point was missed.
std::string HoldWhileRestoring(SetupSession& setup, SetupHold& hold, const StopPoint& point) {
  std::string seen = HoldAgainAt(setup, hold, HINT, point.hint, point.prefix);
  if (seen.empty()) return "";
  StopHeldSetup(setup, hold);
  // Stop and Exit are the same button. Only once it reads "E&xit" again does the click further
  // down leave the dialog and start the restore, instead of asking for a stop.
  if (!WaitForStopped(setup)) return "";
  // For the pass the hold is delayed by 1000 * 3 / 4 = 750 ms from the 1000 ms for which the hint
  // is shown. Both requests are made before the click on Exit, which sets the restore going.
  if (point.restore == RESTORE_WAIT)
    hold.Ask(HINT, RESTORING_HINT, false);
  else
    hold.Ask(HINT, RESTORING_HINT, false, hold_point::HOLD_AFTER_WAIT, RESTORING_HINT_MS * 3 / 4);
  if (!Click(setup.Dialog(), EXIT)) return "";
  // Only an empty answer matters here. The text seen may be another hint by now, so the result is
  // described by the hint of the Stop instead.
  if (hold.WaitForHold(INSTALL_WAIT_MS).empty()) return "";
  return std::string(point.restore == RESTORE_WAIT ? "restore wait after Stop at " : "restore pass after Stop at ") +
         seen;
}

// Holds the setup at the point; what it saw there, "" when the point was missed.
std::string HoldAt(SetupSession& setup, SetupHold& hold, const StopPoint& point) {
  // Each point is reached from this first hold, so the installation does not run freely between
  // Accept and the request for the point.
  std::string seen = HoldRightAfterAccept(setup, hold);
  if (seen.empty()) return "";
  if (point.restore != RESTORE_NONE) return HoldWhileRestoring(setup, hold, point);
  // Has to come before the test for an empty hint: the row for the completed installation has an
  // empty hint as well and would otherwise be taken for the point right after Accept.
  if (point.afterCompletion) {
    seen = HoldAgainAt(setup, hold, EXIT, "&Open", false, hold_point::HOLD_TEXT_SET);
    return seen.empty() ? "" : "(button 2 reads " + seen + ")";
  }
  if (point.hint[0] == 0) return "(right after Accept: button 2 reads " + seen + ")";
  return HoldAgainAt(setup, hold, HINT, point.hint, point.prefix);
}

// Returns what the setup showed when it was killed, or "" when the point was missed. A missed
// point adds a failure but still ends the process, so that it does not run on into the next round.
std::string HardStopAt(const StopPoint& point) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (!dialog) return "";
  // Declared after `setup`, so it is destroyed first, while the session it was attached to still
  // exists.
  SetupHold hold;
  std::string seen = hold.Attach(setup) ? HoldAt(setup, hold, point) : "";
  if (seen.empty())
    ADD_FAILURE() << "the setup was not held at the point \"" << point.hint << "\""
                  << (point.afterCompletion ? " (completed)" : "") << (point.restore ? " (in its restore)" : "")
                  << "; it " << (IsRunning(setup.Process()) ? "runs" : "has ended") << "; message boxes:\n"
                  << DescribeMessageBoxes(setup.Pid());
  EndProcess(setup.Process());  // TerminateProcess while held: no restore, no commit
  return seen;
}

// An empty `stopHint` stops at the hold right after Accept. True only when the setup stopped, left
// through Exit and returned exit code 0.
bool StopAndExit(const std::string& stopHint) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (!dialog) return false;
  SetupHold hold;
  if (!hold.Attach(setup)) return false;
  std::string seen = HoldRightAfterAccept(setup, hold);
  // The hint is matched as a prefix, so a longer one counts too: "Creating shortcut for  Quillmark
  // Atlas (2013)" is also met by the hint that goes on with " Uninstall".
  if (!seen.empty() && !stopHint.empty()) seen = HoldAgainAt(setup, hold, HINT, stopHint, true);
  if (seen.empty()) {
    ADD_FAILURE() << "the setup was not held at the hint \"" << stopHint << "\" to stop it";
    return false;
  }
  StopHeldSetup(setup, hold);
  if (!WaitForStopped(setup)) return false;
  if (!Click(dialog, EXIT)) return false;  // Exit: the restore, then the dialog ends
  // A start value other than 0, so that a code that was never filled in cannot pass for success.
  DWORD code = 1234;
  if (!WaitForExit(setup.Process(), INSTALL_WAIT_MS, &code)) {
    ADD_FAILURE() << "the setup did not end after Exit; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    return false;
  }
  EXPECT_EQ(0u, code) << "exit code of the setup";
  return code == 0;
}

// Leaves through the Exit button, whereas CloseSetup sends the close request. A null `dialog`
// stands for the one that the session found.
bool ExitSetup(SetupSession& setup, HWND dialog) {
  if (!Click(dialog ? dialog : setup.Dialog(), EXIT)) return false;
  DWORD code = 1234;
  if (!WaitForExit(setup.Process(), INSTALL_WAIT_MS, &code)) {
    ADD_FAILURE() << "the setup did not end after Exit; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    return false;
  }
  EXPECT_EQ(0u, code) << "exit code of the setup";
  return code == 0;
}

// Returns the text of the box, or "(no message)" after adding a failure, so a caller that compares
// texts sees a mismatch rather than an empty string.
std::string AnswerMessage(SetupSession& setup, const std::string& caption, int button) {
  HWND box = WaitForMessageBox(setup.Pid(), caption.c_str(), INSTALL_WAIT_MS);
  if (!box) {
    ADD_FAILURE() << "no message captioned " << caption << "; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    return "(no message)";
  }
  // Read before the click, because the box and its text are gone afterwards.
  std::string text = MessageBoxText(box);
  // Posted, not sent: a sent click would keep the driver waiting until the setup had handled it.
  // The wait that follows keeps a later search from finding this same box again.
  PostMessageA(GetDlgItem(box, button), BM_CLICK, 0, 0);
  WaitUntil([&] { return !IsWindow(box); });
  return text;
}

bool InstallToTheEnd() {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (!dialog) return false;
  if (!InstallAndAccept(setup)) return false;
  if (!WaitForInstalled(setup)) return false;
  return CloseSetup(setup);
}

// The rows follow the installation's course, with "0.dat" after "6.dat". The shortcut rows for
// hard stops are matched whole, since the hint for "(2013)" is also the beginning of the one for
// "(2013) Uninstall". The last row allows a prefix and so takes whichever of the two shows first.
const StopPoint HARD_STOP_POINTS[] = {
    // Right after Accept: the first message taken once button 2 reads "&Stop".
    {"", true, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013]1.dat", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013]1.dat", false, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013]2.dat", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013]2.dat", false, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013]3.dat", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013]3.dat", false, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013]4.dat", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013]4.dat", false, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013]5.dat", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013]5.dat", false, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013]6.dat", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013]6.dat", false, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013]0.dat", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013]0.dat", false, false, RESTORE_NONE},
    {"Copying  Qa[Atlas-2013].exe", false, false, RESTORE_NONE},
    {"Verifying integrity of  Qa[Atlas-2013].exe", false, false, RESTORE_NONE},
    {"Creating shortcut for  Quillmark Atlas (2013) Uninstall", false, false, RESTORE_NONE},
    {"Creating shortcut for  Quillmark Atlas (2013)", false, false, RESTORE_NONE},
    {"", false, true, RESTORE_NONE},  // completed: as button 2 is given "&Open", before the commit
    // Stopped, left, and ended while the prior state is being restored.
    {"Copying  Qa[Atlas-2013]3.dat", true, false, RESTORE_WAIT},
    {"Copying  Qa[Atlas-2013]3.dat", true, false, RESTORE_PASS},
    {"Creating shortcut for  Quillmark Atlas (2013)", true, false, RESTORE_PASS},
};
// Computed from the table, so a new row also raises the number of points that RunMatrix demands at
// its end.
const int HARD_STOP_POINT_COUNT = int(sizeof HARD_STOP_POINTS / sizeof HARD_STOP_POINTS[0]);

void RunMatrix(FollowUp followUp) {
  // The state the follow-up must leave: the prior installation for a stopped one, an
  // uninterrupted installation over it for a completed one.
  MakePriorInstallation();
  // A failed ASSERT inside MakePriorInstallation does not end this function; without the test the
  // matrix would run on a half-built fixture.
  if (::testing::Test::HasFatalFailure()) return;
  MachineState expected = CaptureMachine();
  if (followUp == FOLLOW_UP_COMPLETE) {
    // Made over the prior installation, just as the follow-up will be, so files and values that an
    // installation leaves alone are part of the expected state.
    ASSERT_TRUE(InstallToTheEnd()) << "the reference installation";
    expected = CaptureMachine();
    ASSERT_EQ("", JournalLeftovers()) << "after the reference installation";
  }
  int tried = 0, exact = 0, leftovers = 0;
  for (const StopPoint& point : HARD_STOP_POINTS) {
    MakePriorInstallation();
    if (::testing::Test::HasFatalFailure()) return;
    // Taken anew in each round because the stopped follow-ups compare shortcuts byte by byte, and
    // links made again in this round need not equal those of an earlier one.
    MachineState before = CaptureMachine();
    std::string seen = HardStopAt(point);
    // The point is left out of `tried`, so the check after the loop fails as well and a skipped
    // point cannot go unnoticed.
    if (seen.empty()) continue;
    if (followUp != FOLLOW_UP_COMPLETE) expected = before;
    ++tried;
    bool ended = false;
    switch (followUp) {
      case FOLLOW_UP_STOP_AT_ONCE: ended = StopAndExit(""); break;
      case FOLLOW_UP_STOP_AFTER_SHORTCUTS: ended = StopAndExit("Creating shortcut for  Quillmark Atlas (2013)"); break;
      case FOLLOW_UP_COMPLETE: ended = InstallToTheEnd(); break;
    }
    // A stopped follow-up must bring back the old link files byte for byte. A completed one writes
    // its own links, which are compared with the reference by target and icon.
    std::string differences = CompareMachines(expected, CaptureMachine(), followUp != FOLLOW_UP_COMPLETE);
    std::string marks = JournalLeftovers();
    if (ended && differences.empty()) ++exact;
    if (!marks.empty()) ++leftovers;
    // EXPECT rather than ASSERT, so one failing point does not keep the remaining ones from being
    // tried.
    EXPECT_TRUE(ended) << "hard stop at " << seen;
    EXPECT_EQ("", differences) << "hard stop at " << seen;
    EXPECT_EQ("", marks) << "hard stop at " << seen << ": journal objects left";
    std::printf("matrix: hard stop at %-70s %s%s\n", seen.c_str(), differences.empty() && ended ? "exact" : "DIFFERS",
                marks.empty() ? "" : ", journal objects left");
  }
  std::printf("matrix: %d of %d points tried, %d exact, %d with journal objects left\n", tried,
              HARD_STOP_POINT_COUNT, exact, leftovers);
  EXPECT_EQ(HARD_STOP_POINT_COUNT, tried);
}

// Finds where the data of resource `id`, type 256, lies in the file itself, for work on the bytes
// on disk. False when the file cannot be read, is not a setup image, lacks the resource, or the
// range runs past its end.
bool LocatePayloadData(const std::string& path, WORD id, uint32_t* offset, uint32_t* size) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  ImageLayout layout = {};
  ImageView view = FileImageView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!CaptureImageLayout(view, &layout) || layout.runMode != IMAGE_RUN_SETUP) return false;
  // Mapped as data only: none of the program's code runs, and its resources can still be searched.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(256));
  bool found = resource != nullptr;
  if (found) {
    // The handle from FindResourceA is used as a pointer to the resource's data entry. That entry
    // holds an address relative to the loaded image, and subtracting the section's delta turns it
    // into a file offset: with a delta of 0x1C00, 0x5040 becomes 0x3440.
    const IMAGE_RESOURCE_DATA_ENTRY* entry = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(resource);
    *offset = entry->OffsetToData - layout.sectionDelta;
    *size = entry->Size;
  }
  // `entry` points into the mapped module, so both numbers have to be copied out before this call.
  FreeLibrary(module);
  // The sum is made in 64 bits. In 32 bits an offset of 0xFFFFFF00 and a size of 0x200 would wrap
  // round to 0x100 and seem to fit. The outputs may already be set when this returns false.
  return found && *offset + uint64_t(*size) <= bytes.size();
}

}  // namespace fault_matrix
