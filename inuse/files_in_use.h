// The files-in-use test, run before an installation shows its agreement and before an
// uninstall removes anything: offers to close running instances of the publication,
// then tests every file the installation owns in the installation folder (the File and
// IniFile rows of the item table, then the marker) for being in use (no exclusive open)
// or secured (no open for deletion). A failure shows the in-use notice (template 110)
// and stops the command.
//
// Progress texts go to the sequence window's hint line, each followed by a pass of the
// message pump; the dialogs are owned by the sequence window's owner. The caller
// restores the hint line afterwards.
#pragma once
#include <windows.h>

constexpr int IN_USE_DIALOG_TEMPLATE = 110;
constexpr int ID_IN_USE_INSTRUCTION = 1031;

// What TestFilesInUse returns.
constexpr int FILES_FREE = 0;    // the command may proceed
// The command must stop: Stop in a closing dialog, the notice shown, or the user asked
// to leave during the test (SequenceView::leaveRequested; no notice then).
constexpr int FILES_IN_USE = 1;

extern const char IN_USE_TITLE[];
extern const char CHECKING_INSTANCES_TEXT[];
extern const char TESTING_FILE_TEXT[];  // followed by the file's name

// The test. `ownPath` is the running program's own file: when the running program is
// the uninstaller in the installation folder, its own file there does not count as in
// use. FILES_FREE or FILES_IN_USE.
int TestFilesInUse(const char* ownPath);

// The files-in-use test of this program's installation, as both sequences take it
// (InstallFilesInUseTest, UninstallFilesInUseTest): running instances are offered to
// be closed, then every installed file is tested (this program's own file,
// Process.OwnPath, may be the running uninstaller), and the hint line is put back after
// the test's progress texts. 0 all clear, 1 the command must stop (the user has seen
// why).
int TestThisProgramsFiles();

// The dialog procedure of template 110; any command ends it.
INT_PTR CALLBACK InUseDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
