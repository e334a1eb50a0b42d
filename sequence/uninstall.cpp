// The uninstall; see sequence/uninstall.h.
#include "sequence/uninstall.h"

#include <windows.h>

#include "base/build_constants.h"
#include "base/change_count.h"
#include "base/file_util.h"
#include "install/folder_path.h"
#include "inuse/files_in_use.h"
#include "sequence/install_sequence.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "install/sequence_view.h"
#include "install/shortcuts.h"
#include "base/text_util.h"
#include "rollback/cleanup_script.h"
#include "rollback/group.h"
#include "rollback/journal.h"
#include "base/registry_text.h"
#include "base/system_library.h"

bool UninstallActive = false;

const char REMOVING_COMPONENTS_TEXT[] = "Removing components ...";

namespace {

constexpr char SHELL_FOLDERS_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The publication's start-up shortcut: the full title, ".lnk" appended.
constexpr char STARTUP_SHORTCUT_NAME[] = FULL_TITLE;
constexpr char STARTUP_SHORTCUT_FILE[] = FULL_TITLE ".lnk";
constexpr unsigned LONGEST_PATH = PATH_CAPACITY - 1;
constexpr unsigned LNK_SUFFIX_LENGTH = 4;  // ".lnk" in any letter case

typedef BOOL(WINAPI* GetProfilesDirectoryFunction)(LPSTR, LPDWORD);

// Lowers the bytes done by count, at most down to 0, and redraws the bar.
void CountDown(uint32_t count) {
  BytesDone = count < BytesDone ? BytesDone - count : 0;
  SequenceWindow.showProgress();
}

// The final component of a path (the whole path when it has no backslash).
const char* FinalComponent(const char* path) {
  uint16_t length = TextLength(path);
  uint32_t slash = FindLastChar(length, path, '\\');
  return slash < length ? path + slash + 1 : path;
}

// The File row whose name equals name regardless of letter case (both upper-cased
// with CharUpperA, compared over the same length), or null.
const InstallItem* FileRowNamed(const char* name) {
  char wanted[PATH_CAPACITY];
  uint16_t length = BoundedLength(PATH_CAPACITY, name, 0);
  if (length >= PATH_CAPACITY) return nullptr;
  CopyBytes(uint32_t(length) + 1, name, wanted);
  CharUpperA(wanted);
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE || TextLength(row->name) != length) continue;
    char candidate[PATH_CAPACITY];
    CopyBytes(uint32_t(length) + 1, row->name, candidate);
    CharUpperA(candidate);
    if (CompareBytes(length, candidate, wanted) == 0) return row;
  }
  return nullptr;
}

// One shortcut that the group search found (its record): when its target is a file of
// the table, the target and then the shortcut are deleted. True when the shortcut
// went (the count of remaining shortcuts is lowered).
bool RemoveGroupShortcut(const char* group, const WIN32_FIND_DATAA& found) {
  // The shortcut's own name, without ".lnk": the record is overwritten by the resolve.
  char name[PATH_CAPACITY];
  uint16_t length = BoundedLength(PATH_CAPACITY, found.cFileName, 0);
  if (length < LNK_SUFFIX_LENGTH || length >= PATH_CAPACITY) return false;
  CopyBytes(length - LNK_SUFFIX_LENGTH, found.cFileName, name);
  name[length - LNK_SUFFIX_LENGTH] = 0;

  char target[PATH_CAPACITY];
  target[0] = 0;
  WIN32_FIND_DATAA record = found;  // the resolve overwrites it
  if (!ResolveShortcut(group, record.cFileName, target, &record)) return false;
  record.cFileName[MAX_PATH - 1] = 0;
  const InstallItem* row = FileRowNamed(FinalComponent(record.cFileName));
  if (row == nullptr) return false;  // a shortcut of the user's own: it stays
  // Only this installation's files go: a shortcut to a file of the same name in another
  // folder (another installation that uses the group) stays with its target.
  char installed[PATH_CAPACITY];
  if (!ItemPath(row->name, installed) || lstrcmpiA(installed, target) != 0) return false;

  uint32_t size = record.nFileSizeLow;
  if (!DeleteWithRetry(target)) {
    // A target that is not there is gone already (an earlier shortcut to it took it, or
    // an installation cut off never wrote it): its shortcut goes too. The running
    // uninstaller cannot go now; the clean-up script takes it over.
    DWORD error = GetLastError();
    bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (!absent && row != FirstFileItem()) return false;
    size = 0;
  }
  CountDown(size);
  DeleteShortcut(group, name);
  return true;
}

// The Start Menu group of the recorded scope: its shortcuts whose targets are files of
// the table go with their targets, then the group folder if nothing else is left in it.
void RemoveGroup() {
  char group[PATH_CAPACITY];
  if (ScopeGroupFolderPath(AllUsersScope, GroupText, group) == 0) return;
  if (!NoLinkAtPath(group)) return;  // a link: nothing of the installation's is there
  ShortcutSearch search;
  if (FindGroupShortcuts(group, &search) == INVALID_HANDLE_VALUE) {
    RemoveGroupFolder(group);
    return;
  }
  int remaining = 0;
  do {
    ++remaining;
    if (RemoveGroupShortcut(group, search.record)) --remaining;
  } while (NextGroupShortcut(&search));
  EndGroupShortcutSearch(&search);
  if (remaining == 0) RemoveGroupFolder(group);
}

// The start-up shortcut in the Startup folders of the current user and of all users.
void RemoveStartupShortcuts() {
  for (uint16_t allUsers = 0; allUsers <= 1; ++allUsers) {
    char folder[PATH_CAPACITY];
    if (StartupFolderPath(allUsers, folder) != 0) DeleteShortcut(folder, STARTUP_SHORTCUT_NAME);
  }
}

// Every file and initialisation file of the table, in table order.
void RemoveItemFiles() {
  // A folder level that is a link leads elsewhere: every file there stays.
  bool folderLinkFree = FolderLevelsLinkFree();
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (!IsItemFileRow(*row)) continue;
    char path[PATH_CAPACITY];
    if (!ItemPath(row->name, path)) continue;
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) continue;  // nothing to delete
    uint32_t size = row->kind == ITEM_FILE ? SeekToEnd(file) : 0;
    CloseFile(file);
    bool deleted = folderLinkFree && DeleteWithRetry(path);
    // Only the running uninstaller is left to the clean-up script: a link at its path,
    // or in the folder, is no file of the installation's to hand on.
    bool link = !folderLinkFree || GetLastError() == ERROR_CANT_ACCESS_FILE;
    if (!deleted) {
      if (row == FirstFileItem() && !link) {
        MarkUninstallerLeftBehind();
      } else {
        SequenceWindow.ask(FILE_NOT_DELETED_MESSAGE, path, MB_OK);
      }
    }
    CountDown(size);
  }
}

void RemoveInstallMarker() {
  if (JournalItemFile(JournalPhase::None, INSTALL_MARKER_NAME)) return;
  char caption[PATH_CAPACITY];
  JournalItemCaption(INSTALL_MARKER_NAME, caption);
  SequenceWindow.ask(JournalFileFailureText(JournalPhase::None), caption, MB_OK | MB_ICONWARNING);
}

void Uninstall() {
  SequenceWindow.stateChanged(SEQUENCE_UNINSTALL_BEGAN);
  // The test comes before the discard: when it stops the uninstall, an unfinished
  // installation keeps its backups, and leaving the dialog still restores them.
  if (UninstallFilesInUseTest() != 0) {
    SequenceWindow.stateChanged(SEQUENCE_UNINSTALL_REFUSED);
    return;
  }
  // The group folder of the recorded scope, for the discard of the shortcuts' backups.
  char group[PATH_CAPACITY];
  ScopeGroupFolderPath(AllUsersScope, GroupText, group);
  JournalRunGroupFolder(group);
  RestoreMovedAsideSettingsValues();
  DiscardPriorState();

  Flags.PublicationInstalled = false;
  SequenceWindow.showText(REMOVING_COMPONENTS_TEXT);
  SequenceWindow.letMessagesThrough();

  DeleteUninstallEntry();
  RemoveStartupShortcuts();
  if (GroupText[0] != 0 && GroupNameUsable(GroupText)) {
    RemoveGroup();
    ForEachProfileStartupFolder(RemoveStaleStartupShortcut);
  }
  RemoveItemFiles();
  RemoveInstallMarker();
  RemoveFolderChain();

  Flags.InstallationPresent = false;
  Flags.PublicationInstalled = false;
  BytesDone = 0;
  SequenceWindow.showProgress();
  Flags.OpenOffered = false;
  Flags.InstallLocked = false;
  SequenceWindow.stateChanged(SEQUENCE_UNINSTALLED);
}

}  // namespace

int (*UninstallFilesInUseTest)() = TestThisProgramsFiles;

void RunUninstall() {
  if (UninstallActive || Flags.InstallRunning || InstallCommandActive || JournalPassRunning) return;
  UninstallActive = true;
  BeginCountingChanges(CHANGES_UNINSTALL);
  Uninstall();
  UninstallActive = false;
}

// ---------------------------------------------------------------------------------
// Startup folders

uint16_t StartupFolderPath(uint16_t allUsers, char* folder) {
  folder[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(allUsers != 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  char path[PATH_CAPACITY];
  bool read = QueryRegistryText(key, allUsers != 0 ? "Common Startup" : "Startup", path, PATH_CAPACITY);
  RegCloseKey(key);
  if (!read) return 0;
  uint16_t length = TextLength(path);
  if (length > LONGEST_PATH) return 0;
  CopyBytes(uint32_t(length) + 1, path, folder);
  return length;
}

uint16_t ProfilesDirectory(char* path) {
  path[0] = 0;
  HMODULE library = LoadSystemLibrary("userenv.dll");
  if (library == nullptr) {
    UINT length = GetWindowsDirectoryA(path, PATH_CAPACITY);
    if (length == 0 || length >= PATH_CAPACITY) {
      path[0] = 0;
      return 0;
    }
    return uint16_t(length);
  }
  uint16_t length = 0;
  auto function = LookUpFunction<GetProfilesDirectoryFunction>(library, "GetProfilesDirectoryA");
  DWORD size = PATH_CAPACITY;
  // Some systems answer with the length rather than TRUE: any non-zero result is success.
  if (function != nullptr && function(path, &size) != FALSE) {
    length = BoundedLength(PATH_CAPACITY, path, 0);
    if (length >= PATH_CAPACITY) length = 0;
  }
  if (length == 0) path[0] = 0;
  FreeLibrary(library);
  return length;
}

void ForEachProfileStartupFolder(void (*handler)(const char* folder)) {
  char startup[PATH_CAPACITY];
  StartupFolderPath(0, startup);
  char profiles[PATH_CAPACITY];
  ProfilesDirectory(profiles);
  ForEachProfileStartupFolderIn(startup, profiles, handler);
}

void ForEachProfileStartupFolderIn(const char* startup, const char* profiles, void (*handler)(const char* folder)) {
  uint32_t ls = TextLength(startup);
  uint32_t lp = TextLength(profiles);
  // The Startup folder is the profiles directory, a backslash, the user's profile
  // folder X and possibly a backslash and more: S = P\X[\Y].
  if (lp == 0 || lp >= ls || startup[lp] != '\\' || CompareBytes(lp, startup, profiles) != 0) return;
  const char* rest = startup + lp;  // R: "\X" and what follows
  uint32_t e = lp + 1 + FindChar(ls - lp - 1, startup + lp + 1, '\\');
  if (e > ls) e = ls;

  char pattern[PATH_CAPACITY];
  if (lp + 2 > LONGEST_PATH) return;
  CopyBytes(lp, profiles, pattern);
  pattern[lp] = 0;
  AppendText(pattern, "\\*");
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const char* n = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    uint32_t base = lp + 1 + TextLength(n);
    if (base >= PATH_CAPACITY) continue;
    char candidate[PATH_CAPACITY];
    CopyBytes(lp, profiles, candidate);
    candidate[lp] = '\\';
    candidate[lp + 1] = 0;
    AppendText(candidate, n);
    // A: X kept below N.
    if (base + (ls - lp) < PATH_CAPACITY) {
      AppendText(candidate, rest);
      handler(candidate);
      candidate[base] = 0;
    }
    // B: X replaced by N.
    if (e < ls && base + (ls - e) < PATH_CAPACITY) {
      AppendText(candidate, startup + e);
      handler(candidate);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

void RemoveStaleStartupShortcut(const char* folder) {
  WIN32_FIND_DATAA record;
  FillBytes(sizeof record, &record, 0);
  char target[PATH_CAPACITY];
  target[0] = 0;
  if (!ResolveShortcut(folder, STARTUP_SHORTCUT_FILE, target, &record)) return;
  HANDLE file = OpenForReading(target);
  if (file != INVALID_HANDLE_VALUE) {
    CloseFile(file);  // the publication is there for that profile
    return;
  }
  DeleteShortcut(folder, STARTUP_SHORTCUT_NAME);
}
