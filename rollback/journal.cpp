#include "rollback/journal.h"

#include "base/change_count.h"
#include "base/file_util.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "base/text_util.h"
#include "rollback/group.h"
#include "install/folder_path.h"
#include "install/install_state.h"
#include "install/sequence_view.h"
#include "install/shortcuts.h"
#include "base/process_values.h"

JournalPhase RollbackPhase = JournalPhase::None;

void BeginPreservingPriorState() { RollbackPhase = JournalPhase::Preserve; }
bool JournalPassRunning = false;

// ---------------------------------------------------------------------------------
// Marked names

bool MarkedFileNameInCodePage(UINT codePage, const char* path, char mark, char* marked) {
  marked[0] = 0;
  uint16_t length = TextLength(path);
  if (length >= PATH_CAPACITY) return false;
  // One walk over the path: the last full stop and the last space seen since the
  // last backslash belong to the final component.
  const char* lastDot = nullptr;
  const char* lastSpace = nullptr;
  for (const char* p = path; *p != 0; p = CharNextExA(codePage, p, 0)) {
    if (*p == '\\') {
      lastDot = nullptr;
      lastSpace = nullptr;
    } else if (*p == '.') {
      lastDot = p;
    } else if (*p == ' ') {
      lastSpace = p;
    }
  }
  const char* replaced = lastDot ? lastDot : lastSpace;
  if (replaced == nullptr && length > PATH_CAPACITY - 2) return false;
  CopyBytes(uint32_t(length) + 1, path, marked);
  if (replaced != nullptr) {
    marked[replaced - path] = mark;
  } else {
    marked[length] = mark;
    marked[length + 1] = 0;
  }
  return true;
}

bool MarkedFileName(const char* path, char mark, char* marked) {
  return MarkedFileNameInCodePage(CP_ACP, path, mark, marked);
}

bool MarkedValueName(const char* name, char mark, char* marked) {
  marked[0] = 0;
  uint16_t length = BoundedLength(MARKED_VALUE_NAME_LIMIT + 1, name, 0);
  if (length > MARKED_VALUE_NAME_LIMIT) return false;
  CopyBytes(length, name, marked);
  marked[length] = mark;
  marked[length + 1] = 0;
  return true;
}

// ---------------------------------------------------------------------------------
// Files

// True when a search for the exact name finds it.
static bool ObjectExists(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// True when the file was deleted or was not there to delete. A path that no file may
// have (a group name with a character that names cannot hold) has nothing there either.
static bool DeletedOrAbsent(const char* path) {
  if (DeleteWithRetry(path)) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

static bool CreateAbsenceMarker(const char* marker) {
  HANDLE file = CreateNewFile(marker);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseFile(file);
  return true;
}

static bool PreserveFile(const char* path, const char* backup, const char* marker) {
  // The oldest prior state wins: an object recorded once stays as recorded.
  if (ObjectExists(backup) || ObjectExists(marker)) return true;
  if (ObjectExists(path)) return MoveFileWithRetry(path, backup);
  return CreateAbsenceMarker(marker);
}

static bool RestoreFile(const char* path, const char* backup, const char* marker) {
  bool ok = true;
  if (ObjectExists(marker)) {
    // The file did not exist before: remove what the installation made. The marker
    // goes only once the file is gone, so that a restore that could not delete the
    // file (held open) can still be completed by a later one.
    if (!DeletedOrAbsent(path)) {
      ok = false;
    } else if (!DeleteWithRetry(marker)) {
      ok = false;
    }
  }
  if (ObjectExists(backup)) {
    DeleteWithRetry(path);
    return MoveFileWithRetry(backup, path);
  }
  return ok;
}

static bool DiscardFile(const char* backup, const char* marker) {
  bool markerGone = DeletedOrAbsent(marker);
  bool backupGone = DeletedOrAbsent(backup);
  return markerGone && backupGone;
}

bool FileJournalled(const char* path) {
  char backup[PATH_CAPACITY];
  char marker[PATH_CAPACITY];
  if (!MarkedFileName(path, BACKUP_MARK, backup) || !MarkedFileName(path, ABSENCE_MARK, marker)) return false;
  return ObjectExists(backup) || ObjectExists(marker);
}

bool JournalFile(JournalPhase phase, const char* path) {
  if (phase == JournalPhase::None) return DeletedOrAbsent(path);
  char backup[PATH_CAPACITY];
  char marker[PATH_CAPACITY];
  if (!MarkedFileName(path, BACKUP_MARK, backup) || !MarkedFileName(path, ABSENCE_MARK, marker)) {
    return false;
  }
  switch (phase) {
    case JournalPhase::Preserve:
      return PreserveFile(path, backup, marker);
    case JournalPhase::Restore:
      return RestoreFile(path, backup, marker);
    default:
      return DiscardFile(backup, marker);
  }
}

// ---------------------------------------------------------------------------------
// Registry values

// Values up to this size are copied without a heap block.
constexpr DWORD VALUE_BUFFER_SIZE = 260;
// A value that keeps growing between the size query and the read is given up after
// this many reads.
constexpr int VALUE_READ_ATTEMPTS = 4;

// One value's type and whole data. data points at inlineData or at a heap block
// owned by the copy (FreeValueCopy).
struct ValueCopy {
  DWORD type;
  DWORD size;
  BYTE* data;
  BYTE inlineData[VALUE_BUFFER_SIZE];
};

static void FreeValueCopy(ValueCopy* copy) {
  if (copy->data != copy->inlineData) HeapFree(GetProcessHeap(), 0, copy->data);
  copy->data = copy->inlineData;
}

// Reads the whole value, growing the buffer to the size the registry reports.
// ERROR_SUCCESS with the copy filled, ERROR_FILE_NOT_FOUND when the value does not
// exist, another error when it exists but could not be read.
static LONG ReadValueCopy(HKEY key, const char* name, ValueCopy* copy) {
  copy->type = REG_NONE;
  copy->size = 0;
  copy->data = copy->inlineData;
  DWORD capacity = VALUE_BUFFER_SIZE;
  for (int attempt = 0; attempt < VALUE_READ_ATTEMPTS; ++attempt) {
    DWORD size = capacity;
    LONG status = RegQueryValueExA(key, name, nullptr, &copy->type, copy->data, &size);
    if (status == ERROR_SUCCESS) {
      copy->size = size;
      return status;
    }
    if (status != ERROR_MORE_DATA || size <= capacity) return status;
    FreeValueCopy(copy);
    BYTE* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    copy->data = block;
    capacity = size;
  }
  return ERROR_MORE_DATA;
}

static bool ValueExists(HKEY key, const char* name) {
  return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

static void PreserveValue(HKEY key, const char* name, const char* backup, const char* marker) {
  if (ValueExists(key, backup) || ValueExists(key, marker)) return;
  ValueCopy prior;
  LONG status = ReadValueCopy(key, name, &prior);
  if (status == ERROR_FILE_NOT_FOUND) {
    static const BYTE EMPTY_TEXT[1] = {0};
    CountChange("set value", marker);
    RegSetValueExA(key, marker, 0, REG_SZ, EMPTY_TEXT, sizeof EMPTY_TEXT);
  } else if (status == ERROR_SUCCESS) {
    CountChange("set value", backup);
    if (RegSetValueExA(key, backup, 0, prior.type, prior.data, prior.size) == ERROR_SUCCESS) {
      CountChange("delete value", name);
      RegDeleteValueA(key, name);
    }
  }
  // Any other failure: the value exists but could not be copied; recording it as
  // absent would make the restore delete it, so nothing is recorded.
  FreeValueCopy(&prior);
}

static void RestoreValue(HKEY key, const char* name, const char* backup, const char* marker) {
  if (ValueExists(key, marker)) {
    // As for files: the marker goes only once the installed value is gone.
    CountChange("delete value", name);
    LONG status = RegDeleteValueA(key, name);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
      CountChange("delete value", marker);
      RegDeleteValueA(key, marker);
    }
  }
  ValueCopy prior;
  if (ReadValueCopy(key, backup, &prior) == ERROR_SUCCESS) {
    CountChange("set value", name);
    if (RegSetValueExA(key, name, 0, prior.type, prior.data, prior.size) == ERROR_SUCCESS) {
      CountChange("delete value", backup);
      RegDeleteValueA(key, backup);
    }
  }
  FreeValueCopy(&prior);
}

void JournalValue(JournalPhase phase, HKEY key, const char* name) {
  if (phase == JournalPhase::None) return;
  char backup[MARKED_VALUE_NAME_SIZE];
  char marker[MARKED_VALUE_NAME_SIZE];
  if (!MarkedValueName(name, BACKUP_MARK, backup) || !MarkedValueName(name, ABSENCE_MARK, marker)) {
    return;
  }
  switch (phase) {
    case JournalPhase::Preserve:
      PreserveValue(key, name, backup, marker);
      break;
    case JournalPhase::Restore:
      RestoreValue(key, name, backup, marker);
      break;
    default:
      CountChange("delete value", marker);
      RegDeleteValueA(key, marker);
      CountChange("delete value", backup);
      RegDeleteValueA(key, backup);
      break;
  }
}

void JournalValues(JournalPhase phase, HKEY key, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) JournalValue(phase, key, names[i]);
}

// ---------------------------------------------------------------------------------
// Items and shortcuts

constexpr char FILE_JOURNAL_FAILED[] =
    "A file operation related to prior state preservation and rollback failed";
constexpr char FILE_NOT_DELETED[] = "File not deleted";
const char SHORTCUT_JOURNAL_FAILED[] =
    "A shortcut operation related to prior state preservation and rollback failed";
constexpr char RESTORING_HINT[] = "The prior configuration is being restored";
// How long the restore of an unfinished installation leaves its hint on the screen
// before it begins.
constexpr DWORD RESTORING_HINT_MS = 1000;

const char* JournalFileFailureText(JournalPhase phase) {
  return phase == JournalPhase::None ? FILE_NOT_DELETED : FILE_JOURNAL_FAILED;
}

bool JournalItemFile(JournalPhase phase, const char* name) {
  char path[PATH_CAPACITY];
  // A folder level that is a link leads elsewhere: nothing is done through it.
  return ItemPath(name, path) && FolderLevelsLinkFree() && JournalFile(phase, path);
}

void JournalItemCaption(const char* name, char* caption) {
  // A name that does not fit: the folder alone.
  if (ItemPath(name, caption)) return;
  CopyBytes(InstallFolder.FolderPathLength, InstallFolder.FolderPath, caption);
  caption[InstallFolder.FolderPathLength] = 0;
}

// A failed item file of a whole pass, told through the view.
static void WarnItemFile(JournalPhase phase, const char* name) {
  char caption[PATH_CAPACITY];
  JournalItemCaption(name, caption);
  SequenceWindow.ask(JournalFileFailureText(phase), caption, MB_OK | MB_ICONWARNING);
}

bool JournalShortcutsIn(JournalPhase phase, const char* folder, uint16_t folderLength, char* failedPath) {
  failedPath[0] = 0;
  if (folderLength == 0) return true;
  if (folderLength < PATH_CAPACITY && !NoLinkAtPath(folder)) {
    // A group folder that is a link leads elsewhere: nothing is done through it.
    CopyBytes(uint32_t(folderLength) + 1, folder, failedPath);
    return false;
  }
  bool ok = true;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (!IsShortcutRow(*row)) continue;
    uint32_t length = uint32_t(folderLength) + 1 + TextLength(row->name) + TextLength(SHORTCUT_SUFFIX_LNK);
    if (length >= PATH_CAPACITY) continue;  // no such shortcut can exist: nothing to journal
    char path[PATH_CAPACITY];
    CopyBytes(folderLength, folder, path);
    path[folderLength] = '\\';
    path[folderLength + 1] = 0;
    AppendText(path, row->name);
    AppendText(path, SHORTCUT_SUFFIX_LNK);
    if (JournalFile(phase, path)) continue;
    if (ok) CopyBytes(length + 1, path, failedPath);
    ok = false;
  }
  return ok;
}

bool JournalShortcuts(JournalPhase phase, const char* folder, char* failedPath) {
  return JournalShortcutsIn(phase, folder, TextLength(folder), failedPath);
}

// ---------------------------------------------------------------------------------
// Registry value groups

// The journalled values of the settings subkey, in order.
static const char* const SETTINGS_VALUE_NAMES[] = {"Group", "Folder", "AllUsers"};
constexpr int SETTINGS_VALUE_COUNT = int(sizeof SETTINGS_VALUE_NAMES / sizeof SETTINGS_VALUE_NAMES[0]);

void JournalSettingsValues(JournalPhase phase) { JournalSettingsValuesIn(phase, SettingsRoots.Write); }

void RestoreMovedAsideSettingsValues() {
  HKEY key = OpenSettingsSubkey(SettingsRoots.Write, SETTINGS_SUBKEY, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (key == nullptr) return;
  for (const char* name : SETTINGS_VALUE_NAMES) {
    char backup[MARKED_VALUE_NAME_SIZE];
    char marker[MARKED_VALUE_NAME_SIZE];
    if (!MarkedValueName(name, BACKUP_MARK, backup) || !MarkedValueName(name, ABSENCE_MARK, marker)) continue;
    if (!ValueExists(key, name) && ValueExists(key, backup)) RestoreValue(key, name, backup, marker);
  }
  RegCloseKey(key);
}

void JournalSettingsValuesIn(JournalPhase phase, HKEY root) {
  HKEY key = OpenSettingsSubkey(root, SETTINGS_SUBKEY, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (key == nullptr) return;
  JournalValues(phase, key, SETTINGS_VALUE_NAMES, SETTINGS_VALUE_COUNT);
  RegCloseKey(key);
}

// What this run of the program created, which leaving an unfinished installation takes
// away again (the restore empties them first). Written only by the functions of this
// file: JournalCreatedFolderLevels, JournalCreatedGroupFolder, and the commit and the
// discard, which forget them.
constexpr int CREATED_GROUP_FOLDER_SLOTS = 2;
struct CreatedByThisRun {
  // The levels of the installation folder that this run created: those of levelsOf
  // (FolderPath as it was) from offset levelsFrom on; nothing recorded while levelsOf
  // is empty.
  char levelsOf[PATH_CAPACITY] = {};
  unsigned levelsFrom = 0;
  // The group folders that the running installation created: the all-users one and,
  // after a fall back, the current user's.
  char groupFolders[CREATED_GROUP_FOLDER_SLOTS][PATH_CAPACITY] = {};
  int groupFolderCount = 0;
};
static CreatedByThisRun Created;

// The group folder in which this run journals its shortcuts; empty: none. Written by
// JournalRunGroupFolder (the sequences) and FinishCutCommit.
static char RunGroupFolder[PATH_CAPACITY];

void JournalRunGroupFolder(const char* folder) {
  uint32_t length = TextLength(folder);
  RunGroupFolder[0] = 0;
  if (length < PATH_CAPACITY) CopyBytes(length + 1, folder, RunGroupFolder);
}

// The installation's folders are no longer this run's to take away: the committed
// installation's files and shortcuts are in them, or the journal was given up.
static void ForgetCreatedFolders() {
  Created.groupFolderCount = 0;
  Created.levelsOf[0] = 0;
}

// True when the key holds neither values nor subkeys.
static bool KeyIsEmpty(HKEY key) {
  DWORD subkeys = 0;
  DWORD values = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return subkeys == 0 && values == 0;
}

void JournalUninstallValues(JournalPhase phase) { JournalUninstallValuesIn(phase, UninstallRoot()); }

void JournalUninstallValuesIn(JournalPhase phase, HKEY root) {
  HKEY key;
  const REGSAM access = KEY_SET_VALUE | KEY_QUERY_VALUE;
  if (phase == JournalPhase::Preserve) {
    // The key has to exist for the absence markers to be stored in it: without them an
    // installation stopped while its shortcuts were made would leave the entry it wrote.
    CountChange("create key", Process.UninstallKeyPath);
    if (RegCreateKeyExA(root, Process.UninstallKeyPath, 0, nullptr, 0, access, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
  } else if (RegOpenKeyExA(root, Process.UninstallKeyPath, 0, access, &key) != ERROR_SUCCESS) {
    return;
  }
  for (const UninstallValueSpec& row : UninstallValueTable) JournalValue(phase, key, row.name);
  // After a restore an empty entry key holds nothing of any installation: it goes,
  // whichever run created it (a run cut off earlier left no record of that).
  bool removeKey = phase == JournalPhase::Restore && KeyIsEmpty(key);
  RegCloseKey(key);
  if (removeKey) {
    CountChange("delete key", Process.UninstallKeyPath);
    RegDeleteKeyA(root, Process.UninstallKeyPath);
  }
}

// True when the key holds a backup or an absence marker of the value `name`.
static bool ValueJournalled(HKEY key, const char* name) {
  char backup[MARKED_VALUE_NAME_SIZE];
  char marker[MARKED_VALUE_NAME_SIZE];
  if (!MarkedValueName(name, BACKUP_MARK, backup) || !MarkedValueName(name, ABSENCE_MARK, marker)) return false;
  return ValueExists(key, backup) || ValueExists(key, marker);
}

static bool SettingsValuesJournalled() {
  HKEY key = OpenSettingsSubkey(SettingsRoots.Write, SETTINGS_SUBKEY, KEY_QUERY_VALUE);
  if (key == nullptr) return false;
  bool found = false;
  for (const char* name : SETTINGS_VALUE_NAMES) found = found || ValueJournalled(key, name);
  RegCloseKey(key);
  return found;
}

static bool UninstallValuesJournalledIn(HKEY root) {
  HKEY key;
  if (RegOpenKeyExA(root, Process.UninstallKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  bool found = false;
  for (const UninstallValueSpec& row : UninstallValueTable) found = found || ValueJournalled(key, row.name);
  RegCloseKey(key);
  return found;
}

bool ValuesJournalled() {
  return SettingsValuesJournalled() || UninstallValuesJournalledIn(HKEY_LOCAL_MACHINE) ||
         UninstallValuesJournalledIn(HKEY_CURRENT_USER);
}

// ---------------------------------------------------------------------------------
// Whole-journal passes

static bool CreatedLevelsAreOfThisFolder() {
  return Created.levelsOf[0] != 0 && lstrcmpiA(Created.levelsOf, InstallFolder.FolderPath) == 0;
}

void JournalCreatedFolderLevels(unsigned from, bool earlierInstallation) {
  if (CreatedLevelsAreOfThisFolder()) {
    if (from < Created.levelsFrom) Created.levelsFrom = from;
    return;
  }
  CopyBytes(uint32_t(InstallFolder.FolderPathLength) + 1, InstallFolder.FolderPath, Created.levelsOf);
  Created.levelsFrom = earlierInstallation ? InstallFolder.RootLength : from;
}

// The group folders where an installation may have journalled shortcuts, besides
// RunGroupFolder: the group of the field and the group recorded when the dialog
// started, each in the all-users and in the current user's Programs folder. A run cut
// off by a crash journalled its shortcuts in one of them, and the run that follows may
// end before it builds a group path of its own. Paths equal to RunGroupFolder or to
// one listed before (letter case ignored), and links, are left out.
constexpr int OTHER_GROUP_SLOTS = 4;
struct GroupFolderList {
  int count;
  uint16_t lengths[OTHER_GROUP_SLOTS];
  char paths[OTHER_GROUP_SLOTS][PATH_CAPACITY];
};

static bool SameFolder(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

static void AddGroupFolder(GroupFolderList* list, const char* programs, uint16_t programsLength,
                           const char* group) {
  if (group[0] == 0 || list->count >= OTHER_GROUP_SLOTS) return;
  char* path = list->paths[list->count];
  uint16_t length = GroupFolderPath(programs, programsLength, group, path);
  if (length == 0) return;
  if (RunGroupFolder[0] != 0 && SameFolder(path, RunGroupFolder)) return;
  for (int i = 0; i < list->count; ++i) {
    if (SameFolder(path, list->paths[i])) return;
  }
  // A group folder that is a link holds nothing that an installation journalled: no
  // run journals through one.
  if (!NoLinkAtPath(path)) return;
  list->lengths[list->count] = length;
  ++list->count;
}

static void CollectOtherGroupFolders(GroupFolderList* list) {
  list->count = 0;
  for (uint16_t allUsers = 1;; allUsers = 0) {
    char programs[PATH_CAPACITY];
    uint16_t programsLength = ProgramsFolderPath(allUsers, programs);
    AddGroupFolder(list, programs, programsLength, GroupText);
    AddGroupFolder(list, programs, programsLength, RecordedGroupText);
    if (allUsers == 0) return;
  }
}

// The registry root that is not the given one of the two.
static HKEY OtherRoot(HKEY root) { return root == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// One pass over every journal object: the phase applies to this run's own objects (its
// folder, its group folder, its roots), `others` to the objects of the group folders
// and roots that a run cut off earlier may have journalled. The caller owns
// JournalPassRunning. Commands dispatched by the pump must not change the phase (the
// flag keeps them from starting anything); it is set again after each pump all the
// same, so that the pass never turns into plain deletes half way.
static void RunJournalPass(JournalPhase phase, JournalPhase others) {
  RollbackPhase = phase;
  if (!JournalItemFile(phase, INSTALL_MARKER_NAME)) WarnItemFile(phase, INSTALL_MARKER_NAME);
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (!IsItemFileRow(*row)) continue;
    SequenceWindow.letMessagesThrough();
    RollbackPhase = phase;
    if (!JournalItemFile(phase, row->name)) WarnItemFile(phase, row->name);
  }
  char failedShortcut[PATH_CAPACITY];
  bool shortcutsDone = JournalShortcuts(phase, RunGroupFolder, failedShortcut);
  GroupFolderList otherGroups;
  CollectOtherGroupFolders(&otherGroups);
  for (int i = 0; i < otherGroups.count; ++i) {
    char failed[PATH_CAPACITY];
    if (JournalShortcutsIn(others, otherGroups.paths[i], otherGroups.lengths[i], failed)) continue;
    if (shortcutsDone) CopyBytes(uint32_t(TextLength(failed)) + 1, failed, failedShortcut);
    shortcutsDone = false;
  }
  if (!shortcutsDone) SequenceWindow.ask(SHORTCUT_JOURNAL_FAILED, failedShortcut, MB_OK | MB_ICONWARNING);
  JournalSettingsValues(phase);
  JournalSettingsValuesIn(others, OtherRoot(SettingsRoots.Write));
  JournalUninstallValues(phase);
  JournalUninstallValuesIn(others, OtherRoot(UninstallRoot()));
  RollbackPhase = JournalPhase::None;
}

// The commit's mark: a value of the settings subkey, set before the discard pass of a
// completed installation and deleted after it. A crash inside the pass leaves it set:
// the installation had completed, and the next installation first finishes the
// discard (FinishCutCommit) instead of keeping the objects the pass had not reached as
// the prior state, which a restore would then mix back in among committed ones.
constexpr char COMMIT_MARK_VALUE[] = "CommitPending";

static void SetCommitMark(HKEY root) {
  HKEY key = CreateSettingsSubkey(root, SETTINGS_SUBKEY, KEY_SET_VALUE);
  if (key == nullptr) return;
  static const BYTE EMPTY_TEXT[1] = {0};
  CountChange("set value", COMMIT_MARK_VALUE);
  RegSetValueExA(key, COMMIT_MARK_VALUE, 0, REG_SZ, EMPTY_TEXT, sizeof EMPTY_TEXT);
  RegCloseKey(key);
}

static void ClearCommitMark(HKEY root) {
  HKEY key = OpenSettingsSubkey(root, SETTINGS_SUBKEY, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (key == nullptr) return;
  if (ValueExists(key, COMMIT_MARK_VALUE)) {
    CountChange("delete value", COMMIT_MARK_VALUE);
    RegDeleteValueA(key, COMMIT_MARK_VALUE);
  }
  RegCloseKey(key);
}

static bool CommitMarkSet(HKEY root) {
  HKEY key = OpenSettingsSubkey(root, SETTINGS_SUBKEY, KEY_QUERY_VALUE);
  if (key == nullptr) return false;
  bool set = ValueExists(key, COMMIT_MARK_VALUE);
  RegCloseKey(key);
  return set;
}

void RestorePriorState() {
  if (JournalPassRunning) return;
  JournalPassRunning = true;
  RunJournalPass(JournalPhase::Restore, JournalPhase::Restore);
  JournalPassRunning = false;
}

void CommitPriorState() {
  if (JournalPassRunning) return;
  JournalPassRunning = true;
  SetCommitMark(SettingsRoots.Write);
  RunJournalPass(JournalPhase::Discard, JournalPhase::Restore);
  ClearCommitMark(SettingsRoots.Write);
  ForgetCreatedFolders();  // they hold the installation's shortcuts and files now
  JournalPassRunning = false;
}

bool FinishCutCommit() {
  if (JournalPassRunning || !CommitMarkSet(SettingsRoots.Write)) return false;
  // The cut-off installation's group, in its scope: the recorded ones.
  ScopeGroupFolderPath(AllUsersScope, RecordedGroupText, RunGroupFolder);
  JournalPassRunning = true;
  RunJournalPass(JournalPhase::Discard, JournalPhase::Restore);
  ClearCommitMark(SettingsRoots.Write);
  JournalPassRunning = false;
  return true;
}

void DiscardPriorState() {
  if (JournalPassRunning) return;
  JournalPassRunning = true;
  RunJournalPass(JournalPhase::Discard, JournalPhase::Discard);
  ClearCommitMark(SettingsRoots.Write);
  ForgetCreatedFolders();
  JournalPassRunning = false;
}

void JournalCreatedGroupFolder(const char* folder) {
  uint32_t length = TextLength(folder);
  if (Created.groupFolderCount >= CREATED_GROUP_FOLDER_SLOTS || length >= PATH_CAPACITY) return;
  CopyBytes(length + 1, folder, Created.groupFolders[Created.groupFolderCount]);
  ++Created.groupFolderCount;
}

// After a restore the group folders that the installation created hold nothing of it
// any more; they go (RemoveDirectoryA: only when empty), the latest first. So do the
// other group folders the pass visited when they are empty: a run cut off earlier may
// have created one, and nothing recorded that.
static void RemoveCreatedGroupFolders() {
  while (Created.groupFolderCount > 0) {
    --Created.groupFolderCount;
    CountChange("remove folder", Created.groupFolders[Created.groupFolderCount]);
    RemoveDirectoryA(Created.groupFolders[Created.groupFolderCount]);
  }
  if (RunGroupFolder[0] != 0) {
    CountChange("remove folder", RunGroupFolder);
    RemoveDirectoryA(RunGroupFolder);
  }
  GroupFolderList others;
  CollectOtherGroupFolders(&others);
  for (int i = 0; i < others.count; ++i) {
    CountChange("remove folder", others.paths[i]);
    RemoveDirectoryA(others.paths[i]);
  }
}

// ---------------------------------------------------------------------------------
// Leaving the dialog

// The levels this run created, once the restore has emptied them.
static void RemoveCreatedFolderLevels() {
  if (CreatedLevelsAreOfThisFolder()) RemoveFolderLevels(Created.levelsFrom);
}

bool InstallationUnfinished() { return RollbackPhase == JournalPhase::Preserve && !JournalPassRunning; }

void RestoreUnfinishedInstallation() {
  if (!InstallationUnfinished()) return;
  JournalPassRunning = true;
  SequenceWindow.showText(RESTORING_HINT);
  SequenceWindow.letMessagesThrough();
  Sleep(RESTORING_HINT_MS);
  BeginCountingChanges(CHANGES_RESTORE);
  RunJournalPass(JournalPhase::Restore, JournalPhase::Restore);
  RemoveCreatedFolderLevels();
  RemoveCreatedGroupFolders();
  JournalPassRunning = false;
}
