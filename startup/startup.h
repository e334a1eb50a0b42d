// Start-up: run mode, single instance, the process-wide start-up values and the
// start-up pass that runs the main dialog.
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/file_util.h"
#include "install/item_table.h"

// Which of its two roles the program plays; decided from its own image layout.
enum RunModeKind : uint8_t {
  RUN_MODE_SETUP = 1,        // the setup as shipped (carries the payload)
  RUN_MODE_UNINSTALLER = 2,  // the shortened copy written into the installation folder
};

// Start-up values; set by the start-up pass and unchanged for the rest of the run.
extern HINSTANCE ModuleHandle;        // the program's own module: source of its resources
extern char OwnPath[PATH_CAPACITY];   // full path of the program's own file
extern RunModeKind RunMode;
extern const char* WindowTitle;       // SETUP_TITLE or UNINSTALL_TITLE: every window's caption
extern HANDLE StartupMutex;           // named SETUP_TITLE; null when it could not be created
extern HANDLE PeerProcess;            // the other instance (SYNCHRONIZE access, from Vista on also
                                      // PROCESS_QUERY_LIMITED_INFORMATION), or null
extern HICON BigProgramIcon;          // SM_CXICON size, of the current run mode
extern HICON SmallProgramIcon;        // SM_CXSMICON size
extern HCURSOR WaitCursor;            // IDC_WAIT, shown while an operation runs
extern HCURSOR ArrowCursor;           // IDC_ARROW
// The longest installation folder path (trailing backslash included) that leaves room
// for every installed file name in a 260-byte buffer; 0 until start-up computes it.
extern unsigned FolderCapacity;
// "Software\Microsoft\Windows\CurrentVersion\Uninstall\" + the full title.
extern char UninstallKeyPath[PATH_CAPACITY];

// Process exit codes of the start-up pass.
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_CANNOT_RUN = 1;  // FolderCapacity 0 or the rich edit library missing

// Caption and texts of the conflict message.
extern const char CONFLICT_CAPTION[];
extern const char CONFLICT_SECURITY_TEXT[];
extern const char CONFLICT_SETUP_TEXT[];
extern const char CONFLICT_UNINSTALLER_TEXT[];

// Runs start-up passes (a Retry of the conflict message starts a new one) and returns
// the process exit code.
int RunStartup(HINSTANCE module);

// 259 minus the longest name among the marker and the File and IniFile rows (at least
// 12, at most 259): 0 when a name takes the whole buffer.
unsigned ComputeFolderCapacity(const InstallItem* rows, int count, const char* markerName);

// The text of the conflict message: the security text when no window was found;
// otherwise the uninstaller text when the two titles differ and the window's caption is
// exactly `uninstallTitle`, else the setup text. Returns one of the constant texts.
const char* ConflictText(bool windowFound, const char* caption, const char* setupTitle,
                         const char* uninstallTitle);

// Keeps libraries that are loaded by bare name out of the folder the program was
// started from: the DLL search goes to the system directory where the platform
// supports it (SetDefaultDllDirectories, looked up at run time) and the current
// directory and the application folder's "DLL directory" slot are emptied.
void RestrictDllSearch();
// LoadLibraryA of the system directory's full path of `name`; null when the path does
// not fit or the library cannot be loaded. The caller frees it with FreeLibrary.
HMODULE LoadSystemLibrary(const char* name);

// Loads the big and small program icons of the current run mode (101 setup, 103
// uninstaller) into BigProgramIcon and SmallProgramIcon.
void LoadProgramIcons();
// Once after the main dialog: deletes the dialog fonts, revokes drag and drop, frees
// the dialog colours and destroys both program icons.
void ReleaseDialogResources();
// Releases StartupMutex (the main dialog calls it when its initialisation is done).
void ReleaseStartupMutex();
