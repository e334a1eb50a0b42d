#include "base/process_values.h"
#include "startup/process_state.h"
#include "base/system_library.h"
#include "startup/startup.h"

#include "base/build_constants.h"
#include "install/image_layout.h"
#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "base/text_util.h"
#include "rollback/cleanup_script.h"
#include "startup/identity.h"
#include "startup/link.h"
#include "startup/scope.h"
#include "startup/task.h"
#include "ui/main_dialog.h"

const char CONFLICT_CAPTION[] = "This process was not able to proceed due to a conflict";
const char CONFLICT_SECURITY_TEXT[] =
    "There may be a security difficulty or some other resource issue.";
#define CONFLICT_TAIL "\nPlease close it and click [Retry]\nor click [Cancel] to switch to it."
const char CONFLICT_SETUP_TEXT[] =
    "Setup (possibly for a different version) is already running." CONFLICT_TAIL;
const char CONFLICT_UNINSTALLER_TEXT[] =
    "The uninstaller (possibly for a different version) is running." CONFLICT_TAIL;

namespace {

constexpr int SETUP_ICON = 101;
constexpr int UNINSTALLER_ICON = 103;
constexpr unsigned MIN_NAME_ROOM = 12;    // an 8.3 name always fits
constexpr unsigned LONGEST_PATH = 259;    // characters of a path buffer without its terminator
constexpr DWORD SECURITY_ATTRIBUTES_LENGTH = 12;  // nLength of the 32-bit structure
static_assert(sizeof(SECURITY_ATTRIBUTES) == SECURITY_ATTRIBUTES_LENGTH, "32-bit layout");
constexpr UINT CONFLICT_STYLE = MB_RETRYCANCEL | MB_ICONERROR;  // 0x15
// What every account may do with the start-up mutex: wait on it and release it.
constexpr DWORD STARTUP_MUTEX_ACCESS = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// How long start-up waits for another instance's start-up. Without the user that one
// holds the mutex for a few hundred milliseconds (its identity read, its dialog's
// initialisation); with the user, for as long as its scope question stays open. After
// the wait the conflict message says so, and its Retry waits again: a wait too short
// costs a click, one without end leaves the user with nothing on the screen.
constexpr DWORD STARTUP_MUTEX_WAIT_MS = 30000;

// What one start-up pass ended with.
enum PassResult : uint8_t {
  PASS_INVALID = 0,
  PASS_EXIT = 1,   // end the process with the pass's exit code
  PASS_RETRY = 2,  // the user chose Retry in the conflict message: a fresh pass
};

// ---- Run mode and the clean-up after the dialog ---------------------------------------

// The layout of the mapped module decides the run mode: the setup carries payload
// after resource 1999; the uninstaller copy ends there (and a malformed image is
// taken as the uninstaller, which installs nothing).
RunModeKind CaptureRunMode() {
  CaptureOwnImageLayout(reinterpret_cast<const uint8_t*>(Process.ModuleHandle));
  return OwnImageLayout.runMode == IMAGE_RUN_SETUP ? RUN_MODE_SETUP : RUN_MODE_UNINSTALLER;
}

// The uninstaller that the uninstall could not delete (it was this program) goes with
// the clean-up script, unless an installation completed after the uninstall.
void RunCleanupIfLeftBehind() {
  if (UninstallerLeftBehind && !Flags.PublicationInstalled) RunCleanupScript();
}

// ---- The pass -----------------------------------------------------------------------

void CloseStartupMutex();

void ReadOwnPath() {
  DWORD length = GetModuleFileNameA(Process.ModuleHandle, ProcessState.OwnPath, LONGEST_PATH);
  if (length > LONGEST_PATH) length = LONGEST_PATH;
  ProcessState.OwnPath[length] = 0;
}

// The start-up mutex's security: every account may wait on it and release it, and do
// nothing more (neither change its security nor take it over); its owner keeps every
// right through the owner-rights entry (an unknown identifier before Windows Vista,
// where the owner keeps the implicit right to read and change the security).
struct MutexSecurity {
  SECURITY_DESCRIPTOR descriptor;
  DWORD everyone[SECURITY_MAX_SID_SIZE / sizeof(DWORD)];
  DWORD ownerRights[SECURITY_MAX_SID_SIZE / sizeof(DWORD)];
  DWORD acl[(sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)) / sizeof(DWORD)];
};
constexpr DWORD OWNER_RIGHTS_RID = 4;  // S-1-3-4

// A security identifier of one sub-authority into `sid` (SECURITY_MAX_SID_SIZE bytes).
bool MakeSid(PSID sid, SID_IDENTIFIER_AUTHORITY authority, DWORD subAuthority) {
  if (!InitializeSid(sid, &authority, 1)) return false;
  *GetSidSubAuthority(sid, 0) = subAuthority;
  return true;
}

bool BuildMutexSecurity(MutexSecurity* security) {
  PACL acl = reinterpret_cast<PACL>(security->acl);
  return MakeSid(security->everyone, SECURITY_WORLD_SID_AUTHORITY, SECURITY_WORLD_RID) &&
         MakeSid(security->ownerRights, SECURITY_CREATOR_SID_AUTHORITY, OWNER_RIGHTS_RID) &&
         InitializeAcl(acl, sizeof security->acl, ACL_REVISION) &&
         AddAccessAllowedAce(acl, ACL_REVISION, STARTUP_MUTEX_ACCESS, security->everyone) &&
         AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, security->ownerRights) &&
         InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE);
}

// Creates the mutex named SETUP_TITLE, owned initially, with MutexSecurity; when another
// instance made it, opens it for waiting and releasing and waits for it at most
// STARTUP_MUTEX_WAIT_MS. True when this instance owns it (also when the one before ended
// without letting it go). False, with no handle kept, when it cannot be created or
// opened so (another kind of object has the name, or its security was made to refuse
// these rights) or the wait runs out: start-up then ends in the conflict message, and
// never goes on without the rule.
bool TakeStartupMutex() {
  MutexSecurity security;
  FillBytes(sizeof security, &security, 0);
  SECURITY_ATTRIBUTES attributes;
  FillBytes(sizeof attributes, &attributes, 0);
  attributes.nLength = SECURITY_ATTRIBUTES_LENGTH;
  attributes.bInheritHandle = FALSE;
  attributes.lpSecurityDescriptor = &security.descriptor;
  if (!BuildMutexSecurity(&security)) return false;
  ProcessState.StartupMutex = CreateMutexA(&attributes, TRUE, SETUP_TITLE);
  DWORD error = GetLastError();
  if (Process.StartupMutex == nullptr && error == ERROR_ACCESS_DENIED) {
    ProcessState.StartupMutex = OpenMutexA(STARTUP_MUTEX_ACCESS, FALSE, SETUP_TITLE);
    error = ERROR_ALREADY_EXISTS;
  }
  if (Process.StartupMutex == nullptr) return false;
  if (error != ERROR_ALREADY_EXISTS) return true;
  DWORD waited = WaitForSingleObject(Process.StartupMutex, STARTUP_MUTEX_WAIT_MS);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
  CloseStartupMutex();
  return false;
}

HWND FindInstanceWindow() {
  HWND window = FindWindowA(nullptr, SETUP_TITLE);
  if (window == nullptr) window = FindWindowA(nullptr, UNINSTALL_TITLE);
  return window;
}

void BuildUninstallKeyPath() {
  ProcessState.UninstallKeyPath[0] = 0;
  AppendText(ProcessState.UninstallKeyPath, UNINSTALL_KEY_BASE);
  AppendText(ProcessState.UninstallKeyPath, FULL_TITLE);
}

// The ordinary run: the main dialog. Returns the exit code; *goOn is set when the
// helper/conflict step follows (an Admin relaunch left an elevated child in
// Process.PeerProcess).
int RunOrdinary(bool* goOn) {
  *goOn = false;
  SetErrorMode(SEM_FAILCRITICALERRORS);
  ProcessState.WaitCursor = LoadCursorA(nullptr, IDC_WAIT);
  ProcessState.ArrowCursor = LoadCursorA(nullptr, IDC_ARROW);
  ProcessState.FolderCapacity = ComputeFolderCapacity(InstallItemTable, INSTALL_ITEM_COUNT, INSTALL_MARKER_NAME);
  if (Process.FolderCapacity == 0) return EXIT_CANNOT_RUN;
  BuildUninstallKeyPath();
  // Provides the rich edit control of the agreement dialog; stays loaded until the
  // process ends.
  if (LoadSystemLibrary("riched32.dll") == nullptr) return EXIT_CANNOT_RUN;
  DialogBoxParamA(Process.ModuleHandle, MAKEINTRESOURCEA(MAIN_DIALOG_TEMPLATE), nullptr, MainDialogProc, 0);
  ReleaseDialogResources();
  RunCleanupIfLeftBehind();
  *goOn = Process.PeerProcess != nullptr;
  return EXIT_NORMAL;
}

// Shows the conflict message for the window found (or none); true on Retry.
bool AskAfterConflict(HWND found) {
  const char* text = CONFLICT_SECURITY_TEXT;
  if (found != nullptr) {
    int length = GetWindowTextLengthA(found);
    if (length < 0) length = 0;
    char* caption = static_cast<char*>(LocalAlloc(LMEM_FIXED, SIZE_T(length) + 1));
    if (caption != nullptr) {
      caption[0] = 0;
      GetWindowTextA(found, caption, length + 1);
      text = ConflictText(true, caption, SETUP_TITLE, UNINSTALL_TITLE);
      LocalFree(caption);
    } else {
      text = CONFLICT_SETUP_TEXT;
    }
  }
  return MessageBoxA(nullptr, text, CONFLICT_CAPTION, CONFLICT_STYLE) == IDRETRY;
}

void CloseStartupMutex() {
  if (Process.StartupMutex != nullptr) CloseHandle(Process.StartupMutex);
  ProcessState.StartupMutex = nullptr;
}

// With no instance window on the screen, the scope question where it applies: Yes
// starts the elevated child as the peer. False when the user cancelled (the pass ends).
bool ChooseScope() {
  if (!Process.Identity.OfferScopeChoice) return true;
  INT_PTR answer = AskInstallationScope();
  if (answer == IDYES) {
    ProcessState.PeerProcess = RelaunchElevated();
  } else if (answer == IDCANCEL) {
    ReleaseStartupMutex();
    CloseStartupMutex();
    return false;
  }
  return true;
}

// After a conflict or a peer: serves the peer as its helper where this instance can,
// otherwise brings the window found to the front. True when the conflict message is
// to be shown.
bool ServeOrShowConflict(HWND found, bool linkServer) {
  bool conflict = false;
  if (!Process.Identity.RunsAsOtherUser && Process.Identity.InteractiveUserKnown && linkServer) {
    ReleaseStartupMutex();
    ServeLink(Process.PeerProcess);
  } else {
    conflict = true;
    if (found != nullptr) {
      BringWindowToTop(found);
      SetForegroundWindow(GetLastActivePopup(found));
    }
  }
  if (Process.PeerProcess != nullptr) CloseHandle(Process.PeerProcess);
  ProcessState.PeerProcess = nullptr;
  return conflict;
}

// The end of a pass that met a conflict: the message, then the mutex let go. The mutex
// stays owned while the message is shown, so that no other instance passes its
// start-up meanwhile.
PassResult EndWithConflictMessage(HWND found) {
  bool again = AskAfterConflict(found);
  if (Process.StartupMutex != nullptr) {
    // A new pass takes the mutex again; give up this pass's ownership first, or the
    // recursive count would keep other instances waiting after the dialog released it.
    if (again) ReleaseMutex(Process.StartupMutex);
    CloseStartupMutex();
  }
  return again ? PASS_RETRY : PASS_EXIT;
}

PassResult RunStartupPass(int* exitCode) {
  *exitCode = EXIT_NORMAL;
  ProcessState.PeerProcess = nullptr;
  CloseLink();
  ReadOwnPath();
  ProcessState.RunMode = CaptureRunMode();
  LoadProgramIcons();
  ProcessState.WindowTitle = ProcessState.RunMode == RUN_MODE_SETUP ? SETUP_TITLE : UNINSTALL_TITLE;
  DetectIdentity();
  if (!TakeStartupMutex()) return EndWithConflictMessage(nullptr);

  HWND found = FindInstanceWindow();
  // A window with the title whose process runs another file (any program can make
  // one) is never served: this instance goes to the conflict message as for a window it
  // cannot serve. Before Windows Vista the image cannot be told, and the window is taken.
  bool foreignWindow = false;
  if (found != nullptr) {
    DWORD processId = 0;
    GetWindowThreadProcessId(found, &processId);
    foreignWindow = CanTellProcessImages() && !IsOwnInstance(processId, false);
    if (!foreignWindow) ProcessState.PeerProcess = OpenPeerProcess(processId);
  } else if (!ChooseScope()) {
    return PASS_EXIT;
  }

  bool linkServer = false;
  // An instance that would itself need a helper never offers to be one.
  if (!Process.Identity.LaunchViaHelper) linkServer = CreateLinkServer();

  bool conflict = false;
  bool helperOrConflict = found != nullptr || Process.PeerProcess != nullptr;
  if (!helperOrConflict) {
    *exitCode = RunOrdinary(&helperOrConflict);
    if (*exitCode != EXIT_NORMAL) return PASS_EXIT;
  }
  if (helperOrConflict) conflict = ServeOrShowConflict(found, linkServer && !foreignWindow);

  // Deletes the scheduled task that this instance made for a helper, if any.
  if (Process.Identity.LaunchViaHelper) LaunchAsInteractiveUser(0);
  CloseLink();
  if (!conflict) {
    CloseStartupMutex();
    return PASS_EXIT;
  }
  return EndWithConflictMessage(found);
}

}  // namespace

unsigned ComputeFolderCapacity(const InstallItem* rows, int count, const char* markerName) {
  unsigned longest = TextLength(markerName);
  if (longest < MIN_NAME_ROOM) longest = MIN_NAME_ROOM;
  for (int i = 0; i < count; ++i) {
    if (IsItemFileRow(rows[i])) {
      unsigned length = TextLength(rows[i].name);
      if (length > longest) longest = length;
    }
    if (longest > LONGEST_PATH) longest = LONGEST_PATH;
  }
  if (longest > LONGEST_PATH) longest = LONGEST_PATH;
  return LONGEST_PATH - longest;
}

const char* ConflictText(bool windowFound, const char* caption, const char* setupTitle,
                         const char* uninstallTitle) {
  if (!windowFound) return CONFLICT_SECURITY_TEXT;
  uint16_t setupLength = TextLength(setupTitle);
  uint16_t uninstallLength = TextLength(uninstallTitle);
  bool titlesDiffer = setupLength != uninstallLength ||
                      CompareBytes(setupLength, setupTitle, uninstallTitle) != 0;
  bool isUninstaller = TextLength(caption) == uninstallLength &&
                       CompareBytes(uninstallLength, caption, uninstallTitle) == 0;
  return titlesDiffer && isUninstaller ? CONFLICT_UNINSTALLER_TEXT : CONFLICT_SETUP_TEXT;
}

void LoadProgramIcons() {
  if (Process.BigProgramIcon != nullptr) DestroyIcon(Process.BigProgramIcon);
  if (Process.SmallProgramIcon != nullptr) DestroyIcon(Process.SmallProgramIcon);
  int id = Process.RunMode == RUN_MODE_SETUP ? SETUP_ICON : UNINSTALLER_ICON;
  ProcessState.BigProgramIcon = static_cast<HICON>(
      LoadImageA(Process.ModuleHandle, MAKEINTRESOURCEA(id), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                 GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  ProcessState.SmallProgramIcon = static_cast<HICON>(
      LoadImageA(Process.ModuleHandle, MAKEINTRESOURCEA(id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

void ReleaseDialogResources() {
  ReleaseMainDialogResources();
  if (Process.BigProgramIcon != nullptr) DestroyIcon(Process.BigProgramIcon);
  if (Process.SmallProgramIcon != nullptr) DestroyIcon(Process.SmallProgramIcon);
  ProcessState.BigProgramIcon = nullptr;
  ProcessState.SmallProgramIcon = nullptr;
}

int RunStartup(HINSTANCE module) {
  ProcessState.ModuleHandle = module;
  int exitCode = EXIT_NORMAL;
  while (RunStartupPass(&exitCode) == PASS_RETRY) {
  }
  return exitCode;
}
