// What the tests of the in-use code share: a fresh installation folder on drive C:
// (FolderPath points there), other processes started from the build tree's programs,
// and a script that works the dialogs that the code under test runs modally on the
// test's own thread.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness/folder_tree.h"
#include "base/text_util.h"
#include "install/folder_path.h"

namespace inuse_fixture {

constexpr DWORD WAIT_MS = 10000;
constexpr DWORD SCRIPT_LIMIT_MS = 20000;
constexpr char PROGRAM_NAME[] = "Qa[Atlas-2013].exe";

// A host path of the target tree as Wine sees it on drive Z:.
inline std::string TargetPath(const std::string& relative) {
  const char* target = std::getenv("TARGET_DIR");
  std::string path = std::string("Z:") + (target ? target : "") + "/" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
// The sample publication, which ends on a posted WM_QUIT with the posted exit code.
inline std::string PublicationProgram() { return TargetPath("publication/Qa[Atlas-2013].exe"); }
// The stand-in that ignores WM_QUIT and ends when its window is closed.
inline std::string StubbornProgram() { return TargetPath("tests/programs/stubborn_publication.exe"); }
inline std::string OwnProgram() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

inline void PutFile(const std::string& path, const std::string& content) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  DWORD written = 0;
  WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
  CloseHandle(h);
}


// A fresh folder C:\inuse\<test name>\ that is the installation folder (FolderPath).
class InstallFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryA("C:\\inuse", nullptr);
    folder_ = std::string("C:\\inuse\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : folder_) {
      if (c == '/') c = '-';
    }
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    folder_ += "\\";
    ASSERT_LT(folder_.size(), sizeof InstallFolder.FolderPath);
    InstallFolder.FolderPath[0] = 0;
    AppendText(InstallFolder.FolderPath, folder_.c_str());
    InstallFolder.FolderPathLength = uint16_t(folder_.size());
  }
  void TearDown() override { RemoveTree(folder_.substr(0, folder_.size() - 1)); }
  std::string Path(const std::string& name) const { return folder_ + name; }

  std::string folder_;  // with its trailing backslash
};

// A program started for a test; terminated at the end of the test if it still runs.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { End(); }

  // Starts `path` and waits until it has a window (and so a message queue that a quit
  // message can reach). False when either fails.
  bool Start(const std::string& path) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string command = "\"" + path + "\"";
    if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info_)) {
      return false;
    }
    for (DWORD waited = 0; waited < WAIT_MS; waited += 20) {
      if (Window() != nullptr) return true;
      if (!Running()) return false;
      Sleep(20);
    }
    return false;
  }
  DWORD Pid() const { return info_.dwProcessId; }
  bool Running() const {
    return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
  }
  // Waits for the process to end; its exit code, or STILL_ACTIVE when it did not.
  DWORD WaitForExit(DWORD timeoutMs = WAIT_MS) const {
    if (info_.hProcess == nullptr) return STILL_ACTIVE;
    if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  // The visible top-level window of the process, or null.
  HWND Window() const {
    WindowSearch search = {info_.dwProcessId, nullptr};
    EnumWindows(TakeProcessWindow, LPARAM(&search));
    return search.found;
  }
  void End() {
    if (info_.hProcess == nullptr) return;
    if (Running()) {
      TerminateProcess(info_.hProcess, 99);
      WaitForSingleObject(info_.hProcess, WAIT_MS);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    info_ = {};
  }

 private:
  struct WindowSearch {
    DWORD pid;
    HWND found;
  };
  static BOOL CALLBACK TakeProcessWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
  }

  PROCESS_INFORMATION info_ = {};
};

// Works the dialogs that code under test shows modally on this thread: every 20 ms,
// from within their modal loop, `step` is called with the topmost visible dialog of
// this thread (a nested dialog before its owner) and its caption. A dialog still open
// SCRIPT_LIMIT_MS after it was first seen fails the test and is ended with -1, so that
// a dialog that waits for input it should not need cannot hang the test. Seen() lists
// every dialog of this thread once, from its first activation. One script at a time; it
// ends with the object.
class DialogScript {
 public:
  using Step = std::function<void(HWND dialog, const std::string& caption)>;
  explicit DialogScript(Step step) : step_(std::move(step)) {
    Active() = this;
    hook_ = SetWindowsHookExA(WH_CBT, OnActivation, nullptr, GetCurrentThreadId());
    timer_ = SetTimer(nullptr, 0, 20, OnTimer);
  }
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;
  ~DialogScript() {
    KillTimer(nullptr, timer_);
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    Active() = nullptr;
  }

  // The captions of the dialogs seen, each once per dialog window, in order.
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  static DialogScript*& Active() {
    static DialogScript* active = nullptr;
    return active;
  }
  static BOOL CALLBACK TakeDialog(HWND window, LPARAM parameter) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) != "#32770" || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
  }
  // Each dialog is recorded as it is first activated, so that one that opens and ends
  // between two ticks of the timer (a closing dialog that starts closing by itself, on
  // a loaded machine) is still seen.
  void Record(HWND dialog) {
    for (HWND known : recorded_) {
      if (known == dialog) return;
    }
    char caption[128] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    recorded_.push_back(dialog);
    seen_.push_back(caption);
  }
  static LRESULT CALLBACK OnActivation(int code, WPARAM wParam, LPARAM lParam) {
    DialogScript* script = Active();
    if (code == HCBT_ACTIVATE && script != nullptr) {
      HWND window = reinterpret_cast<HWND>(wParam);
      char className[16] = {};
      GetClassNameA(window, className, sizeof className);
      if (std::string(className) == "#32770") script->Record(window);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    DialogScript* script = Active();
    if (script == nullptr || script->busy_) return;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), TakeDialog, LPARAM(&dialog));
    if (dialog == nullptr) return;
    char caption[128] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    if (dialog != script->lastDialog_) {
      script->lastDialog_ = dialog;
      script->seenAt_ = GetTickCount();
      script->Record(dialog);
    }
    if (GetTickCount() - script->seenAt_ > SCRIPT_LIMIT_MS) {
      ADD_FAILURE() << "the dialog \"" << caption << "\" is still open; ended it";
      EndDialog(dialog, -1);
      return;
    }
    script->busy_ = true;
    script->step_(dialog, caption);
    script->busy_ = false;
  }

  Step step_;
  DWORD seenAt_ = 0;  // when lastDialog_ was first seen
  UINT_PTR timer_ = 0;
  bool busy_ = false;
  HWND lastDialog_ = nullptr;
  HHOOK hook_ = nullptr;
  std::vector<HWND> recorded_;  // the dialogs of seen_, in the same order
  std::vector<std::string> seen_;
};

inline std::string Text(HWND dialog, int id) {
  char text[512] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

inline int Height(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return r.bottom - r.top;
}

}  // namespace inuse_fixture
