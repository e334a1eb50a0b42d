// Real pointer and keyboard input (see driver_input.h).
#include "driver_input.h"

#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace real_input {

namespace {

constexpr DWORD ARRIVAL_MS = 2000;      // time for a move or press to reach Wine
constexpr int ATTEMPTS = 5;             // a move or press that did not arrive is repeated
constexpr DWORD LOCK_WAIT_MS = 120000;  // another real-input scenario may hold the lock
// A lock whose holder showed no sign of life for this long was left by a program that
// was ended (every move, press and key of the holder renews it).
constexpr ULONGLONG STALE_LOCK_S = 45;
constexpr const char XDOTOOL[] = "/usr/bin/xdotool";

std::string ReadFileText(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

std::string Trimmed(const std::string& text) {
  size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

bool CursorAt(POINT screen) {
  POINT now;
  return GetCursorPos(&now) && now.x == screen.x && now.y == screen.y;
}

bool KeyIsDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

// Seconds since the lock folder was made; 0 when it cannot be read.
ULONGLONG LockAge(const std::string& lock) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(lock.c_str(), GetFileExInfoStandard, &data)) return 0;
  FILETIME nowFile;
  GetSystemTimeAsFileTime(&nowFile);
  ULARGE_INTEGER now, made;
  now.LowPart = nowFile.dwLowDateTime;
  now.HighPart = nowFile.dwHighDateTime;
  made.LowPart = data.ftLastWriteTime.dwLowDateTime;
  made.HighPart = data.ftLastWriteTime.dwHighDateTime;
  return now.QuadPart > made.QuadPart ? (now.QuadPart - made.QuadPart) / 10000000ULL : 0;
}

std::string DesktopName() {
  char name[256] = {};
  DWORD needed = 0;
  HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
  if (!GetUserObjectInformationA(desktop, UOI_NAME, name, sizeof name - 1, &needed)) return "";
  return name;
}

}  // namespace

std::string HostVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string HostPathToWindows(const std::string& hostPath) {
  std::string path = "Z:" + hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

int RunHostCommand(const std::string& command, std::string* output, DWORD timeoutMs) {
  static unsigned counter = 0;
  std::string runDir = HostVariable("TEST_RUN_DIR");
  if (runDir.empty()) return -1;
  std::string base = runDir + "/host-command-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(++counter);
  std::string out = base + ".out", status = base + ".status";
  std::string windowsStatus = HostPathToWindows(status);
  std::string line = "/bin/sh -c \"PATH=/usr/local/bin:/usr/bin:/bin; (" + command + ") >'" + out +
                     "' 2>&1; echo $? >'" + status + ".part'; mv '" + status + ".part' '" + status + "'\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string writable = line;
  if (!CreateProcessA("Z:\\bin\\sh", &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  // The handles of a Unix process are not waitable; the status file tells the end.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!WaitUntil([&] { return GetFileAttributesA(windowsStatus.c_str()) != INVALID_FILE_ATTRIBUTES; },
                 timeoutMs)) {
    return -1;
  }
  std::string windowsOut = HostPathToWindows(out);
  if (output != nullptr) *output = ReadFileText(windowsOut);
  int result = std::atoi(ReadFileText(windowsStatus).c_str());
  DeleteFileA(windowsOut.c_str());
  DeleteFileA(windowsStatus.c_str());
  return result;
}

Pointer::~Pointer() {
  if (lock_.empty()) return;
  // Parked in a corner away from where the tests' dialogs open, so that a dialog that
  // appears under it later is not hovered.
  if (!desktop_.empty()) RunHostCommand(std::string(XDOTOOL) + " mousemove 1275 1019");
  DeleteFileA((lock_ + "\\alive").c_str());
  RemoveDirectoryA(lock_.c_str());
}

bool Pointer::Begin(std::string* why) {
  if (GetFileAttributesA("Z:\\usr\\bin\\xdotool") == INVALID_FILE_ATTRIBUTES) {
    *why = "xdotool is not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  std::string runDir = HostVariable("TEST_RUN_DIR");
  if (runDir.empty()) {
    *why = "TEST_RUN_DIR is not set";
    return false;
  }
  // TEST_RUN_DIR is SUITE/runs/TEST: the lock lives in SUITE/runs, which every run of
  // the suite starts empty.
  std::string runs = runDir.substr(0, runDir.rfind('/'));
  std::string lock = HostPathToWindows(runs + "/real-input.lock");
  bool taken = WaitUntil([&] {
    if (CreateDirectoryA(lock.c_str(), nullptr)) return true;
    if (LockAge(lock) > STALE_LOCK_S) {
      DeleteFileA((lock + "\\alive").c_str());
      RemoveDirectoryA(lock.c_str());
    }
    return false;
  }, LOCK_WAIT_MS);
  if (!taken) {
    *why = "the real-input lock " + lock + " stayed taken";
    return false;
  }
  lock_ = lock;
  return true;
}

bool Pointer::FindDesktop(std::string* why) {
  // The desktop's X window appears with the first window shown on it.
  std::string name = DesktopName();
  std::string found;
  int status = -1;
  WaitUntil([&] {
    status = RunHostCommand(std::string(XDOTOOL) + " search --name '^" + name + " - Wine desktop$'", &found);
    desktop_ = Trimmed(found);
    return status == 0 && !desktop_.empty() && desktop_.find_first_not_of("0123456789") == std::string::npos;
  });
  if (status != 0 || desktop_.empty()) {
    *why = "no X window of the desktop \"" + name + "\" (status " + std::to_string(status) + ", \"" + found +
           "\"); does the scenario's pre-step give it a name of its own?";
    desktop_.clear();
    return false;
  }
  return true;
}

void Pointer::ShowLife() {
  // Replacing an entry renews the folder's modification time, which LockAge reads.
  if (lock_.empty()) return;
  std::string beat = lock_ + "\\alive";
  DeleteFileA(beat.c_str());
  HANDLE file = CreateFileA(beat.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool Pointer::Raised(const std::string& then) {
  ShowLife();
  return RunHostCommand(std::string(XDOTOOL) + " windowraise " + desktop_ + " " + then) == 0;
}

std::string Pointer::TopCheck() const {
  // xwininfo lists the root's children top first: no desktop before this one may be
  // viewable (the list keeps the unmapped desktops of tests that ended). No double
  // quotes: the command travels inside a quoted Windows command line.
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", std::strtoul(desktop_.c_str(), nullptr, 10));
  return std::string("list=$(xwininfo -root -children | grep -- ' - Wine desktop' | awk '{print $1}'); "
                     "echo $list | grep -qw ") + hex + " || exit 1; for w in $(echo $list | tr ' ' '\\n' | sed '/^" +
         hex + "$/,$d'); do xwininfo -id $w | grep -q IsViewable && exit 1; done; exit 0";
}

bool Pointer::OnTop() {
  return RunHostCommand(std::string(XDOTOOL) + " windowraise " + desktop_ + " && " + TopCheck()) == 0;
}

bool Pointer::MoveTo(POINT screen) { return MoveTo(screen, false); }

bool Pointer::MoveTo(POINT screen, bool viaBeside) {
  std::string to = std::to_string(screen.x) + " " + std::to_string(screen.y);
  std::string beside = std::to_string(screen.x + 1) + " " + std::to_string(screen.y);
  for (int attempt = viaBeside ? 1 : 0; attempt < ATTEMPTS + 1; ++attempt) {
    // Wine answers the cursor position from the X server whichever desktop is on top:
    // the motion reached this desktop only if it was on top when the pointer moved.
    // A repeated move goes beside the point first, so that it is a motion again.
    std::string moves = attempt == 0 ? "" : "mousemove --window " + desktop_ + " " + beside + " ";
    moves += "mousemove --window " + desktop_ + " " + to;
    if (!Raised(moves + " && " + TopCheck())) continue;
    if (WaitUntil([&] { return CursorAt(screen); }, ARRIVAL_MS)) return true;
  }
  return false;
}

bool Pointer::GlideTo(POINT screen, int steps) {
  POINT from;
  if (!GetCursorPos(&from)) return false;
  for (int i = 1; i <= steps; ++i) {
    POINT at = {from.x + (screen.x - from.x) * i / steps, from.y + (screen.y - from.y) * i / steps};
    if (!MoveTo(at)) return false;
  }
  return true;
}

bool Pointer::Press() {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (!Raised("mousedown 1")) continue;
    if (WaitUntil([] { return KeyIsDown(VK_LBUTTON); }, ARRIVAL_MS)) return true;
    RunHostCommand(std::string(XDOTOOL) + " mouseup 1");  // it went elsewhere: let go there
  }
  return false;
}

bool Pointer::Release() {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    // The press grabbed the pointer for this desktop: the release goes there too.
    if (RunHostCommand(std::string(XDOTOOL) + " mouseup 1") != 0) continue;
    if (WaitUntil([] { return !KeyIsDown(VK_LBUTTON); }, ARRIVAL_MS)) return true;
  }
  return false;
}

bool Pointer::KeyDown(const char* key, int virtualKey) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (!Raised(std::string("windowfocus ") + desktop_ + " keydown " + key)) continue;
    if (WaitUntil([&] { return KeyIsDown(virtualKey); }, ARRIVAL_MS)) return true;
    RunHostCommand(std::string(XDOTOOL) + " keyup " + key);
  }
  return false;
}

bool Pointer::KeyUp(const char* key, int virtualKey) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (!Raised(std::string("windowfocus ") + desktop_ + " keyup " + key)) continue;
    if (WaitUntil([&] { return !KeyIsDown(virtualKey); }, ARRIVAL_MS)) return true;
  }
  return false;
}

bool Pointer::FocusDesktop() { return Raised("windowfocus " + desktop_); }

bool Pointer::Screenshot(const std::string& hostPath, std::string* why) {
  // Written beside and then renamed, so that a picture is always whole.
  std::string command = std::string(XDOTOOL) + " windowraise " + desktop_ + " && xwd -silent -id " + desktop_ +
                        " | convert xwd:- 'png:" + hostPath + ".part' && mv '" + hostPath + ".part' '" + hostPath +
                        "'";
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (RunHostCommand(command, why) == 0) return true;
  }
  return false;
}

POINT CentreOf(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  return centre;
}

POINT CharacterPoint(HWND edit, int index, int dx) {
  DWORD_PTR position = 0;
  SendMessageTimeoutA(edit, EM_POSFROMCHAR, index, 0, SMTO_ABORTIFHUNG, 3000, &position);
  RECT client = {};
  GetClientRect(edit, &client);
  POINT at = {short(LOWORD(position)) + dx, (client.top + client.bottom) / 2};
  ClientToScreen(edit, &at);
  return at;
}

std::string ScreenshotFolder() {
  std::string build = HostVariable("BUILD_DIR");
  if (build.empty()) return "";
  std::string folder = build + "/screenshots";
  CreateDirectoryA(HostPathToWindows(folder).c_str(), nullptr);
  return folder;
}

}  // namespace real_input
