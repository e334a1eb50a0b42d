#include "sequence/install_sequence.h"

#include "base/build_constants.h"
#include "base/change_count.h"
#include "install/crc32.h"
#include "base/file_util.h"
#include "install/folder_path.h"
#include "install/image_layout.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "install/payload.h"
#include "install/payload_stream.h"
#include "install/registry.h"
#include "install/sequence_view.h"
#include "install/shortcuts.h"
#include "base/text_util.h"
#include "inuse/files_in_use.h"
#include "rollback/group.h"
#include "rollback/journal.h"
#include "base/process_values.h"

bool InstallCommandActive = false;

const char FOLDER_MESSAGE[] =
    "Please check the destination folder, use letters and digits without spaces, and not too long";
const char DATA_MESSAGE[] =
    "A data access error occurred while attempting to install this distribution.\n"
    "Please ensure that the distribution medium is active.\n"
    "You might need to obtain a fresh download of this publication.";
const char DECOMPRESSION_MESSAGE[] = "Decompression failed. Your computer's resources may be low";
const char CREATE_MESSAGE[] = "Unable to create this file";
const char READ_ERROR_MESSAGE[] = "Read error, obtain a new copy of the publication";
const char WRITE_ERROR_MESSAGE[] = "Write error, check disk space";
const char INTEGRITY_MESSAGE[] = "Integrity test failed, obtain a new copy of the publication";
const char GROUP_MESSAGE[] = "Unable to alter Items in Program Group";
const char GROUP_NAME_MESSAGE[] =
    "Please check the program group, use a name of letters and digits, without a drive, and not . or ..";

namespace {

// ---------------------------------------------------------------------------------
// The running installation

// One installation's own values, from its acceptance until it completes or is
// abandoned. The steps are posted commands, so the run lives between them in
// ThisRun, which only the commands at the end of this file name; every step function
// takes it from the command that runs it.
//
// The stream's file handle of `reader` tells whether a file row is in progress: it is
// the setup file's handle from the row's first step to its last, and invalid between
// rows. During the read-back of the row's file (from its last chunk until its CRC is
// compared) `outputFile` is the file opened for reading (invalid when it did not
// open) and `readBackCrc` the CRC of the bytes read so far.
struct InstallRun {
  const InstallItem* item = InstallItemEnd();           // the row the next step works on
  uint16_t nextResourceId = CERTIFICATE_RESOURCE_ID;    // payload resource of the next File row
  HANDLE setupFile = INVALID_HANDLE_VALUE;              // the setup's own file while installing
  HANDLE outputFile = INVALID_HANDLE_VALUE;             // the file being written or read back
  char uninstallerPath[PATH_CAPACITY] = {};             // the uninstaller image as written
  bool scopeFallbackAllowed = false;  // the first shortcut of an all-users group is still to come
  // The current file row: its reader (remaining: the row's output bytes still to
  // write), the uninstaller image's window and checksum, and the bytes done when it
  // began.
  PayloadReader reader;
  ImageChecksumState imageChecksum;
  uint32_t rowStartBytes = 0;
  bool readBackRunning = false;
  uint32_t readBackCrc = CRC32_INITIAL;
  uint8_t chunk[CHUNK_SIZE];
};

// How long one step may go on copying or reading back while no input waits. The pump
// between steps answers the window within this and one chunk's time; a step that
// meets waiting input ends after its current chunk, so Stop is taken at the next step.
// The queue is looked at after the step's first chunk and then once a millisecond: a
// look costs the window's server a round trip, as much as copying a chunk under Wine.
constexpr LONGLONG STEP_TIME_BUDGET_US = 3000;
constexpr LONGLONG INPUT_CHECK_INTERVAL_US = 1000;

// The current step's time: when it began, in performance-counter ticks, and when the
// queue is to be looked at next (microseconds into the step).
struct StepClock {
  LARGE_INTEGER start;
  LARGE_INTEGER frequency;
  LONGLONG nextInputCheckUs;
};

StepClock StartStepClock() {
  StepClock clock;
  QueryPerformanceFrequency(&clock.frequency);
  QueryPerformanceCounter(&clock.start);
  clock.nextInputCheckUs = 0;
  return clock;
}

// True when the step must end after the chunk it has done: input waits for the window,
// or the step's time is spent.
bool StepIsOver(StepClock* clock) {
  if (clock->frequency.QuadPart <= 0) return true;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  LONGLONG elapsed = (now.QuadPart - clock->start.QuadPart) * 1000000 / clock->frequency.QuadPart;
  if (elapsed >= STEP_TIME_BUDGET_US) return true;
  if (elapsed < clock->nextInputCheckUs) return false;
  clock->nextInputCheckUs = elapsed + INPUT_CHECK_INTERVAL_US;
  return SequenceWindow.inputWaiting();
}

bool RowInProgress(const InstallRun& run) { return run.reader.decoder.stream.file != INVALID_STREAM_HANDLE; }
bool IsImageRow(const InstallItem* row) { return row == FirstFileItem(); }

// Closes the file being written or read back (if any), which ends a read-back in
// progress, and ends the stream's hold on the setup file; the setup's own file itself
// stays open.
void ReleaseRunFiles(InstallRun* run) {
  if (run->outputFile != INVALID_HANDLE_VALUE) {
    CloseFile(run->outputFile);
    run->outputFile = INVALID_HANDLE_VALUE;
  }
  run->readBackRunning = false;
  ReleaseStreamFile(&run->reader.decoder.stream);
}

// Returns the sequence to idle after a Stop or a failure: InstallRunning cleared, the
// files let go (the setup's own file closed too), and the view told (SEQUENCE_ENDED).
void EndRun(InstallRun* run) {
  Flags.InstallRunning = false;
  ReleaseRunFiles(run);
  // The item reader's decoder trees, kept from one coded row to the next, go back with
  // the operation's end.
  FreeModels(&run->reader.decoder);
  if (run->setupFile != INVALID_HANDLE_VALUE) {
    CloseFile(run->setupFile);
    run->setupFile = INVALID_HANDLE_VALUE;
  }
  SequenceWindow.stateChanged(SEQUENCE_ENDED);
}

// ---------------------------------------------------------------------------------
// Texts and messages

// Shows "<prefix>  <name>" in the hint line.
void ShowProgressText(const char* prefix, const char* name) {
  char text[300];
  text[0] = 0;
  AppendText(text, prefix);
  if (TextLength(text) + 2u + TextLength(name) < sizeof text) {
    AppendText(text, "  ");
    AppendText(text, name);
  }
  SequenceWindow.showText(text);
}

void Warn(const char* text, const char* caption, UINT style) { SequenceWindow.ask(text, caption, style); }

// The warning of a failed preservation of an item file.
void WarnJournalFailure(const char* name) {
  char caption[PATH_CAPACITY];
  JournalItemCaption(name, caption);
  Warn(JournalFileFailureText(JournalPhase::Preserve), caption, MB_OK | MB_ICONWARNING);
}

void ShowFolderMessage() {
  Warn(FOLDER_MESSAGE, InstallFolder.FolderText, MB_OK);
  SequenceWindow.focusFolderField();
}

void ShowGroupNameMessage() {
  Warn(GROUP_NAME_MESSAGE, GroupText, MB_OK);
  SequenceWindow.focusGroupField();
}

void Abandon(InstallRun* run) { EndRun(run); }

void NextRow(InstallRun* run) {
  ++run->item;
  PostNextStep();
}

// ---------------------------------------------------------------------------------
// The file step. A file row follows its data from the setup's own file to the disk:
//
//   first step    locate the item -> open its reader -> preserve and create the file
//   every step    read a chunk -> write it, again while the step may go on
//   last chunk    finish the row (the image's checksum, the file closed) -> open it
//                 again for the read-back
//   read-back     read chunks and add them to the CRC while the step may go on; the
//                 last one compares the CRC
//
// A step goes on with the next chunk of its row while no input waits and its time
// budget lasts (StepIsOver); otherwise the next step continues the row.

// Where a row's payload lies in the setup's own file.
struct ItemLocation {
  bool found;
  uint32_t method;  // the data entry's CodePage
  uint32_t offset;  // file offset of the stored bytes
  uint32_t size;    // the data entry's Size
};

// The row's payload resource (run->nextResourceId, which moves on to the next one).
ItemLocation LocateItem(InstallRun* run) {
  ItemLocation where = {false, 0, 0, 0};
  HRSRC resource = FindResourceA(Process.ModuleHandle, MAKEINTRESOURCEA(run->nextResourceId),
                                 MAKEINTRESOURCEA(PAYLOAD_RESOURCE_TYPE));
  ++run->nextResourceId;
  if (resource == nullptr) return where;
  // The resource handle is the data entry itself.
  const IMAGE_RESOURCE_DATA_ENTRY* entry = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(resource);
  where.found = true;
  where.method = entry->CodePage;
  where.offset = entry->OffsetToData - OwnImageLayout.sectionDelta;
  where.size = entry->Size;
  return where;
}

// The row's reader on the setup file. The image row reads the setup's first bytes as
// they are (its own resource only says that there is an image to write); every other
// row reads its item by the item's method. False when the row had to be abandoned
// (the message was shown).
bool OpenRowReader(InstallRun* run, const ItemLocation& where, const char* path) {
  StreamHandle file = StreamHandle(run->setupFile);
  if (IsImageRow(run->item)) {
    if (!OpenImageItem(&run->reader, &run->imageChecksum, file, OwnImageLayout)) {
      Warn(DATA_MESSAGE, Process.OwnPath, MB_ICONWARNING);
      return false;
    }
  } else if (!OpenPayloadItem(&run->reader, file, where.method, where.offset, where.size)) {
    Warn(DECOMPRESSION_MESSAGE, path, MB_ICONWARNING);
    return false;
  }
  if (!RowInProgress(*run)) {
    // The setup file did not open when the installation started.
    Warn(DATA_MESSAGE, Process.OwnPath, MB_ICONWARNING);
    return false;
  }
  return true;
}

// The prior file preserved, the new one created empty.
bool CreateRowFile(InstallRun* run, const char* path) {
  if (!JournalItemFile(JournalPhase::Preserve, run->item->name)) {
    WarnJournalFailure(run->item->name);
    return false;
  }
  run->outputFile = CreateNewFile(path);
  if (run->outputFile == INVALID_HANDLE_VALUE) {
    Warn(CREATE_MESSAGE, path, MB_OK);
    return false;
  }
  return true;
}

// The first step of a file row. False when the row had to be abandoned.
bool BeginFileRow(InstallRun* run, const char* path) {
  run->rowStartBytes = BytesDone;
  if (IsImageRow(run->item)) {
    run->uninstallerPath[0] = 0;
    AppendText(run->uninstallerPath, path);
  }
  ShowProgressText("Copying", run->item->name);
  ItemLocation where = LocateItem(run);
  if (!where.found) {
    Warn(DATA_MESSAGE, Process.OwnPath, MB_ICONWARNING);
    return false;
  }
  return OpenRowReader(run, where, path) && CreateRowFile(run, path);
}

// The next chunk of the row into run->chunk: the image row's patched and added to its
// checksum. Its size; *readError when a read failed.
uint32_t ReadChunk(InstallRun* run, bool* readError) {
  if (IsImageRow(run->item)) return NextImageChunk(&run->reader, &run->imageChecksum, OwnImageLayout, run->chunk, readError);
  return ReadPayloadChunk(&run->reader, run->chunk, CHUNK_SIZE, readError);
}

// Makes the next step begin the current file row again. After a failed refill the
// stream's window holds older bytes and a decoder has already taken bits from them, so
// going on from where the stream stands would write wrong bytes; the row instead
// starts over from its first byte (the bytes read before the failure included), into
// the same file, which its first step empties again.
void RestartFileRow(InstallRun* run) {
  --run->nextResourceId;
  BytesDone = run->rowStartBytes;
  SequenceWindow.showProgress();
  ReleaseRunFiles(run);
}

// The read error's question: Retry starts the row over, Cancel abandons.
void OfferReadRetry(InstallRun* run) {
  if (SequenceWindow.ask(READ_ERROR_MESSAGE, Process.OwnPath, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY) {
    RestartFileRow(run);
    PostNextStep();
  } else {
    Abandon(run);
  }
}

// Writes the chunk and counts it. False when the write was incomplete (the message was
// shown).
bool WriteChunk(InstallRun* run, const char* path, uint32_t n) {
  if (WriteBytes(run->outputFile, run->chunk, n) != 0) {
    Warn(WRITE_ERROR_MESSAGE, path, MB_ICONWARNING);
    return false;
  }
  BytesDone += n;
  SequenceWindow.showProgress();
  return true;
}

// After the row's last chunk: the image's CheckSum field stored, the files let go.
// False when the checksum could not be written (the message was shown): an image with
// a wrong checksum is not the signed one.
bool FinishRow(InstallRun* run, const char* path) {
  bool written = true;
  if (IsImageRow(run->item)) {
    ImageChecksumField field = FinishImageWrite(run->imageChecksum, OwnImageLayout);
    written = SeekTo(run->outputFile, field.fileOffset) == field.fileOffset &&
              WriteBytes(run->outputFile, field.bytes, sizeof field.bytes) == 0;
  }
  ReleaseRunFiles(run);
  if (!written) Warn(WRITE_ERROR_MESSAGE, path, MB_ICONWARNING);
  return written;
}

// The read-back of the finished row's file begins: the text shown, the file opened
// for reading. A file that cannot be opened fails the comparison in the next step.
void BeginReadBack(InstallRun* run, const char* path) {
  ShowProgressText("Verifying integrity of", run->item->name);
  run->readBackCrc = CRC32_INITIAL;
  run->outputFile = OpenForReading(path);
  run->readBackRunning = true;
}

// One step of the read-back: chunks added to the CRC while the step may go on; after
// the file's last chunk the CRC is compared and the sequence goes on with the next
// row. A file that did not open, or a read that failed, fails the comparison.
void ReadBackStep(InstallRun* run, const char* path) {
  StepClock clock = StartStepClock();
  bool failed = run->outputFile == INVALID_HANDLE_VALUE;
  while (!failed) {
    uint32_t k = ReadBytes(run->outputFile, run->chunk, CHUNK_SIZE);
    if (k > CHUNK_SIZE) {
      failed = true;
      break;
    }
    run->readBackCrc = Crc32Update(CRC32_POLYNOMIAL, run->readBackCrc, run->chunk, k);
    if (k < CHUNK_SIZE) break;
    if (StepIsOver(&clock)) {
      PostNextStep();
      return;
    }
  }
  bool matches = !failed && ~run->readBackCrc == run->item->expectedCrc;
  ReleaseRunFiles(run);
  if (!matches) {
    Warn(INTEGRITY_MESSAGE, path, MB_ICONWARNING);
    Abandon(run);
    return;
  }
  NextRow(run);
}

void FileStep(InstallRun* run) {
  char path[PATH_CAPACITY];
  ItemPath(run->item->name, path);
  if (run->readBackRunning) {
    ReadBackStep(run, path);
    return;
  }
  if (!RowInProgress(*run) && !BeginFileRow(run, path)) {
    Abandon(run);
    return;
  }
  StepClock clock = StartStepClock();
  for (;;) {
    bool readError = false;
    uint32_t n = ReadChunk(run, &readError);
    if (readError) {
      OfferReadRetry(run);
      return;
    }
    if (!WriteChunk(run, path, n)) {
      Abandon(run);
      return;
    }
    if (n < CHUNK_SIZE) break;
    if (StepIsOver(&clock)) {
      PostNextStep();
      return;
    }
  }
  if (!FinishRow(run, path)) {
    Abandon(run);
    return;
  }
  if (run->item->expectedCrc == 0) {
    NextRow(run);
    return;
  }
  BeginReadBack(run, path);
  PostNextStep();
}

// ---------------------------------------------------------------------------------
// Finishing: the marker, the shortcuts, the uninstall entry and the commit

bool WriteInstallMarker(InstallRun* run) {
  char path[PATH_CAPACITY];
  ItemPath(INSTALL_MARKER_NAME, path);
  if (!JournalItemFile(JournalPhase::Preserve, INSTALL_MARKER_NAME)) {
    WarnJournalFailure(INSTALL_MARKER_NAME);
    return false;
  }
  run->outputFile = CreateNewFile(path);
  if (run->outputFile == INVALID_HANDLE_VALUE) {
    Warn(CREATE_MESSAGE, path, MB_OK);
    return false;
  }
  if (WriteBytes(run->outputFile, INSTALL_MARKER_CONTENT, TextLength(INSTALL_MARKER_CONTENT)) != 0) {
    Warn(WRITE_ERROR_MESSAGE, path, MB_ICONWARNING);
    return false;
  }
  ReleaseRunFiles(run);
  return true;
}

// One pass over the shortcut rows in the group folder given. Returns the fallback
// argument n (0 or 1) when the pass must fall back from the all-users group to the
// current user's, or -1 when it went through.
int ShortcutPass(InstallRun* run, const char* group, int* failures) {
  if (CreateGroupFolder(group)) JournalCreatedGroupFolder(group);
  if (!NoLinkAtPath(group)) {
    // A group folder that is a link: no shortcut is made through it.
    if (run->scopeFallbackAllowed) return 0;
    ++*failures;
    return -1;
  }
  char failed[PATH_CAPACITY];
  if (!JournalShortcuts(JournalPhase::Preserve, group, failed)) {
    if (AllUsersScope != 0) return 0;
    Warn(SHORTCUT_JOURNAL_FAILED, failed, MB_OK | MB_ICONWARNING);
  }
  // A shortcut's target is the file of the row before it.
  char target[PATH_CAPACITY];
  target[0] = 0;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_SHORTCUT) {
      ShowProgressText("Creating shortcut for", row->name);
      SequenceWindow.letMessagesThrough();
      int icon = (row == FirstFileItem() + 1) ? 1 : 0;
      if (!CreateShortcut(group, row->name, target, icon)) {
        if (run->scopeFallbackAllowed) return 1;
        ++*failures;
      }
      run->scopeFallbackAllowed = false;
    }
    ItemPath(row->name, target);
  }
  return -1;
}

// Puts the all-users group's shortcuts (in the group folder given) and uninstall values
// back and continues in the current user's scope; n is the number of warnings the
// shortcuts' restore may show.
void FallBackToCurrentUser(InstallRun* run, const char* allUsersGroup, int n) {
  char failed[PATH_CAPACITY];
  if (!JournalShortcuts(JournalPhase::Restore, allUsersGroup, failed) && n > 0) {
    Warn(SHORTCUT_JOURNAL_FAILED, failed, MB_OK | MB_ICONWARNING);
  }
  JournalUninstallValues(JournalPhase::Restore);
  SetAllUsersScope(0);
  WriteSettingNumber(SETTINGS_SUBKEY, "AllUsers", AllUsersScope);
  JournalUninstallValues(JournalPhase::Preserve);
  run->scopeFallbackAllowed = false;
}

void MakeShortcuts(InstallRun* run) {
  int failures = 0;
  SetAllUsersScope(CommonProgramsAvailable);
  run->scopeFallbackAllowed = AllUsersScope != 0;
  // Each group folder built is the one where the journal finds this run's shortcuts.
  char group[PATH_CAPACITY];
  ScopeGroupFolderPath(AllUsersScope, GroupText, group);
  JournalRunGroupFolder(group);
  if (group[0] != 0) {
    int fallback = ShortcutPass(run, group, &failures);
    if (fallback >= 0) {
      FallBackToCurrentUser(run, group, fallback);  // the scope is now the current user's
      ScopeGroupFolderPath(AllUsersScope, GroupText, group);
      JournalRunGroupFolder(group);
      if (group[0] != 0) ShortcutPass(run, group, &failures);
    }
  }
  if (failures > 0) Warn(GROUP_MESSAGE, GroupText, MB_OK);
}

// The step after the last row: marker, shortcuts, uninstall entry, scope, commit.
void FinishInstall(InstallRun* run) {
  CloseFile(run->setupFile);
  run->setupFile = INVALID_HANDLE_VALUE;
  if (!WriteInstallMarker(run)) {
    Abandon(run);
    return;
  }
  if (GroupText[0] != 0) {
    MakeShortcuts(run);
    // The last shortcut and what follows up to the commit would otherwise be one long
    // wait for the dialog. A Stop clicked here acts as one clicked during the last
    // shortcut's pump: the entry and the scope are still written, then the sequence
    // ends without completing.
    SequenceWindow.letMessagesThrough();
  }
  WriteUninstallEntry(run->uninstallerPath);
  WriteSettingNumber(SETTINGS_SUBKEY, "AllUsers", AllUsersScope);
  SequenceWindow.showArrowCursor();
  if (!Flags.InstallRunning) return;  // Stop was clicked while the shortcuts were made

  Flags.OpenOffered = true;
  Flags.InstallRunning = false;
  Flags.PublicationInstalled = true;
  Flags.InstallLocked = true;
  SequenceWindow.stateChanged(SEQUENCE_COMPLETED);
  CommitPriorState();
  SequenceWindow.hintOnButton2();
}

// ---------------------------------------------------------------------------------
// Starting

// Text typed into the folder field while the checks and the agreement let messages
// through does not move the installation: the files go to the folder that was
// checked, so that folder is what the field shows again and what the settings and the
// uninstall entry record.
void KeepCheckedFolder(const char* checked) {
  uint32_t length = TextLength(checked);
  if (TextLength(InstallFolder.FolderText) == length && CompareBytes(length, InstallFolder.FolderText, checked) == 0) return;
  SetFolderText(checked, length);
  SequenceWindow.refreshFolder();
}

// The installation accepted: the journal begins, the choices and the scope are
// recorded, the uninstall entry's values preserved, and the first step posted.
void BeginAcceptedInstallation(InstallRun* run) {
  BeginCountingChanges(CHANGES_ACCEPT);
  FinishCutCommit();
  // The beginning comes in three parts with messages let through between them (the
  // agreement closed and the started state drawn, the settings values, the uninstall
  // entry's), so that the dialog answers in between. A Stop clicked meanwhile waits
  // until this command has returned.
  BytesDone = 0;
  BeginPreservingPriorState();
  Flags.PublicationInstalled = false;
  // The status shown as the installation starts tells whether an earlier one is
  // present: the view reads InstallationPresent before it is set.
  SequenceWindow.stateChanged(SEQUENCE_STARTED);
  Flags.InstallationPresent = true;
  SequenceWindow.letMessagesThrough();

  JournalSettingsValues(JournalPhase::Preserve);
  WriteSettingText(SETTINGS_SUBKEY, "Group", GroupText);
  WriteSettingText(SETTINGS_SUBKEY, "Folder", InstallFolder.FolderText);
  SetAllUsersScope(CommonProgramsAvailable);
  // The scope is recorded as the installation begins, with the group and the folder,
  // as well as at its end: an installation cut off in between (a crash) is then
  // uninstalled under the root and from the group where it made its entry and
  // shortcuts.
  WriteSettingNumber(SETTINGS_SUBKEY, "AllUsers", AllUsersScope);
  SequenceWindow.letMessagesThrough();

  JournalUninstallValues(JournalPhase::Preserve);

  Flags.InstallRunning = true;
  run->setupFile = OpenForReading(Process.OwnPath);
  run->nextResourceId = CERTIFICATE_RESOURCE_ID;
  run->item = InstallItemTable;
  ReleaseStreamFile(&run->reader.decoder.stream);
  run->outputFile = INVALID_HANDLE_VALUE;
  PostNextStep();
}

// StartInstall's work: the folder made and checked, the files-in-use test, the
// agreement, then the beginning of the accepted installation.
void BeginInstall(InstallRun* run) {
  if (!SequenceWindow.refreshFolder()) {
    ShowFolderMessage();
    return;
  }
  // A group that would lead out of the Programs folder: refused as a bad folder is.
  if (!GroupNameUsable(GroupText)) {
    ShowGroupNameMessage();
    return;
  }
  // The folder is fixed here: the files go to FolderPath, made from this text.
  char checkedFolder[PATH_CAPACITY];
  CopyBytes(uint32_t(TextLength(InstallFolder.FolderText)) + 1, InstallFolder.FolderText, checkedFolder);
  unsigned firstCreated = CreateFolderLevels();
  DWORD attributes = GetFileAttributesA(InstallFolder.FolderText);
  // A level that is a link would put the files, and later their removal, elsewhere.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || !FolderLevelsLinkFree()) {
    RemoveFolderLevels(firstCreated);  // only the levels that this call created
    ShowFolderMessage();
    return;
  }
  // Running instances are offered to be closed, then every installed file is tested;
  // the test shows its own notice when it stops the command.
  // The user may have asked to leave while the test let messages through, or while the
  // agreement was open: then nothing begins, and the window leaves once this returns.
  if (InstallFilesInUseTest() != 0 || SequenceWindow.leaveRequested()) {
    RemoveFolderLevels(firstCreated);  // nothing has changed
    return;
  }
  if (!SequenceWindow.runAgreement() || SequenceWindow.leaveRequested()) {
    // Declined: nothing has changed, not even the folders made for the checks.
    RemoveFolderLevels(firstCreated);
    return;
  }
  KeepCheckedFolder(checkedFolder);
  // Leaving an unfinished installation removes again only the levels made here (all
  // the chain when an earlier run's installation, perhaps cut off, is in the folder).
  JournalCreatedFolderLevels(firstCreated, Flags.InstallationPresent);

  BeginAcceptedInstallation(run);
}

void RunStep(InstallRun* run) {
  if (run->item == InstallItemEnd()) {
    FinishInstall(run);
    return;
  }
  switch (run->item->kind) {
    case ITEM_INI_FILE:
      if (!JournalItemFile(JournalPhase::Preserve, run->item->name)) {
        WarnJournalFailure(run->item->name);
        Abandon(run);
        return;
      }
      NextRow(run);
      return;
    case ITEM_FILE:
      FileStep(run);
      return;
    default:
      NextRow(run);
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// The commands

int (*InstallFilesInUseTest)() = TestThisProgramsFiles;

void ReadRecordedScope() { SetAllUsersScope(RecordedScope()); }

void AdoptFoundInstallation(InstallationFound found) {
  if (found == InstallationFound::NONE) return;
  bool completed = found == InstallationFound::COMPLETED;
  Flags.InstallationPresent = true;
  Flags.PublicationInstalled = completed;
  BytesDone = completed ? ProgressFullScaleTotal() : 0;
  Flags.OpenOffered = completed;
}

namespace {
// The installation that the dialog's commands drive (main dialog thread only).
InstallRun ThisRun;
}  // namespace

void StartInstall() {
  // A completed installation keeps Install locked until an uninstall.
  if (Flags.InstallLocked || InstallCommandActive) return;
  InstallCommandActive = true;
  BeginInstall(&ThisRun);
  InstallCommandActive = false;
}

void RunInstallStep() {
  if (InstallCommandActive) return;
  InstallCommandActive = true;
  RunStep(&ThisRun);
  InstallCommandActive = false;
}

void PostNextStep() {
  SequenceWindow.letMessagesThrough();
  if (Flags.InstallRunning) SequenceWindow.postStep();
}

void FinishOperation() { EndRun(&ThisRun); }
