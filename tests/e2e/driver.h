// The end-to-end driver: starts the real setup under Wine, finds its windows and
// message boxes, reads and clicks their controls, waits for the setup to end, and reads
// what it left in the registry and on disk.
//
// Every wait polls a condition with a time-out; nothing sleeps to let things settle.
// Clicks are posted (BM_CLICK, WM_COMMAND, WM_CHAR), never sent, so that a handler that
// opens a modal box cannot block the driver. Texts of another process's windows are
// read with WM_GETTEXT (GetWindowText answers '' for another process's edit controls).
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

constexpr DWORD WAIT_MS = 10000;     // default time-out of every wait
constexpr DWORD POLL_MS = 20;        // poll period of every wait

// One started setup (or other program) process.
struct SetupProcess {
  PROCESS_INFORMATION info = {};  // handles and ids; handles are null until started
  bool started = false;
};

// The setup's Windows path, from the runner's SETUP_EXE; empty when it is not set.
std::string SetupPath();

// Whom a started program runs as. Wine runs every process as an elevated administrator
// (its token is the full half of a split administrator account); the other accounts get
// a filtered token made from it: the linked, limited token (TokenElevation 0,
// TokenElevationType 3) with the Administrators group for deny only, which is what an
// administrator's ordinary session on Windows has. Wine checks no access rights, so
// the filtered process may do everything the elevated one may; it only sees itself as
// a user without administrator rights.
enum SetupAccount {
  // A user without administrator rights on a machine whose policy switches user
  // account control off ("EnableLUA" REG_DWORD 0, written into the prefix before the
  // start): no scope choice, no Admin button, the default folder under the application
  // data folder, and the instance may serve an elevated one as its helper. The default.
  ACCOUNT_STANDARD_USER = 1,
  // The same user with user account control on (the policy value removed): the setup
  // offers the scope choice at start and shows the Admin button.
  ACCOUNT_STANDARD_USER_UAC = 2,
  // Wine's own token: an elevated administrator. The setup opens the publication
  // through a helper and defaults to the Program Files folder.
  ACCOUNT_ELEVATED_ADMIN = 3,
};

// Starts `path` in `workDir` (null: the driver's own) as `account`: CreateProcessAsUserA
// with the filtered token, or CreateProcessA for the elevated administrator. Returns
// false when the process could not be created.
bool StartProgram(SetupProcess& process, const std::string& path, const char* workDir = nullptr,
                  SetupAccount account = ACCOUNT_STANDARD_USER);
// Starts the setup of SetupPath().
bool StartSetup(SetupProcess& process, SetupAccount account = ACCOUNT_STANDARD_USER);
// Waits until the process has ended; true and its exit code when it ended in time.
bool WaitForExit(SetupProcess& process, DWORD timeoutMs, DWORD* exitCode);
// True while the process runs.
bool IsRunning(const SetupProcess& process);
// Terminates the process if it still runs and closes its handles. Returns true when it
// was still running.
bool EndProcess(SetupProcess& process);

// Polls `condition` every POLL_MS until it holds (true) or the time-out passes (false).
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = WAIT_MS);

// A visible top-level window of process `pid` whose class is `className` (null: any)
// and whose caption is exactly `caption` (null: any); null when there is none.
HWND FindProcessWindow(DWORD pid, const char* className, const char* caption);
// Waits for a visible dialog (class "#32770") of `pid` with that exact caption.
HWND WaitForDialog(DWORD pid, const char* caption, DWORD timeoutMs = WAIT_MS);
// Waits for a visible message box of `pid` with that exact caption: a dialog that has
// the message box's text control (id 0xFFFF).
HWND WaitForMessageBox(DWORD pid, const char* caption, DWORD timeoutMs = WAIT_MS);
// The text of a message box (its static control 0xFFFF).
std::string MessageBoxText(HWND box);

// The text of any window, read with WM_GETTEXT; "(no answer)" when the window's thread
// does not answer within 3 s.
std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
bool ControlEnabled(HWND dialog, int id);
bool ControlVisible(HWND dialog, int id);
// The control's rectangle in the dialog's client coordinates; empty when the control
// does not exist.
RECT ControlRect(HWND dialog, int id);
// Width and height of the window's client area, as a rectangle at 0,0.
RECT ClientRect(HWND window);
// The entries of a combo box's list, in list order.
std::vector<std::string> ComboEntries(HWND combo);
// Posts BM_CLICK to the control. False when the control does not exist.
bool Click(HWND dialog, int id);
// Posts WM_COMMAND (id, notification 0) to the dialog.
bool PostCommand(HWND dialog, int id);
// Replaces the text of an edit control the way typing does: selects everything and
// posts one WM_CHAR per character, then waits until the control shows the text.
bool TypeText(HWND edit, const std::string& text, DWORD timeoutMs = WAIT_MS);
// The window that has the keyboard focus in the thread of `window`, or null.
HWND FocusOf(HWND window);
// The window that holds the mouse capture in the thread of `window`, or null: an edit
// control holds it from a press until it has taken the release, a drag of OLE drag and
// drop until the drag is over.
HWND CaptureOf(HWND window);

// Pixels of a control at x,y of size cx,cy in dialog units, in a dialog in the font
// `face` at `points`, as the dialog manager places it (position and size each scaled by
// MapDialogRect on a dialog of the driver's own made with that font).
RECT DialogUnitsToPixels(const char* face, WORD points, int x, int y, int cx, int cy);

// Every window of `pid` (0: the visible ones of every process, each with its process
// id): each top-level window with its caption, class, rectangle and state, and below it each
// child with id, class, text, rectangle and state. Printed by failing scenarios, and
// by the harness for a test that timed out or left processes running.
std::string DescribeWindows(DWORD pid);

// Registry and disk.
bool ReadRegistryString(HKEY root, const char* key, const char* value, std::string* out);
bool RegistryKeyExists(HKEY root, const char* key);
bool RegistryValueExists(HKEY root, const char* key, const char* value);
bool FileExists(const std::string& path);
// The names in a folder, one per line; "(no folder)" when it cannot be listed.
std::string ListFolder(const std::string& folder);
// "ProgramFilesDir" of HKLM\Software\Microsoft\Windows\CurrentVersion; empty if absent.
std::string ProgramFilesFolder();
// The current user's application data folder; empty if unknown.
std::string AppDataFolder();
// Whether the driver's own token is a member of the built-in Administrators group.
bool DriverIsAdministrator();

// One setup run inside a test. At the test's first failure every live session prints
// the windows of its setup (DescribeWindows). The session's end terminates a setup that
// still runs, so that no test leaves a process behind, and fails the test if it had
// passed so far: a scenario ends its setups itself.
class SetupSession {
 public:
  SetupSession();
  SetupSession(const SetupSession&) = delete;
  SetupSession& operator=(const SetupSession&) = delete;
  ~SetupSession();

  // Starts the setup as `account` and waits for its main dialog (caption `caption`).
  // Returns the dialog, or null (with the reason added to the test's failure) when
  // either fails.
  HWND Start(const char* caption, DWORD timeoutMs = WAIT_MS, SetupAccount account = ACCOUNT_STANDARD_USER);
  DWORD Pid() const { return process_.info.dwProcessId; }
  SetupProcess& Process() { return process_; }
  HWND Dialog() const { return dialog_; }
  // Prints the setup's windows, or its exit code when it has ended.
  void PrintWindows() const;

 private:
  SetupProcess process_;
  HWND dialog_ = nullptr;
};
