// The end-to-end driver (see driver.h).
#include "driver.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr UINT TEXT_TIMEOUT_MS = 3000;  // answer time allowed for WM_GETTEXT
constexpr int MESSAGE_BOX_TEXT_ID = 0xFFFF;

// Carries the criteria to MatchTopLevel through the LPARAM of EnumWindows and the match back. A
// null className or caption matches any window, while an empty caption matches only a window
// without text.
struct WindowSearch {
  DWORD pid;
  const char* className;
  const char* caption;
  HWND found;
};

std::string ClassOf(HWND window) {
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM param) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // The caption test comes last because it sends messages that a hung window can hold up for
  // seconds; windows of other processes never get that far.
  if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
  if (search->className && ClassOf(window) != search->className) return TRUE;
  if (search->caption && WindowText(window) != search->caption) return TRUE;
  search->found = window;
  // FALSE ends the enumeration, so the first match in EnumWindows order is kept.
  return FALSE;
}

// Keeps a window's entry on one line of the listing by writing line breaks as escapes; quotes and
// backslashes in the text stay as they are.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

std::string RectText(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  char text[96];
  // Screen coordinates, with the size worked out from the edges: 10,20,110,70 prints as "(10,20
  // 100x50)".
  std::snprintf(text, sizeof text, "(%ld,%ld %ldx%ld)", r.left, r.top, r.right - r.left, r.bottom - r.top);
  return text;
}

std::string StateText(HWND window) {
  std::string s = IsWindowVisible(window) ? "visible" : "hidden";
  s += IsWindowEnabled(window) ? " enabled" : " disabled";
  return s;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// Appends a dialog template string (UTF-16, terminated) to a template buffer.
void AppendWide(std::vector<WORD>& buffer, const char* text) {
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Each
  // byte makes one UTF-16 unit, so only Latin-1 text converts correctly.
  for (const char* p = text; *p; ++p) buffer.push_back(static_cast<unsigned char>(*p));
  buffer.push_back(0);
}

INT_PTR CALLBACK EmptyDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

// The sessions of the running scenario; their windows are printed at its first failure.
std::vector<const SetupSession*> LiveSessions;

const char POLICY_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Switches user account control on (the policy value removed) or off ("EnableLUA"
// REG_DWORD 0) for the processes started next.
bool SetUserAccountControlPolicy(bool on) {
  HKEY key = nullptr;
  // Opens the key, or creates it when it is missing; KEY_SET_VALUE is enough for both setting and
  // deleting a value.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, POLICY_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG status;
  if (on) {
    status = RegDeleteValueA(key, "EnableLUA");
    // A value that is already absent is the wanted state, so it counts as success.
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  } else {
    DWORD off = 0;
    status = RegSetValueExA(key, "EnableLUA", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// The filtered token of the driver's own account (see SetupAccount); null on failure.
HANDLE FilteredToken() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own))
    return nullptr;
  TOKEN_LINKED_TOKEN linked = {};
  DWORD size = 0;
  BOOL haveLinked = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
  CloseHandle(own);
  if (!haveLinked || linked.LinkedToken == nullptr) return nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  HANDLE filtered = nullptr;
  // Two subauthorities under the NT authority make S-1-5-32-544, the built-in Administrators
  // group.
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &administrators)) {
    // A disabled SID stays in the token but counts only for deny entries, so a membership check in
    // the started process answers no.
    SID_AND_ATTRIBUTES denyOnly = {administrators, 0};
    if (!CreateRestrictedToken(linked.LinkedToken, 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &filtered))
      filtered = nullptr;
    FreeSid(administrators);
  }
  // The query handed out a handle of its own for the linked token, so it is closed here whether or
  // not the restricted token could be made.
  CloseHandle(linked.LinkedToken);
  return filtered;
}

// Prints the live sessions' windows at the first failed result of a test, while they are still on
// screen. The flag holds back later failures until the next test starts.
class WindowsOnFailure : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { printed_ = false; }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed() || printed_) return;
    printed_ = true;
    for (const SetupSession* session : LiveSessions) session->PrintWindows();
  }

 private:
  bool printed_ = false;
};

// The initializer's side effect is what counts: it registers the listener during static
// initialization, ahead of the tests. GoogleTest owns an appended listener and deletes it.
const bool WindowsOnFailureInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WindowsOnFailure);
  return true;
}();

}  // namespace

std::string SetupPath() {
  const char* path = std::getenv("SETUP_EXE");
  return path ? path : "";
}

bool StartProgram(SetupProcess& process, const std::string& path, const char* workDir, SetupAccount account) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // The quotes keep a path with spaces together as the program's first argument.
  std::string commandLine = "\"" + path + "\"";
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back(0);
  // Cleared first, so that each early return leaves the process marked as not started. A structure
  // that still holds handles must go through EndProcess before it is used again, since a new start
  // overwrites them.
  process.started = false;
  if (account == ACCOUNT_ELEVATED_ADMIN) {
    process.started = CreateProcessA(path.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, workDir,
                                     &startup, &process.info) != 0;
    return process.started;
  }
  // The policy is machine-wide and stays as written after this call. It must be set before the
  // process is created, which may read it at once. The elevated start above returns earlier and so
  // runs under whatever policy is in place.
  if (!SetUserAccountControlPolicy(account == ACCOUNT_STANDARD_USER_UAC)) return false;
  HANDLE token = FilteredToken();
  if (token == nullptr) return false;
  process.started = CreateProcessAsUserA(token, path.c_str(), writable.data(), nullptr, nullptr, FALSE, 0,
                                         nullptr, workDir, &startup, &process.info) != 0;
  CloseHandle(token);
  return process.started;
}

bool StartSetup(SetupProcess& process, SetupAccount account) {
  std::string path = SetupPath();
  return !path.empty() && StartProgram(process, path, nullptr, account);
}

bool WaitForExit(SetupProcess& process, DWORD timeoutMs, DWORD* exitCode) {
  if (!process.started) return false;
  // A failed wait is treated like a time-out. The exit code is written only on success, so callers
  // must not read it after false.
  if (WaitForSingleObject(process.info.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(process.info.hProcess, &code)) return false;
  *exitCode = code;
  return true;
}

bool IsRunning(const SetupProcess& process) {
  // A wait of zero only asks for the state. Unlike a comparison with STILL_ACTIVE, it is not
  // misled by a process that exits with 259.
  return process.started && WaitForSingleObject(process.info.hProcess, 0) == WAIT_TIMEOUT;
}

bool EndProcess(SetupProcess& process) {
  if (!process.started) return false;
  bool running = IsRunning(process);
  if (running) {
    TerminateProcess(process.info.hProcess, 255);
    // TerminateProcess only begins the ending; the wait, limited to WAIT_MS, lets the process be
    // gone before the caller goes on.
    WaitForSingleObject(process.info.hProcess, WAIT_MS);
  }
  CloseHandle(process.info.hThread);
  CloseHandle(process.info.hProcess);
  // Back to the unstarted state, so that a second call returns false instead of closing the
  // handles twice.
  process = SetupProcess();
  return running;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  DWORD start = GetTickCount();
  for (;;) {
    // Tested before the clock, so the condition is tried at least once, even with a time-out of 0,
    // and once more after the last sleep. A slow condition can overrun the time-out.
    if (condition()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(POLL_MS);
  }
}

HWND FindProcessWindow(DWORD pid, const char* className, const char* caption) {
  WindowSearch search = {pid, className, caption, nullptr};
  EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialog(DWORD pid, const char* caption, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindProcessWindow(pid, "#32770", caption)) != nullptr; }, timeoutMs);
  return found;
}

HWND WaitForMessageBox(DWORD pid, const char* caption, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] {
    found = FindProcessWindow(pid, "#32770", caption);
    // The caption alone would also accept an ordinary dialog with the same title.
    return found && GetDlgItem(found, MESSAGE_BOX_TEXT_ID);
  }, timeoutMs);
  // After a time-out, the last poll may have left a dialog without the text control in found, so
  // the control is checked again.
  return found && GetDlgItem(found, MESSAGE_BOX_TEXT_ID) ? found : nullptr;
}

std::string MessageBoxText(HWND box) { return ControlText(box, MESSAGE_BOX_TEXT_ID); }

std::string WindowText(HWND window) {
  DWORD_PTR length = 0;
  // Zero means a time-out or a failed send, such as to a window that has gone. Two messages are
  // sent, so a slow window can take nearly twice the time-out.
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, TEXT_TIMEOUT_MS, &length))
    return "(no answer)";
  // Room for the terminator and one spare byte: "Exit" gets 6 bytes. The size passed with
  // WM_GETTEXT limits the copy if the text grows in between.
  std::vector<char> buffer(length + 2, 0);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG, TEXT_TIMEOUT_MS, &copied))
    return "(no answer)";
  return std::string(buffer.data());
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? WindowText(control) : "(no control)";
}

bool ControlEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control);
}

bool ControlVisible(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowVisible(control);
}

RECT ControlRect(HWND dialog, int id) {
  RECT r = {};
  HWND control = GetDlgItem(dialog, id);
  if (!control || !GetWindowRect(control, &r)) return RECT{};
  // A null source window means screen coordinates, and the rectangle is mapped as two points. With
  // the client origin at 100,80, a control at 130,100 comes out at 30,20.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT ClientRect(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  return r;
}

std::vector<std::string> ComboEntries(HWND combo) {
  // Read as UTF-16: Wine answers an ANSI CB_GETLBTEXT from another process with the
  // entry's UTF-16 bytes.
  std::vector<std::string> entries;
  // These sends have no time limit, unlike those of WindowText, so the combo box's thread must be
  // reading its messages.
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    // CB_ERR is negative and would make the buffer size below wrong.
    if (length < 0) length = 0;
    std::vector<wchar_t> wide(length + 1, 0);
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide.data()));
    char text[520] = {};
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, text, sizeof text - 1, nullptr, nullptr);
    entries.push_back(text);
  }
  return entries;
}

bool Click(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // True means only that the message was queued; the caller has to wait for the effect of the
  // click.
  return control && PostMessageA(control, BM_CLICK, 0, 0);
}

bool PostCommand(HWND dialog, int id) {
  return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0) != 0;
}

bool TypeText(HWND edit, const std::string& text, DWORD timeoutMs) {
  // 0 to -1 selects the whole text, so the first character replaces it and the others follow in
  // posting order.
  if (!edit || !PostMessageA(edit, EM_SETSEL, 0, -1)) return false;
  // An empty replacement is a Delete of the whole selection.
  if (text.empty() && !PostMessageA(edit, WM_KEYDOWN, VK_DELETE, 1)) return false;
  for (char c : text)
    if (!PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1)) return false;
  // A control that limits or changes its input never shows the exact text, so the call then
  // returns false after the time-out.
  return WaitUntil([&] { return WindowText(edit) == text; }, timeoutMs);
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // GetFocus would see only the driver's own thread; this call reads the focus of another
  // process's thread.
  if (!thread || !GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndFocus;
}

HWND CaptureOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (!thread || !GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndCapture;
}

RECT DialogUnitsToPixels(const char* face, WORD points, int x, int y, int cx, int cy) {
  // DLGTEMPLATE, then menu, class and title (each an empty string), point size, face.
  std::vector<WORD> buffer(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  // Valid only until the next push_back, which may move the buffer; the header is therefore filled
  // in first and data() is taken anew for the call.
  DLGTEMPLATE* header = reinterpret_cast<DLGTEMPLATE*>(buffer.data());
  // DS_SETFONT makes the dialog manager read the point size and face that follow the title.
  // Without WS_VISIBLE the dialog never appears.
  header->style = WS_POPUP | DS_SETFONT;
  header->cx = 10;
  header->cy = 10;
  buffer.push_back(0);
  buffer.push_back(0);
  buffer.push_back(0);
  buffer.push_back(points);
  AppendWide(buffer, face);
  // The dialog manager scales a control's position and its size each on its own.
  RECT r = {x, y, cx, cy};
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                           reinterpret_cast<DLGTEMPLATE*>(buffer.data()), nullptr,
                                           EmptyDialogProc, 0);
  if (!dialog) return RECT{};
  MapDialogRect(dialog, &r);
  DestroyWindow(dialog);
  // Each part was rounded on its own before the addition. With 6 pixels to 4 horizontal units, x 7
  // and cx 7 give 11 each and a right edge of 22, where 14 scaled whole would give 21.
  return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
}

std::string DescribeWindows(DWORD pid) {
  std::vector<HWND> tops;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&tops));
  std::string out;
  for (HWND top : tops) {
    // Stays 0 if the window went after it was collected, so a listing for one process skips it.
    DWORD owner = 0;
    GetWindowThreadProcessId(top, &owner);
    if (pid != 0 && owner != pid) continue;
    if (pid == 0 && !IsWindowVisible(top)) continue;
    if (pid == 0) out += "process " + std::to_string(owner) + " ";
    out += "window " + Quote(WindowText(top)) + " class " + ClassOf(top) + " " + RectText(top) + " " +
           StateText(top) + "\n";
    std::vector<HWND> children;
    // Takes in all descendants, so nested controls appear at the same indent as direct children.
    EnumChildWindows(top, CollectWindow, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
      char id[16];
      std::snprintf(id, sizeof id, "%d", GetDlgCtrlID(child));
      out += std::string("  control ") + id + " " + ClassOf(child) + " " + Quote(WindowText(child)) + " " +
             RectText(child) + " " + StateText(child) + "\n";
    }
  }
  if (out.empty()) return pid != 0 ? "(the process has no windows)\n" : "(no windows)\n";
  return out;
}

bool ReadRegistryString(HKEY root, const char* key, const char* value, std::string* out) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  char buffer[1024] = {};
  // One byte is held back, so that a value stored without a terminator still ends at the zeroed
  // last byte. Data longer than 1023 bytes makes the query fail and the function return false.
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  LONG r = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(k);
  // A REG_EXPAND_SZ value is handed over with its variables unexpanded. On failure the output is
  // left untouched, which ProgramFilesFolder relies on for its empty result.
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  *out = buffer;
  return true;
}

bool RegistryKeyExists(HKEY root, const char* key) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

bool RegistryValueExists(HKEY root, const char* key, const char* value) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  // Without a buffer the query only tests for presence, so a value of any type counts.
  LONG r = RegQueryValueExA(k, value, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ListFolder(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return "(no folder)";
  std::string out;
  // FindFirstFile has already delivered the first entry. An empty folder gives an empty string,
  // distinct from "(no folder)".
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") out += name + "\n";
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return out;
}

std::string ProgramFilesFolder() {
  std::string path;
  ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                     &path);
  return path;
}

std::string AppDataFolder() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path))) return "";
  return path;
}

bool DriverIsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators))
    return false;
  BOOL member = FALSE;
  // A null token means the caller's own, and a group held for deny only does not count as
  // membership.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

SetupSession::SetupSession() { LiveSessions.push_back(this); }

SetupSession::~SetupSession() {
  // The pointer must leave the list before the object dies, because the listener follows each one
  // at a failure.
  for (size_t i = 0; i < LiveSessions.size(); ++i) {
    if (LiveSessions[i] == this) LiveSessions.erase(LiveSessions.begin() + i);
  }
  // EndProcess stands first so that it runs even when the test has already failed; only the extra
  // failure is then left out.
  if (EndProcess(process_) && !::testing::Test::HasFailure())
    ADD_FAILURE() << "the setup was still running at the end of the scenario";
}

void SetupSession::PrintWindows() const {
  if (!process_.started) return;
  DWORD pid = process_.info.dwProcessId;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.info.hProcess, &code) || code != STILL_ACTIVE) {
    std::printf("---- the setup (process %lu) has ended with exit code %lu ----\n", pid, code);
    return;
  }
  std::printf("---- windows of the setup (process %lu) at the first failure ----\n%s", pid,
              DescribeWindows(pid).c_str());
}

HWND SetupSession::Start(const char* caption, DWORD timeoutMs, SetupAccount account) {
  if (!StartSetup(process_, account)) {
    ADD_FAILURE() << "could not start the setup \"" << SetupPath() << "\" (error " << GetLastError() << ")";
    return nullptr;
  }
  // Stops early when the setup ends instead of showing its dialog.
  WaitUntil([&] {
    dialog_ = FindProcessWindow(process_.info.dwProcessId, "#32770", caption);
    return dialog_ || !IsRunning(process_);
  }, timeoutMs);
  if (!dialog_) {
    DWORD code = 0;
    // With a time-out of 0 this only asks whether the setup has ended, which tells an early exit
    // from a dialog that never came.
    if (WaitForExit(process_, 0, &code))
      ADD_FAILURE() << "the setup ended with exit code " << code << " without showing \"" << caption << "\"";
    else
      ADD_FAILURE() << "no dialog \"" << caption << "\" within " << timeoutMs << " ms";
  }
  return dialog_;
}
