#include "rollback/recorded_installation.h"

#include "base/process_values.h"
#include "base/text_util.h"
#include "base/build_constants.h"
#include "install/folder_path.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "rollback/cleanup_script.h"
#include "rollback/group.h"
#include "rollback/journal.h"

namespace {

// The installation marker test: the marker at path opens for reading.
bool MarkerAt(const char* path) {
  if (path == nullptr) return false;
  HANDLE marker = OpenForReading(path);
  if (marker == INVALID_HANDLE_VALUE) return false;
  CloseFile(marker);
  return true;
}

// The first item file of the table with a journal object in the folder shown.
bool ItemFileJournalledInFolder() {
  char path[PATH_CAPACITY];
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (IsItemFileRow(*row) && ItemPath(row->name, path) && FileJournalled(path)) return true;
  }
  return false;
}

InstallationHere Found(InstallationFound found, InstallationShownBy shownBy) {
  InstallationHere here;
  here.found = found;
  here.shownBy = shownBy;
  return here;
}

}  // namespace

InstallationHere FindInstallationInFolder() {
  char path[PATH_CAPACITY];
  if (!ItemPath(INSTALL_MARKER_NAME, path)) return Found(InstallationFound::NONE, InstallationShownBy::NOTHING);
  if (MarkerAt(path)) return Found(InstallationFound::COMPLETED, InstallationShownBy::MARKER);
  if (FileJournalled(path)) return Found(InstallationFound::CUT_OFF, InstallationShownBy::JOURNALLED_MARKER);
  if (ItemFileJournalledInFolder()) return Found(InstallationFound::CUT_OFF, InstallationShownBy::JOURNALLED_ITEM);
  return Found(InstallationFound::NONE, InstallationShownBy::NOTHING);
}

InstallationHere FindInstallationAtStart() {
  InstallationHere here = FindInstallationInFolder();
  if (here.found == InstallationFound::NONE && ValuesJournalled())
    return Found(InstallationFound::CUT_OFF, InstallationShownBy::JOURNALLED_VALUES);
  return here;
}

uint32_t OwnFolderWithMarker() {
  uint16_t length = TextLength(Process.OwnPath);
  uint32_t slash = FindLastChar(length, Process.OwnPath, '\\');
  if (slash >= length) return 0;
  uint32_t cut = slash + 1;
  if (cut >= Process.FolderCapacity) return 0;
  char path[PATH_CAPACITY];
  CopyBytes(cut, Process.OwnPath, path);
  path[cut] = 0;
  if (cut + TextLength(INSTALL_MARKER_NAME) >= PATH_CAPACITY) return 0;
  AppendText(path, INSTALL_MARKER_NAME);
  return MarkerAt(path) ? cut : 0;
}

void ReadRecordedSettings(RecordedSettings* recorded) {
  char priorGroup[GROUP_LIMIT + 1];
  char priorFolder[PATH_CAPACITY];
  char backupName[MARKED_VALUE_NAME_SIZE];
  CopyBytes(TextLength(DEFAULT_GROUP) + 1u, DEFAULT_GROUP, priorGroup);
  priorFolder[0] = 0;
  if (MarkedValueName("Group", BACKUP_MARK, backupName))
    ReadSettingText(SETTINGS_SUBKEY, backupName, DEFAULT_GROUP, priorGroup, sizeof priorGroup);
  if (MarkedValueName("Folder", BACKUP_MARK, backupName))
    ReadSettingText(SETTINGS_SUBKEY, backupName, "", priorFolder,
                    Process.FolderCapacity < PATH_CAPACITY ? Process.FolderCapacity : PATH_CAPACITY);
  ReadSettingText(SETTINGS_SUBKEY, "Group", priorGroup, recorded->group, sizeof recorded->group);
  if (!GroupNameUsable(recorded->group))
    CopyBytes(TextLength(DEFAULT_GROUP) + 1u, DEFAULT_GROUP, recorded->group);
  ReadSettingText(SETTINGS_SUBKEY, "Folder", priorFolder, recorded->folder, Process.FolderCapacity);
}

uint16_t RecordedScope() {
  char priorScope[MARKED_VALUE_NAME_SIZE];
  uint32_t scope = 0;
  if (MarkedValueName("AllUsers", BACKUP_MARK, priorScope)) scope = ReadSettingNumber(SETTINGS_SUBKEY, priorScope, 0);
  return uint16_t(ReadSettingNumber(SETTINGS_SUBKEY, "AllUsers", scope));
}

bool SetupCanInstall() {
  HANDLE own = OpenForReading(Process.OwnPath);
  if (own == INVALID_HANDLE_VALUE) return false;
  CloseFile(own);
  return !UninstallerLeftBehind;
}
