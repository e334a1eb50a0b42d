#include "ui/folder.h"

#include "ui/dialog_facts.h"

bool RefreshFolder() {
  bool valid = NormaliseFolder();
  if (MainDialog != nullptr) {
    SetDlgItemTextA(MainDialog, ID_FOLDER_FIELD, InstallFolder.FolderText);
    KillTimer(MainDialog, PRIOR_CHECK_TIMER);
  }
  return valid;
}

void ShowFolder() {
  NormaliseFolder();
  if (MainDialog != nullptr) SetDlgItemTextA(MainDialog, ID_FOLDER_FIELD, InstallFolder.FolderText);
}

