#include "inuse/files_in_use.h"

#include "base/file_util.h"
#include "base/process_values.h"
#include "install/folder_path.h"
#include "install/item_table.h"
#include "install/sequence_view.h"
#include "base/text_util.h"
#include "inuse/closing_dialog.h"
#include "inuse/running_instances.h"

const char IN_USE_TITLE[] = "Publication in Use or Secured";
const char CHECKING_INSTANCES_TEXT[] = "Checking for any executing instances of this publication";
const char TESTING_FILE_TEXT[] = "Testing to ensure that a previously installed file is not in use  ";

namespace {

// What the file tests found.
struct FileTestOutcome {
  bool inUse;    // an existing file could not be opened exclusively
  bool secured;  // an existing file could not be opened with delete access
};

// The identity of the file at `path`; `unknown` when it cannot be read.
FileIdentity IdentityOrElse(const char* path, const FileIdentity& unknown) {
  FileIdentity identity = unknown;
  HANDLE file = OpenForReading(path);
  if (file != INVALID_HANDLE_VALUE) {
    if (!ReadFileIdentity(file, &identity)) identity = unknown;
    CloseFile(file);
  }
  return identity;
}

void ShowTesting(const char* name) {
  char text[sizeof TESTING_FILE_TEXT + PATH_CAPACITY];
  text[0] = 0;
  AppendText(text, TESTING_FILE_TEXT);
  if (TextLength(name) < PATH_CAPACITY) AppendText(text, name);
  SequenceWindow.showText(text);
  SequenceWindow.letMessagesThrough();
}

bool Exists(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Tests one installed file. `mayBeOwn`: the row is the uninstaller image's, which is the
// running program's own file when the uninstaller runs from the installation folder.
void TestInstalledFile(const char* name, bool mayBeOwn, const FileIdentity& own, FileTestOutcome* outcome) {
  char path[PATH_CAPACITY];
  if (!ItemPath(name, path)) return;  // no such file can exist in the folder
  ShowTesting(name);
  if (!Exists(path)) return;  // it will simply be created
  FileIdentity unreadable;
  FillBytes(sizeof unreadable, &unreadable, 0xFF);  // matches no file
  FileIdentity identity = IdentityOrElse(path, unreadable);

  // The running uninstaller cannot open its own file exclusively, and that does not
  // count; for it the exclusive test (and its retries) would tell nothing.
  bool runningUninstaller = mayBeOwn && SameFile(identity, own);
  if (!runningUninstaller) {
    HANDLE exclusive = OpenExclusive(path);
    if (exclusive == INVALID_HANDLE_VALUE) {
      outcome->inUse = true;
    } else {
      CloseFile(exclusive);
    }
  }
  if (SequenceWindow.leaveRequested()) return;  // the command stops: no further open
  HANDLE deletable = OpenWithRetry(path, DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (deletable == INVALID_HANDLE_VALUE) {
    outcome->secured = true;
  } else {
    CloseFile(deletable);
  }
}

}  // namespace

int TestFilesInUse(const char* ownPath) {
  FileIdentity nothing;
  FillBytes(sizeof nothing, &nothing, 0);
  FileIdentity own = IdentityOrElse(ownPath, nothing);

  SequenceWindow.showText(CHECKING_INSTANCES_TEXT);
  SequenceWindow.letMessagesThrough();
  if (FindRunningInstances() == SCAN_REFUSED) return FILES_IN_USE;

  FileTestOutcome outcome = {false, false};
  const InstallItem* uninstallerRow = FirstFileItem();
  // Once the user has asked to leave (the tests let messages through), no further file
  // is tested and the command stops without the notice.
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (!IsItemFileRow(*row)) continue;
    if (SequenceWindow.leaveRequested()) break;
    TestInstalledFile(row->name, row == uninstallerRow, own, &outcome);
  }
  if (!SequenceWindow.leaveRequested()) TestInstalledFile(INSTALL_MARKER_NAME, false, own, &outcome);
  SequenceWindow.showText("");
  if (SequenceWindow.leaveRequested()) return FILES_IN_USE;

  if (!outcome.inUse && !outcome.secured) return FILES_FREE;
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IN_USE_DIALOG_TEMPLATE),
                  SequenceWindow.ownerWindow(), InUseDialog, 0);
  return FILES_IN_USE;
}

INT_PTR CALLBACK InUseDialog(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, IN_USE_TITLE);
      SetDlgItemTextA(dialog, ID_IN_USE_INSTRUCTION, QUIT_BY_HAND_TEXT);
      return TRUE;
    case WM_COMMAND:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

int TestThisProgramsFiles() {
  int inUse = TestFilesInUse(Process.OwnPath);
  SequenceWindow.restoreHint();  // after the test's progress texts
  return inUse == FILES_FREE ? 0 : 1;
}
