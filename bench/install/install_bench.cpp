// Install benchmark (a Windows program, run under Wine by scripts/bench-install.sh).
//
// Installs the sample publication with the real setup and reports, from the same run:
//   - the time from the Accept click to button 2 reading "&Open";
//   - the time a plain copy of the same bytes takes in the same prefix (CopyFileA of the
//     installed files into another folder; three rounds, the median is taken);
//   - their ratio;
//   - the longest time the setup's dialog did not answer: a WM_GETTEXT to the hint line
//     is sent with SendMessageTimeout every PROBE_PERIOD_MS during the installation,
//     and the time each takes to be answered is measured. The dialog answers only
//     when the setup lets messages through, so the longest answer time is the longest
//     single step as the user feels it, less the PROBE_PERIOD_MS (and the scheduling
//     delay) between the previous answer and the probe. Each slow answer is shown with
//     the hint line's text at the previous answer and in its own: a file row shows its
//     text when its step begins, so the text in the answer names the step that ran; a
//     shortcut shows its text just before the pump that precedes it, so there the text
//     at the previous answer names the shortcut that was being made.
// Usage: install_bench.exe [SETUP_PATH]   (default: the SETUP_EXE environment variable)
// Exit status 0 when the installation completed and every figure was measured.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD WAIT_MS = 20000;
constexpr DWORD INSTALL_LIMIT_MS = 120000;
constexpr DWORD PROBE_PERIOD_MS = 2;
constexpr double STEP_TARGET_MS = 16.0;
constexpr double RATIO_TARGET = 3.0;
constexpr int COPY_ROUNDS = 3;
constexpr int AGREEMENT_TEXT = 1025;  // the agreement dialog's rich edit control
constexpr int FOLDER_FIELD = 1000;
constexpr int HINT_LINE = 1021;
constexpr size_t SLOWEST_SHOWN = 5;
constexpr int EXIT_BUTTON = 2;
constexpr const char SETUP_CAPTION[] = "Setup - Quillmark Atlas (2013)";

// The installed files, in the order the setup writes them.
const char* const INSTALLED_FILES[] = {
    "Qa[Atlas-2013]set.exe", "Qa[Atlas-2013]1.dat", "Qa[Atlas-2013]2.dat", "Qa[Atlas-2013]3.dat",
    "Qa[Atlas-2013]4.dat",   "Qa[Atlas-2013]5.dat", "Qa[Atlas-2013]6.dat", "Qa[Atlas-2013]0.dat",
    "Qa[Atlas-2013].exe",
};

LARGE_INTEGER Frequency;

double NowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) * 1000.0 / double(Frequency.QuadPart);
}

struct Search {
  DWORD pid;
  int requiredControl;  // 0: any dialog with the setup's caption
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
  char name[32] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) != "#32770") return TRUE;
  if (search->requiredControl != 0) {
    if (!GetDlgItem(window, search->requiredControl)) return TRUE;
  } else {
    char caption[128] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if (std::string(caption) != SETUP_CAPTION || GetDlgItem(window, AGREEMENT_TEXT)) return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND WaitForDialog(DWORD pid, int requiredControl) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < WAIT_MS) {
    Search search = {pid, requiredControl, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(10);
  }
  return nullptr;
}

std::string ButtonText(HWND dialog, int id) {
  char text[128] = {};
  GetWindowTextA(GetDlgItem(dialog, id), text, sizeof text);  // no message to the setup
  return text;
}

std::string EditText(HWND dialog, int id) {
  char text[300] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_NORMAL, WAIT_MS, &copied);
  return text;
}

// Copies every installed file from `folder` into `target`; the milliseconds it took,
// or a negative value when a copy failed.
double CopyInstalledFiles(const std::string& folder, const std::string& target) {
  CreateDirectoryA(target.c_str(), nullptr);
  double start = NowMs();
  for (const char* name : INSTALLED_FILES) {
    std::string from = folder + "\\" + name;
    std::string to = target + "\\" + name;
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
      std::printf("CopyFileA %s failed (error %lu)\n", from.c_str(), GetLastError());
      return -1;
    }
  }
  double elapsed = NowMs() - start;
  for (const char* name : INSTALLED_FILES) DeleteFileA((target + "\\" + name).c_str());
  return elapsed;
}

unsigned long long InstalledBytes(const std::string& folder) {
  unsigned long long total = 0;
  for (const char* name : INSTALLED_FILES) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA((folder + "\\" + name).c_str(), GetFileExInfoStandard, &data))
      total += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  QueryPerformanceFrequency(&Frequency);
  std::string setupPath = argc > 1 ? argv[1] : (std::getenv("SETUP_EXE") ? std::getenv("SETUP_EXE") : "");
  if (setupPath.empty()) {
    std::printf("usage: install_bench.exe SETUP_PATH (or set SETUP_EXE)\n");
    return 2;
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string commandLine = "\"" + setupPath + "\"";
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back(0);
  if (!CreateProcessA(setupPath.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("cannot start %s (error %lu)\n", setupPath.c_str(), GetLastError());
    return 1;
  }
  int status = 1;
  HWND dialog = WaitForDialog(process.dwProcessId, 0);
  if (!dialog) {
    std::printf("no setup dialog\n");
  } else {
    std::string folder = EditText(dialog, FOLDER_FIELD);
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    HWND agreement = WaitForDialog(process.dwProcessId, AGREEMENT_TEXT);
    if (!agreement) {
      std::printf("no agreement dialog\n");
    } else {
      // Install: from the Accept click until button 2 reads "&Open", probing.
      double accepted = NowMs();
      PostMessageA(GetDlgItem(agreement, IDOK), BM_CLICK, 0, 0);
      double longestAnswer = 0;
      double longestAt = 0;
      int probes = 0;
      int slowProbes = 0;
      std::vector<double> answers;
      struct SlowAnswer {
        double ms;
        double at;
        std::string hintBefore;  // in the previous answer
        std::string hint;        // in this answer
      };
      std::string previousHint;
      std::vector<SlowAnswer> slowest;
      HWND hintLine = GetDlgItem(dialog, HINT_LINE);
      // When the answers first name a shortcut: the files are all written and verified.
      double filesDoneAt = -1;
      bool opened = false;
      while (NowMs() - accepted < INSTALL_LIMIT_MS) {
        if (ButtonText(dialog, EXIT_BUTTON) == "&Open") {
          opened = true;
          break;
        }
        double sent = NowMs();
        char hint[300] = {};
        DWORD_PTR result = 0;
        SendMessageTimeoutA(hintLine, WM_GETTEXT, sizeof hint, reinterpret_cast<LPARAM>(hint), SMTO_NORMAL,
                            INSTALL_LIMIT_MS, &result);
        double answer = NowMs() - sent;
        if (filesDoneAt < 0 && std::string(hint).compare(0, 21, "Creating shortcut for") == 0)
          filesDoneAt = sent + answer - accepted;
        slowest.push_back({answer, sent - accepted, previousHint, hint});
        previousHint = hint;
        std::sort(slowest.begin(), slowest.end(), [](const SlowAnswer& a, const SlowAnswer& b) { return a.ms > b.ms; });
        if (slowest.size() > SLOWEST_SHOWN) slowest.pop_back();
        ++probes;
        answers.push_back(answer);
        if (answer > STEP_TARGET_MS) ++slowProbes;
        if (answer > longestAnswer) {
          longestAnswer = answer;
          longestAt = sent - accepted;
        }
        Sleep(PROBE_PERIOD_MS);
      }
      double installMs = NowMs() - accepted;
      if (!opened) {
        std::printf("the installation did not complete within %lu ms (button 2 reads \"%s\")\n", INSTALL_LIMIT_MS,
                    ButtonText(dialog, EXIT_BUTTON).c_str());
      } else {
        std::vector<double> copies;
        for (int round = 0; round < COPY_ROUNDS; ++round) {
          double ms = CopyInstalledFiles(folder, "C:\\bench-plain-copy");
          if (ms < 0) break;
          copies.push_back(ms);
        }
        if (copies.size() == size_t(COPY_ROUNDS)) {
          std::vector<double> sorted = copies;
          std::sort(sorted.begin(), sorted.end());
          double copyMs = sorted[COPY_ROUNDS / 2];
          std::sort(answers.begin(), answers.end());
          double median = answers.empty() ? 0 : answers[answers.size() / 2];
          unsigned long long bytes = InstalledBytes(folder);
          std::printf("installed bytes            %llu in %s\n", bytes, folder.c_str());
          std::printf("Accept to Open             %.1f ms\n", installMs);
          if (filesDoneAt >= 0)
            std::printf("  of which the files       %.1f ms (until the first shortcut's hint was seen)\n", filesDoneAt);
          std::printf("plain copy (CopyFileA)     %.1f ms (median of %.1f, %.1f, %.1f)\n", copyMs, copies[0],
                      copies[1], copies[2]);
          std::printf("ratio install / copy       %.2f (target: at most %.1f)\n", installMs / copyMs, RATIO_TARGET);
          std::printf("longest unanswered time    %.1f ms at %.0f ms after Accept (target: under %.0f ms)\n",
                      longestAnswer, longestAt, STEP_TARGET_MS);
          std::printf("probes                     %d, median answer %.2f ms, %d above %.0f ms\n", probes, median,
                      slowProbes, STEP_TARGET_MS);
          for (const SlowAnswer& slow : slowest)
            std::printf("  %6.1f ms at %4.0f ms, hint before \"%s\", then \"%s\"\n", slow.ms, slow.at,
                        slow.hintBefore.c_str(), slow.hint.c_str());
          status = 0;
        }
      }
    }
    PostMessageA(dialog, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, WAIT_MS) != WAIT_OBJECT_0) {
    std::printf("the setup did not end; terminating it\n");
    TerminateProcess(process.hProcess, 1);
    status = 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}
