// The prior-state journal: makes an installation reversible without a list in
// memory or a log file. Before the install sequence changes a file, a shortcut or a
// registry value, the journal moves the prior object aside under a derived backup
// name, or leaves an absence marker under a second derived name where there was
// none. Its whole state is those objects, lying next to what they preserve, plus
// the phase below:
//
//   object                 backup (mark '#')               absence marker (mark '!')
//   file at a path         the prior file, moved to        empty file at
//                          MarkedFileName(path, '#')       MarkedFileName(path, '!')
//   value of an open key   value MarkedValueName(name,'#') value MarkedValueName(name,'!'),
//                          with the prior type and data    REG_SZ "" (1 byte)
//
// A completed installation discards (deletes every backup and marker); leaving the
// main dialog while an installation is unfinished restores. Backups and markers that
// a crash left behind are kept by a later installation (the oldest prior state wins)
// and deleted by a later uninstall.
#pragma once
#include <windows.h>
#include <cstdint>

enum class JournalPhase : uint8_t {
  None = 0,      // no journal activity: JournalFile deletes, JournalValue does nothing
  Preserve = 1,  // record the prior state of an object about to be changed
  Restore = 2,   // put the prior state back
  Discard = 3,   // commit: delete backups and absence markers
};

// The journal's current phase: None at start, Preserve from the accepted agreement
// until the installation completes or the dialog is left; the restore and discard
// passes set their own phase and leave None.
extern JournalPhase RollbackPhase;
// RollbackPhase := Preserve: the accepted agreement starts the installation.
void BeginPreservingPriorState();

// Set while RestorePriorState, DiscardPriorState or the restore of CloseMainDialog
// runs. Those let window messages through, so commands can arrive: while this is set
// the main dialog and the install sequence must start no install step, no
// installation and no uninstall.
extern bool JournalPassRunning;

constexpr char BACKUP_MARK = '#';
constexpr char ABSENCE_MARK = '!';
// The longest value name that has marked names.
constexpr uint16_t MARKED_VALUE_NAME_LIMIT = 40;
// Buffer for a marked value name: the name, the mark and the terminator.
constexpr int MARKED_VALUE_NAME_SIZE = MARKED_VALUE_NAME_LIMIT + 2;

// Writes into marked (PATH_CAPACITY bytes) the path with its final component marked: the
// last full stop replaced by the mark, else the last space, else the mark appended
// when the path has at most 258 characters. Only the part after the last backslash
// is searched, stepping through double-byte characters whole. False, with marked
// empty, when there is no marked name.
bool MarkedFileName(const char* path, char mark, char* marked);
// MarkedFileName with the characters stepped in the given code page (CP_ACP gives
// MarkedFileName itself).
bool MarkedFileNameInCodePage(UINT codePage, const char* path, char mark, char* marked);
// Writes into marked (MARKED_VALUE_NAME_SIZE bytes) the name followed by the mark.
// False, with marked empty, for a name of more than 40 characters.
bool MarkedValueName(const char* name, char mark, char* marked);

// True when the file at path has a backup or an absence marker: a run that was cut off
// (a crash) had preserved it and neither restored nor discarded it. False also when
// the marked names cannot be built.
bool FileJournalled(const char* path);

// True when the settings subkey (under SettingsRoots.Write) or the uninstall entry's key
// (under either root) holds a backup or an absence marker of one of the values the
// journal covers: a run cut off before it had preserved any file left those.
bool ValuesJournalled();

// Applies the phase to the file or shortcut at path. True when the operation
// succeeded (for None: deleted, or not there).
bool JournalFile(JournalPhase phase, const char* path);
// Applies the phase to the value name of the open key (opened with query and set
// access). Failures are silent; a value that exists is never recorded as absent,
// whatever the length of its data. None does nothing.
void JournalValue(JournalPhase phase, HKEY key, const char* name);
// JournalValue on each of the count names, in order.
void JournalValues(JournalPhase phase, HKEY key, const char* const* names, int count);

// The texts of a failed journal operation's warning (MB_OK | MB_ICONWARNING), which the
// caller shows: for an item file in the phase (None: "File not deleted"), and for a
// shortcut.
const char* JournalFileFailureText(JournalPhase phase);
extern const char SHORTCUT_JOURNAL_FAILED[];

// JournalFile with the phase on the item name in the installation folder (ItemPath).
// True when the operation succeeded; false also when the name does not fit. The
// warning's caption is the item path, or FolderText's folder when it does not fit
// (JournalItemCaption).
bool JournalItemFile(JournalPhase phase, const char* name);
// The caption of a failed JournalItemFile's warning into caption (PATH_CAPACITY bytes).
void JournalItemCaption(const char* name, char* caption);
// JournalFile with the phase on every shortcut row's file in the group folder given
// (without a trailing backslash). True when every row succeeded (and when the folder
// is empty text: no group folder); otherwise failedPath (PATH_CAPACITY bytes) holds the
// first shortcut that failed, the caption of the caller's warning.
bool JournalShortcuts(JournalPhase phase, const char* folder, char* failedPath);
// JournalShortcuts with the folder's length given; folderLength 0 means no group
// folder: nothing is done and the answer is true.
bool JournalShortcutsIn(JournalPhase phase, const char* folder, uint16_t folderLength, char* failedPath);
// JournalValue on "Group", "Folder", "AllUsers" of the settings subkey "Installed"
// under the settings write root; nothing when the subkey cannot be opened.
void JournalSettingsValues(JournalPhase phase);
// The settings values (SettingsRoots.Write) that an installation cut off moved aside and
// did not write again get their backups back: the uninstall, which discards the
// journal, keeps the recorded settings, and these are the recorded ones.
void RestoreMovedAsideSettingsValues();
// The same under the root given.
void JournalSettingsValuesIn(JournalPhase phase, HKEY root);
// JournalValue on the nine uninstall entry values, under the root of the current
// scope; nothing when the entry's key cannot be opened. Preservation creates the key
// when it is missing (its absence markers need it); a restore deletes a key that
// preservation created once it is empty again.
void JournalUninstallValues(JournalPhase phase);
// The same under the root given.
void JournalUninstallValuesIn(JournalPhase phase, HKEY root);

// The whole-journal passes: the installation marker, the item files (messages let
// through before each), the shortcuts, the settings values and the uninstall values;
// RollbackPhase is Restore or Discard during the pass and None after it. Besides
// this run's group folder (JournalRunGroupFolder) and the current roots, every pass also covers what a run cut off by a
// crash may have journalled where this run does not reach: the shortcuts of the group
// in the field and of the group recorded when the dialog started (RecordedGroupText),
// each in both Programs folders, and the settings and uninstall values under the other
// root. A failed file shows its warning through SequenceWindow, the shortcuts one
// warning at most. A call made while a pass is running does nothing.
//   RestorePriorState  restores everything: leaving an unfinished installation.
//   CommitPriorState   discards this run's own objects (folder, group folder, the
//                      current roots) and restores the others: a completed
//                      installation owns no other group or root.
//   DiscardPriorState  discards everything: the uninstall.
void RestorePriorState();
void CommitPriorState();
void DiscardPriorState();
// Records the group folder in which this run journals its shortcuts (empty text: none
// yet), which the passes take as this run's own: the install sequence gives each group
// folder it builds for its shortcuts, the uninstall the one of the recorded scope.
void JournalRunGroupFolder(const char* folder);

// CommitPriorState sets a mark in the settings subkey (SettingsRoots.Write) before its
// pass and deletes it after. When a crash left the mark set, this finishes that
// commit: the pass again, for the folder, the recorded group in the recorded scope
// (which becomes this run's group folder), then the mark deleted. True when there was one to finish. The install sequence calls
// it as an installation begins, before anything is preserved.
bool FinishCutCommit();

// True while an installation began and did not complete (Preserve) and no pass runs:
// leaving the dialog now must restore the prior state.
bool InstallationUnfinished();
// When InstallationUnfinished: tells the user (the hint text through SequenceWindow,
// one second), restores the prior state and removes the folders that became empty among
// those this run created (the levels of the folder recorded by
// JournalCreatedFolderLevels, the group folders the installation created). The caller has stopped a
// running step sequence first, so that its files can be replaced. Nothing otherwise.
void RestoreUnfinishedInstallation();

// Records that the running installation created the levels of FolderPath from offset
// `from` on (CreateFolderLevels' answer; FolderPathLength: none). Installations of one
// run into the same folder keep the outermost; one into another folder replaces the
// record. When the folder held an installation of an earlier run (earlierInstallation:
// one cut off, or completed and now replaced) and this run has no record of the folder
// yet, that run's levels cannot be told from the user's: the record is the whole chain
// (RootLength), the walk of the uninstall (RemoveFolderChain, install/folder_path.h).
// The commit and the discard forget it.
void JournalCreatedFolderLevels(unsigned from, bool earlierInstallation);

// Records the group folder given as one that the running installation created
// (CreateGroupFolder said so): leaving the dialog before the commit removes it again
// once the restore has emptied it. The commit forgets the record.
void JournalCreatedGroupFolder(const char* folder);
