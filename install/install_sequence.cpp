#include "install/install_sequence.h"

#include "install/build_constants.h"
#include "install/crc32.h"
#include "install/file_util.h"
#include "install/image_layout.h"
#include "install/payload.h"
#include "install/payload_stream.h"
#include "install/registry.h"
#include "install/shortcuts.h"
#include "install/text_util.h"
#include "rollback/group.h"
#include "rollback/journal.h"
#include "startup/launch.h"
#include "startup/startup.h"
#include "ui/agreement.h"
#include "ui/banner.h"
#include "ui/folder.h"
#include "ui/layout.h"
#include "ui/main_dialog.h"

const InstallItem* CurrentItem = InstallItemEnd();
uint16_t NextResourceId = CERTIFICATE_RESOURCE_ID;
HANDLE SetupFileHandle = INVALID_HANDLE_VALUE;
HANDLE OutputFileHandle = INVALID_HANDLE_VALUE;
uint32_t RemainingBytes = 0;
char UninstallerPath[260];
bool InstallCommandActive = false;
uint16_t ScopeFallbackAllowed = 0;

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
const char LAUNCH_MESSAGE[] = "Launch failed";

namespace {


uint8_t ChunkBuffer[CHUNK_SIZE];
ImageChecksumState ImageChecksum = {0, 0};
uint32_t Method = 0;               // the current file row's method code
uint32_t RowStartBytes = 0;        // bytes done when the current file row began

// Shows "<prefix>  <name>" in the hint line.
void ShowProgressText(const char* prefix, const char* name) {
  char text[300];
  text[0] = 0;
  AppendText(text, prefix);
  if (TextLength(text) + 2u + TextLength(name) < sizeof text) {
    AppendText(text, "  ");
    AppendText(text, name);
  }
  SetDlgItemTextA(MainDialog, ID_HINT, text);
}

void Warn(const char* text, const char* caption, UINT style) {
  MessageBoxA(MainDialog, text, caption, style);
}

void Abandon() { FinishOperation(); }

void NextRow() {
  ++CurrentItem;
  PostNextStep();
}

void ShowFolderMessage() {
  Warn(FOLDER_MESSAGE, FolderText, MB_OK);
  SendMessageA(MainDialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(MainDialog, ID_FOLDER_FIELD)), TRUE);
}

// Creates every level of FolderPath below its root, the outermost first; levels that
// exist stay as they are. Returns the offset in FolderPath where the first level that
// this call created begins (FolderPathLength when it created none).
unsigned CreateFolderChain() {
  unsigned firstCreated = FolderPathLength;
  unsigned pos = RootLength;
  while (pos < FolderPathLength) {
    uint32_t b = FindChar(FolderPathLength - pos, FolderPath + pos, '\\');
    unsigned at = pos + b;
    if (at >= FolderPathLength) break;
    FolderPath[at] = 0;
    if (CreateDirectoryA(FolderPath, nullptr) && firstCreated == FolderPathLength) firstCreated = pos;
    FolderPath[at] = '\\';
    pos = at + 1;
  }
  return firstCreated;
}

void SetControlsEnabled(const int* ids, int count, BOOL enabled) {
  for (int i = 0; i < count; ++i) EnableWindow(GetDlgItem(MainDialog, ids[i]), enabled);
}

// The first step of a file row: locate its payload, preserve the prior file, create
// the new one. False when the row had to be abandoned (the message was shown).
bool BeginFileRow(uint32_t* n) {
  const char* path = ItemPath(CurrentItem->name);
  RowStartBytes = BytesDone;
  if (BytesDone == 0) {
    UninstallerPath[0] = 0;
    AppendText(UninstallerPath, path);
  }
  ShowProgressText("Copying", CurrentItem->name);
  ImageChecksum.windowStart = 0;
  ImageChecksum.sum = 0;

  HRSRC resource = FindResourceA(ModuleHandle, MAKEINTRESOURCEA(NextResourceId),
                                 MAKEINTRESOURCEA(PAYLOAD_RESOURCE_TYPE));
  ++NextResourceId;
  if (resource == nullptr) {
    Warn(DATA_MESSAGE, OwnPath, MB_ICONWARNING);
    return false;
  }
  const IMAGE_RESOURCE_DATA_ENTRY* entry = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(resource);
  PayloadStream.file = StreamHandle(SetupFileHandle);
  RemainingBytes = entry->Size;
  uint32_t offset = entry->OffsetToData - OwnImageLayout.sectionDelta;
  Reset();
  Method = entry->CodePage;
  if (BytesDone == 0) {
    Method = 0;
    RemainingBytes = ImageLength(OwnImageLayout);
    offset = 0;
  }
  PayloadStart start = BeginPayload(Method, offset, RemainingBytes);
  if (!start.succeeded) {
    Warn(DECOMPRESSION_MESSAGE, ItemPath(CurrentItem->name), MB_ICONWARNING);
    return false;
  }
  if (Method > 1) {
    RemainingBytes = start.outputSize;
  } else {
    // The two look-ahead bytes, high byte first; a shorter item keeps only its own.
    *n = 2;
    ChunkBuffer[0] = start.firstBytes[0];
    ChunkBuffer[1] = start.firstBytes[1];
  }
  if (PayloadStream.file == INVALID_STREAM_HANDLE) {
    Warn(DATA_MESSAGE, OwnPath, MB_ICONWARNING);
    return false;
  }
  if (!JournalItemFile(CurrentItem->name)) return false;
  path = ItemPath(CurrentItem->name);
  OutputFileHandle = CreateNewFile(path);
  if (OutputFileHandle == INVALID_HANDLE_VALUE) {
    Warn(CREATE_MESSAGE, path, MB_OK);
    return false;
  }
  return true;
}

// Makes the next step begin the current file row again. After a failed refill the
// stream's window holds older bytes and a decoder has already taken bits from them, so
// going on from where the stream stands would write wrong bytes; the row instead
// starts over from its first byte (the bytes read before the failure included), into
// the same file, which its first step empties again.
void RestartFileRow() {
  --NextResourceId;
  BytesDone = RowStartBytes;
  UpdateProgress();
  ReleaseInstallFiles();
}

// Reads the written file back; true when its CRC-32 is the expected one.
bool VerifyFile(const char* path, uint32_t expected) {
  ShowProgressText("Verifying integrity of", CurrentItem->name);
  uint32_t crc = CRC32_INITIAL;
  OutputFileHandle = OpenForReading(path);
  if (OutputFileHandle != INVALID_HANDLE_VALUE) {
    uint32_t k;
    do {
      k = ReadBytes(OutputFileHandle, ChunkBuffer, CHUNK_SIZE);
      if (k > CHUNK_SIZE) break;
      crc = Crc32Update(CRC32_POLYNOMIAL, crc, ChunkBuffer, k);
    } while (k == CHUNK_SIZE);
  }
  ReleaseInstallFiles();
  return ~crc == expected;
}

void FileStep() {
  uint32_t n = 0;
  bool readError = false;
  if (PayloadStream.file == INVALID_STREAM_HANDLE) {
    // A failure is cleared when a row begins, not at every step: a refill that fails
    // as the last byte of a step is taken must stop the next step, which would
    // otherwise take the old bytes of the block that the failed refill tagged.
    PayloadStream.ReadFailed = false;
    if (!BeginFileRow(&n)) {
      Abandon();
      return;
    }
    // The look-ahead bytes came from the positioning read: a failure that concerns
    // them counts like one before any other byte (an item of one or two bytes takes
    // no byte in the loop below).
    readError = n > 0 && PayloadStream.ReadFailed;
  }
  if (Method == PAYLOAD_METHOD_CODED) {
    while (!readError && n < CHUNK_SIZE && n < RemainingBytes) {
      if (PayloadStream.ReadFailed) {
        readError = true;
        break;
      }
      ChunkBuffer[n++] = NextPayloadByte(Method);
    }
  } else {
    // Stored bytes (every other method takes CurrentByte then Advance per byte): whole
    // runs per block. TakeBytes stops short only after a refill that set ReadFailed,
    // where the byte loop above would have noticed it before the next byte.
    uint32_t limit = RemainingBytes < CHUNK_SIZE ? RemainingBytes : CHUNK_SIZE;
    if (!readError && n < limit) {
      n += TakeBytes(ChunkBuffer + n, limit - n);
      readError = n < limit;
    }
  }
  if (readError) {
    if (MessageBoxA(MainDialog, READ_ERROR_MESSAGE, OwnPath, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY) {
      RestartFileRow();
      PostNextStep();
    } else {
      Abandon();
    }
    return;
  }
  if (n > RemainingBytes) n = RemainingBytes;
  RemainingBytes -= n;
  const bool image = CurrentItem == FirstFileItem();
  if (image) {
    PatchImageChunk(OwnImageLayout, ChunkBuffer, ImageChecksum.windowStart);
    AddImageChecksum(&ImageChecksum, ChunkBuffer, n);
    ImageChecksum.windowStart += n;
  }
  const char* path = ItemPath(CurrentItem->name);
  if (WriteBytes(OutputFileHandle, ChunkBuffer, n) != 0) {
    Warn(WRITE_ERROR_MESSAGE, path, MB_ICONWARNING);
    Abandon();
    return;
  }
  BytesDone += n;
  UpdateProgress();
  if (n == CHUNK_SIZE) {
    PostNextStep();
    return;
  }
  if (image) {
    uint8_t sum[4];
    uint32_t value = FinishImageChecksum(ImageChecksum, BytesDone);
    for (int i = 0; i < 4; ++i) sum[i] = uint8_t(value >> (8 * i));
    SeekTo(OutputFileHandle, OwnImageLayout.eLfanew + PE_CHECKSUM);
    WriteBytes(OutputFileHandle, sum, 4);
  }
  PayloadStream.file = INVALID_STREAM_HANDLE;
  ReleaseInstallFiles();
  if (CurrentItem->expectedCrc != 0 && !VerifyFile(path, CurrentItem->expectedCrc)) {
    Warn(INTEGRITY_MESSAGE, ItemPath(CurrentItem->name), MB_ICONWARNING);
    Abandon();
    return;
  }
  NextRow();
}

}  // namespace

namespace {

// One pass over the shortcut rows in the group that ShortcutFolder holds. Returns the
// fallback argument n (0 or 1) when the pass must fall back from the all-users group
// to the current user's, or -1 when it went through.
int ShortcutPass(int* failures) {
  if (CreateGroupFolder()) JournalCreatedGroupFolder();
  bool ok = JournalShortcuts(JournalPhase::Preserve, AllUsersScope == 0 ? 1 : 0);
  if (!ok && AllUsersScope != 0) return 0;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_SHORTCUT) {
      ShowProgressText("Creating shortcut for", row->name);
      PumpMessages();
      // FolderPath holds the path of the row before this one: the shortcut's target.
      int icon = (row == FirstFileItem() + 1) ? 1 : 0;
      if (!CreateShortcut(row->name, FolderPath, icon)) {
        if (ScopeFallbackAllowed) return 1;
        ++*failures;
      }
      ScopeFallbackAllowed = 0;
    }
    ItemPath(row->name);
  }
  return -1;
}

// Puts the all-users group's shortcuts and uninstall values back and continues in the
// current user's scope.
void FallBackToCurrentUser(int n) {
  JournalShortcuts(JournalPhase::Restore, n);
  RollbackPhase = JournalPhase::Restore;
  JournalUninstallValues();
  AllUsersScope = 0;
  RollbackPhase = JournalPhase::Preserve;
  JournalUninstallValues();
  LocateProgramsFolder(0);
  ScopeFallbackAllowed = 0;
}

void MakeShortcuts() {
  int failures = 0;
  AllUsersScope = CommonProgramsAvailable;
  LocateProgramsFolder(AllUsersScope);
  ScopeFallbackAllowed = AllUsersScope;
  BuildGroupPath(GroupText);
  if (ShortcutFolderLength != 0) {
    int fallback = ShortcutPass(&failures);
    if (fallback >= 0) {
      FallBackToCurrentUser(fallback);
      BuildGroupPath(GroupText);
      if (ShortcutFolderLength != 0) ShortcutPass(&failures);
    }
  }
  if (failures > 0) MessageBoxA(MainDialog, GROUP_MESSAGE, GroupText, MB_OK);
}

bool WriteInstallMarker() {
  const char* path = ItemPath(INSTALL_MARKER_NAME);
  if (!JournalItemFile(INSTALL_MARKER_NAME)) return false;
  path = ItemPath(INSTALL_MARKER_NAME);
  OutputFileHandle = CreateNewFile(path);
  if (OutputFileHandle == INVALID_HANDLE_VALUE) {
    Warn(CREATE_MESSAGE, path, MB_OK);
    return false;
  }
  if (WriteBytes(OutputFileHandle, INSTALL_MARKER_CONTENT, TextLength(INSTALL_MARKER_CONTENT)) != 0) {
    Warn(WRITE_ERROR_MESSAGE, path, MB_ICONWARNING);
    return false;
  }
  ReleaseInstallFiles();
  return true;
}

}  // namespace

void ReleaseInstallFiles() {
  if (OutputFileHandle != INVALID_HANDLE_VALUE) {
    CloseFile(OutputFileHandle);
    OutputFileHandle = INVALID_HANDLE_VALUE;
  }
  PayloadStream.file = INVALID_STREAM_HANDLE;
}

namespace {

// StartInstall's work: the checks, the agreement, the preservation of the settings and
// the uninstall entry, and the first step posted.
void BeginInstall() {
  if (!RefreshFolder()) {
    ShowFolderMessage();
    return;
  }
  unsigned firstCreated = CreateFolderChain();
  DWORD attributes = GetFileAttributesA(FolderText);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    RemoveFolderLevels(firstCreated);  // only the levels that this call created
    ShowFolderMessage();
    return;
  }
  // TODO(integration): the files-in-use test runs here and may end the command.
  if (DialogBoxParamA(ModuleHandle, MAKEINTRESOURCEA(AGREEMENT_DIALOG_ID), MainDialog,
                      AgreementDialog, 0) != 1) {
    // Declined: nothing has changed, not even the folders made for the checks.
    RemoveFolderLevels(firstCreated);
    return;
  }

  BytesDone = 0;
  RollbackPhase = JournalPhase::Preserve;
  EnableWindow(GetDlgItem(MainDialog, ID_INSTALL), FALSE);
  PublicationInstalled = 0;
  ShowInstallStatus();
  static const int PANEL[] = {ID_GROUP_FIELD, ID_FOLDER_FIELD, ID_GROUP_LABEL, ID_FOLDER_LABEL,
                              ID_BROWSE, ID_RESET};
  SetControlsEnabled(PANEL, sizeof PANEL / sizeof PANEL[0], FALSE);
  InstallationPresent = 1;
  SetDlgItemTextA(MainDialog, ID_EXIT, "&Stop");

  JournalSettingsValues();
  WriteSettingText("Installed", "Group", GroupText);
  WriteSettingText("Installed", "Folder", FolderText);
  AllUsersScope = CommonProgramsAvailable;
  JournalUninstallValues();

  InstallRunning = 1;
  SetupFileHandle = OpenForReading(OwnPath);
  NextResourceId = CERTIFICATE_RESOURCE_ID;
  CurrentItem = InstallItemTable;
  EnableWindow(GetDlgItem(MainDialog, ID_UNINSTALL), FALSE);
  PayloadStream.file = INVALID_STREAM_HANDLE;
  OutputFileHandle = INVALID_HANDLE_VALUE;
  PostNextStep();
}

}  // namespace

void StartInstall() {
  // A completed installation keeps Install locked until an uninstall.
  if (InstallLocked || InstallCommandActive) return;
  InstallCommandActive = true;
  BeginInstall();
  InstallCommandActive = false;
}

namespace {

void RunStep() {
  if (CurrentItem == InstallItemEnd()) {
    FinishInstall();
    return;
  }
  switch (CurrentItem->kind) {
    case ITEM_INI_FILE:
      ItemPath(CurrentItem->name);
      if (!JournalItemFile(CurrentItem->name)) {
        Abandon();
        return;
      }
      NextRow();
      return;
    case ITEM_FILE:
      FileStep();
      return;
    default:
      NextRow();
      return;
  }
}

}  // namespace

void RunInstallStep() {
  if (InstallCommandActive) return;
  InstallCommandActive = true;
  RunStep();
  InstallCommandActive = false;
}

void FinishInstall() {
  CloseFile(SetupFileHandle);
  SetupFileHandle = INVALID_HANDLE_VALUE;
  if (!WriteInstallMarker()) {
    Abandon();
    return;
  }
  if (GroupText[0] != 0) MakeShortcuts();
  WriteUninstallEntry();
  WriteSettingNumber("Installed", "AllUsers", AllUsersScope);
  SetCursor(ArrowCursor);
  if (!InstallRunning) return;  // Stop was clicked while the shortcuts were made

  OpenOffered = 1;
  SetDlgItemTextA(MainDialog, ID_EXIT, "&Open");
  InstallRunning = 0;
  PublicationInstalled = 1;
  InstallLocked = 1;
  UpdateButtonStates();
  SendMessageA(MainDialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(MainDialog, ID_EXIT)), TRUE);
  DiscardPriorState();
  // The hint line still names the last shortcut made; until the hint line follows the
  // focus, empty it.
  SetDlgItemTextA(MainDialog, ID_HINT, "");
}

void ExitOpenStopCommand() {
  if (InstallRunning) {
    FinishOperation();  // Stop: the step in progress completes, no further one follows
    return;
  }
  if (InstallCommandActive) {
    // Exit clicked again while the stopped step finishes: the close request waits in
    // the queue (the pump keeps it there) until the step has returned.
    PostMessageA(MainDialog, WM_CLOSE, 0, 0);
    return;
  }
  if (OpenOffered && PublicationInstalled) {
    const char* path = ItemPath(InstallItemTable[PUBLICATION_ITEM].name);
    if (LaunchPublication(MainDialog, path, FolderText) == 0) {
      MessageBoxA(MainDialog, LAUNCH_MESSAGE, path, MB_ICONWARNING);
    }
  }
  CloseMainDialog();
}
