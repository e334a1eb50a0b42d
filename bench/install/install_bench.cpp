// Install benchmark (a Windows program, run under Wine by scripts/bench-install.sh).
//
// In one run and one prefix it times, round after round and in turn:
//   ours    the setup: from the Accept click until button 2 reads "&Open", read with
//           GetWindowTextA every millisecond. That reads the text the window manager
//           keeps and sends the setup no message, so it is what a user sees and costs
//           the setup nothing but the shared server's time;
//   peer    the peer installer built from the same files (PEER_EXE /S /D=folder): its
//           whole process, less an empty process started the same way (EMPTY_EXE);
//   copy    a plain copy of the installed files (CopyFileA) into another folder.
// Every round starts from a clean state: the installation folder, the Start Menu groups,
// the settings key and the uninstall entries of both are removed first. One warm-up
// round (not counted) goes first: the prefix's first processes start its services.
//
// Two more kinds of rounds show where the time goes, each with its own Accept to Open
// so that the cost of looking shows too:
//   split   besides button 2 the installed files' sizes, the shortcuts and the
//           uninstall entry are looked at every millisecond (file attributes and one
//           registry open; no message to the setup), which gives the phases: start
//           (Accept to the first file), each file (its first byte to its last; for the
//           method-3 program that is the decoding), its verification and the next row's
//           start (its last byte to the next file), shortcuts, registry, commit;
//   probe   a WM_GETTEXT is sent to the hint line every millisecond with
//           SendMessageTimeout. The setup answers only when it lets messages through,
//           so the longest answer is the longest time the dialog did not answer. Each
//           probe costs the setup a message, so these rounds take longer.
//
// With BASELINE_EXE (another build of the setup of the same publication, for example
// that of the main line) every round also installs with it, right after ours, once
// watched as ours (button 2) and once split, and the ratios ours / baseline (Accept to
// Open, and the decoding phase) are taken pair by pair; each round also has a probe round
// of the baseline after ours: before and after in one run.
//
// Every round also uninstalls each build's installation with its uninstaller (click to
// "Not Installed"), reads the setup's peak memory as the installation completes, and
// clicks Stop in a fresh installation as soon as the first data file has its full size
// (its read-back then begins), timing the click until button 2 reads "E&xit".
//
// Usage: install_bench.exe SETUP_EXE PEER_EXE EMPTY_EXE ROUNDS [LABEL [BASELINE_EXE]]
// (PEER_EXE "-": no peer.) Prints one block of figures (medians over the rounds, ratios taken pair by pair).
// Exit status 0 when every round completed.
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/build_constants.h"
#include "tests/harness/folder_tree.h"

namespace {

constexpr DWORD WAIT_MS = 20000;
constexpr DWORD INSTALL_LIMIT_MS = 120000;
constexpr double UNANSWERED_TARGET_MS = 16.0;
constexpr int AGREEMENT_TEXT = 1025;  // the agreement dialog's rich edit control
constexpr int FOLDER_FIELD = 1000;
constexpr int HINT_LINE = 1021;
constexpr int EXIT_BUTTON = 2;
constexpr int UNINSTALL_BUTTON = 1013;
constexpr int STATUS_TEXT = 1014;
constexpr size_t SLOWEST_SHOWN = 4;
const char PEER_FOLDER[] = "C:\\bench-peer";
const char COPY_FOLDER[] = "C:\\bench-plain-copy";
const char PEER_GROUP[] = "Quillmark Peer";
const char PEER_UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuillmarkPeer";

// The installed files, in the order the setup writes them.
const char* const INSTALLED_FILES[] = {
    FILE_PREFIX "set.exe", FILE_PREFIX "1.dat", FILE_PREFIX "2.dat", FILE_PREFIX "3.dat", FILE_PREFIX "4.dat",
    FILE_PREFIX "5.dat",   FILE_PREFIX "6.dat", FILE_PREFIX "0.dat", FILE_PREFIX ".exe",
};
constexpr int FILE_COUNT = sizeof INSTALLED_FILES / sizeof INSTALLED_FILES[0];
const char* const SHORTCUTS[] = {SHORT_TITLE " Uninstall.lnk", SHORT_TITLE ".lnk"};
constexpr int SHORTCUT_COUNT = 2;

LARGE_INTEGER Frequency;

double NowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) * 1000.0 / double(Frequency.QuadPart);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- clean state ------------------------------------------------------------------

std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path))) return "";
  return path;
}

void DeleteKeyTree(HKEY root, const char* path) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char name[256];
  for (;;) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::string child = std::string(path) + "\\" + name;
    DeleteKeyTree(root, child.c_str());
  }
  RegCloseKey(key);
  RegDeleteKeyA(root, path);
}

const std::string OurUninstallKey = std::string(UNINSTALL_KEY_BASE) + FULL_TITLE;

// The installation folders seen so far (setups of different builds may default to
// different folders).
std::vector<std::string> FoldersSeen;

// Leaves no trace of an earlier installation of any of the installers.
void CleanState() {
  for (const std::string& folder : FoldersSeen) RemoveTree(folder);
  RemoveTree(PEER_FOLDER);
  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}) {
    std::string programs = SpecialFolder(csidl);
    if (programs.empty()) continue;
    RemoveTree(programs + "\\" + DEFAULT_GROUP);
    RemoveTree(programs + "\\" + PEER_GROUP);
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    DeleteKeyTree(root, SETTINGS_KEY);
    DeleteKeyTree(root, OurUninstallKey.c_str());
    DeleteKeyTree(root, PEER_UNINSTALL_KEY);
  }
}

// ---- the setup's windows ------------------------------------------------------------

struct Search {
  DWORD pid;
  int requiredControl;  // 0: the main dialog (its caption, no agreement text)
  const char* caption;  // the main dialog's caption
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
    if (std::string(caption) != search->caption || GetDlgItem(window, AGREEMENT_TEXT)) return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND WaitForDialog(DWORD pid, int requiredControl, const char* caption = SETUP_TITLE) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < WAIT_MS) {
    Search search = {pid, requiredControl, caption, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(5);
  }
  return nullptr;
}

// Button texts are kept by the window manager: reading one sends the setup nothing.
bool ButtonSaysOpen(HWND dialog) {
  char text[32] = {};
  GetWindowTextA(GetDlgItem(dialog, EXIT_BUTTON), text, sizeof text);
  return std::string(text) == "&Open";
}

std::string EditText(HWND dialog, int id) {
  char text[300] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                      WAIT_MS, &copied);
  return text;
}

long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Whether the key exists and has the value (the journal creates the uninstall key
// early to record what it held; the entry is there once its values are).
bool KeyHasValue(HKEY root, const char* path, const char* value) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool has = RegQueryValueExA(key, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return has;
}

enum class Watch { Button, Split, Probe };

struct Slow {
  double ms;
  double at;
  std::string before;  // the hint line in the answer before
  std::string text;    // in this answer
};

struct InstallRound {
  bool completed = false;
  double acceptToOpen = 0;
  std::string folder;
  // split: when each file first appeared and first had its final size, when each
  // shortcut appeared, when the uninstall entry appeared (ms after Accept; -1: never seen)
  double fileSeen[FILE_COUNT];
  double fileFull[FILE_COUNT];
  double shortcutSeen[SHORTCUT_COUNT];
  double entrySeen = -1;
  // the setup's peak memory as the installation completed (MiB): working set, private bytes
  double peakWorkingSet = -1;
  double peakPrivate = -1;
  // probe
  double longestAnswer = 0;
  int probes = 0;
  int slowProbes = 0;
  int slowOutsideSaves = 0;  // above the target, other than while a shortcut is saved
  std::vector<Slow> slowest;
};

InstallRound RunSetup(const std::string& setupPath, Watch watch) {
  InstallRound round;
  for (int i = 0; i < FILE_COUNT; ++i) round.fileSeen[i] = round.fileFull[i] = -1;
  for (double& t : round.shortcutSeen) t = -1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string commandLine = "\"" + setupPath + "\"";
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back(0);
  if (!CreateProcessA(setupPath.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("cannot start %s (error %lu)\n", setupPath.c_str(), GetLastError());
    return round;
  }
  HWND dialog = WaitForDialog(process.dwProcessId, 0);
  if (!dialog) {
    std::printf("no setup dialog\n");
  } else if (ButtonSaysOpen(dialog)) {
    // Left over from an earlier installation: nothing would be measured.
    std::printf("button 2 reads \"&Open\" before the installation\n");
    PostMessageA(dialog, WM_CLOSE, 0, 0);
  } else {
    round.folder = EditText(dialog, FOLDER_FIELD);
    if (std::find(FoldersSeen.begin(), FoldersSeen.end(), round.folder) == FoldersSeen.end())
      FoldersSeen.push_back(round.folder);
    std::string programs = SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + DEFAULT_GROUP + "\\";
    std::vector<long long> finalSizes(FILE_COUNT, -1);
    std::vector<long long> lastSizes(FILE_COUNT, -1);
    std::vector<std::vector<std::pair<double, long long>>> sizes(FILE_COUNT);
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    HWND agreement = WaitForDialog(process.dwProcessId, AGREEMENT_TEXT);
    if (!agreement) {
      std::printf("no agreement dialog\n");
    } else {
      HWND hint = GetDlgItem(dialog, HINT_LINE);
      std::string previousHint;
      std::string lastSaveHint;  // the hint of the last shortcut whose save a probe spanned
      double accepted = NowMs();
      PostMessageA(GetDlgItem(agreement, IDOK), BM_CLICK, 0, 0);
      while (NowMs() - accepted < INSTALL_LIMIT_MS) {
        if (ButtonSaysOpen(dialog)) {
          round.completed = true;
          round.acceptToOpen = NowMs() - accepted;
          break;
        }
        if (watch == Watch::Split) {
          double now = NowMs() - accepted;
          for (int i = 0; i < FILE_COUNT; ++i) {
            long long size = FileSize(round.folder + "\\" + INSTALLED_FILES[i]);
            if (size >= 0 && round.fileSeen[i] < 0) round.fileSeen[i] = now;
            if (size != lastSizes[i]) sizes[i].push_back({now, size});
            lastSizes[i] = size;
          }
          for (int k = 0; k < SHORTCUT_COUNT; ++k) {
            if (round.shortcutSeen[k] < 0 && FileSize(programs + SHORTCUTS[k]) >= 0) round.shortcutSeen[k] = now;
          }
          if (round.entrySeen < 0 && (KeyHasValue(HKEY_LOCAL_MACHINE, OurUninstallKey.c_str(), "UninstallString") ||
                                        KeyHasValue(HKEY_CURRENT_USER, OurUninstallKey.c_str(), "UninstallString")))
            round.entrySeen = now;
        } else if (watch == Watch::Probe) {
          double sent = NowMs();
          char text[300] = {};
          DWORD_PTR result = 0;
          SendMessageTimeoutA(hint, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                              INSTALL_LIMIT_MS, &result);
          double answer = NowMs() - sent;
          ++round.probes;
          // A shortcut is saved right after its hint is shown and messages let through
          // (Wine starts a process inside the save): the probe sent after the answer
          // that first showed a shortcut's hint spans that shortcut's save. Later
          // probes with the same hint span what follows (the entry, the commit).
          bool spansASave = previousHint.compare(0, 21, "Creating shortcut for") == 0 && previousHint != lastSaveHint;
          if (spansASave) lastSaveHint = previousHint;
          if (answer > UNANSWERED_TARGET_MS) {
            ++round.slowProbes;
            if (!spansASave) ++round.slowOutsideSaves;
          }
          round.longestAnswer = std::max(round.longestAnswer, answer);
          round.slowest.push_back({answer, sent - accepted, previousHint, text});
          std::sort(round.slowest.begin(), round.slowest.end(),
                    [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
          if (round.slowest.size() > SLOWEST_SHOWN) round.slowest.pop_back();
          previousHint = text;
        }
        Sleep(1);
      }
      if (!round.completed) std::printf("the installation did not complete (button 2 never read \"&Open\")\n");
      PROCESS_MEMORY_COUNTERS memory = {};
      memory.cb = sizeof memory;
      if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) {
        round.peakWorkingSet = double(memory.PeakWorkingSetSize) / 1048576.0;
        round.peakPrivate = double(memory.PeakPagefileUsage) / 1048576.0;
      }
      if (watch == Watch::Split && round.completed) {
        for (int i = 0; i < FILE_COUNT; ++i) {
          finalSizes[i] = FileSize(round.folder + "\\" + INSTALLED_FILES[i]);
          for (const auto& sample : sizes[i]) {
            if (sample.second == finalSizes[i]) {
              round.fileFull[i] = sample.first;
              break;
            }
          }
        }
      }
    }
    PostMessageA(dialog, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, WAIT_MS) != WAIT_OBJECT_0) {
    std::printf("the setup did not end; terminating it\n");
    TerminateProcess(process.hProcess, 1);
    round.completed = false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return round;
}

// Starts program and waits for its main dialog with caption; null when none came (the
// process is then ended). *process receives the process.
HWND StartDialog(const std::string& program, const char* caption, PROCESS_INFORMATION* process) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  *process = {};
  std::string commandLine = "\"" + program + "\"";
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back(0);
  if (!CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      process)) {
    std::printf("cannot start %s (error %lu)\n", program.c_str(), GetLastError());
    return nullptr;
  }
  HWND dialog = WaitForDialog(process->dwProcessId, 0, caption);
  if (!dialog) std::printf("no dialog \"%s\" from %s\n", caption, program.c_str());
  return dialog;
}

// Closes the dialog and waits for its process; false when it had to be ended.
bool CloseDialog(HWND dialog, PROCESS_INFORMATION* process) {
  if (dialog) PostMessageA(dialog, WM_CLOSE, 0, 0);
  bool ended = WaitForSingleObject(process->hProcess, WAIT_MS) == WAIT_OBJECT_0;
  if (!ended) {
    std::printf("the program did not end; terminating it\n");
    TerminateProcess(process->hProcess, 1);
  }
  CloseHandle(process->hThread);
  CloseHandle(process->hProcess);
  return ended;
}

std::string WindowText(HWND dialog, int id) {
  char text[64] = {};
  GetWindowTextA(GetDlgItem(dialog, id), text, sizeof text);
  return text;
}

// The uninstall of the installation in folder with its uninstaller there: from the
// Uninstall click until the status reads "Not Installed", in milliseconds; negative when
// it did not complete or left an installed file other than the uninstaller behind.
double RunUninstall(const std::string& folder) {
  PROCESS_INFORMATION process;
  HWND dialog = StartDialog(folder + "\\" + INSTALLED_FILES[0], UNINSTALL_TITLE, &process);
  if (!dialog) {
    if (process.hProcess) CloseDialog(nullptr, &process);
    return -1;
  }
  double elapsed = -1;
  DWORD start = GetTickCount();
  while (WindowText(dialog, STATUS_TEXT) != "Installed" && GetTickCount() - start < WAIT_MS) Sleep(5);
  double clicked = NowMs();
  PostMessageA(GetDlgItem(dialog, UNINSTALL_BUTTON), BM_CLICK, 0, 0);
  while (NowMs() - clicked < INSTALL_LIMIT_MS) {
    if (WindowText(dialog, STATUS_TEXT) == "Not Installed") {
      elapsed = NowMs() - clicked;
      break;
    }
    Sleep(1);
  }
  if (elapsed < 0) std::printf("the uninstall did not complete (status \"%s\")\n", WindowText(dialog, STATUS_TEXT).c_str());
  CloseDialog(dialog, &process);
  for (int i = 1; i < FILE_COUNT && elapsed >= 0; ++i) {
    if (FileSize(folder + "\\" + INSTALLED_FILES[i]) >= 0) {
      std::printf("the uninstall left %s\n", INSTALLED_FILES[i]);
      elapsed = -1;
    }
  }
  return elapsed;
}

// Stop clicked as soon as the first data file has its full size (fullSize; its
// read-back begins then), watched through its size on disk, which sends the setup no
// message: from the click until button 2 reads "E&xit", in milliseconds (negative when
// it never did). *nextRowBegun tells whether the second data file was there afterwards.
double StopDuringReadBack(const std::string& setupPath, long long fullSize, bool* nextRowBegun) {
  *nextRowBegun = false;
  PROCESS_INFORMATION process;
  HWND dialog = StartDialog(setupPath, SETUP_TITLE, &process);
  if (!dialog) {
    if (process.hProcess) CloseDialog(nullptr, &process);
    return -1;
  }
  double taken = -1;
  std::string folder = EditText(dialog, FOLDER_FIELD);
  if (std::find(FoldersSeen.begin(), FoldersSeen.end(), folder) == FoldersSeen.end()) FoldersSeen.push_back(folder);
  const std::string first = folder + "\\" + INSTALLED_FILES[1];
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  HWND agreement = WaitForDialog(process.dwProcessId, AGREEMENT_TEXT);
  if (agreement) {
    PostMessageA(GetDlgItem(agreement, IDOK), BM_CLICK, 0, 0);
    double accepted = NowMs();
    bool full = false;
    while (!full && NowMs() - accepted < INSTALL_LIMIT_MS) {
      full = FileSize(first) == fullSize;
      if (!full) Sleep(0);
    }
    if (full) {
      double clicked = NowMs();
      PostMessageA(GetDlgItem(dialog, EXIT_BUTTON), BM_CLICK, 0, 0);
      while (NowMs() - clicked < INSTALL_LIMIT_MS) {
        if (WindowText(dialog, EXIT_BUTTON) == "E&xit") {
          taken = NowMs() - clicked;
          break;
        }
        Sleep(0);
      }
      *nextRowBegun = FileSize(folder + "\\" + INSTALLED_FILES[2]) >= 0;
    } else {
      std::printf("%s never had %lld bytes\n", first.c_str(), fullSize);
    }
  }
  CloseDialog(dialog, &process);
  return taken;
}

// The whole process of commandLine, in milliseconds; negative when it failed to run.
double RunProcess(const std::string& commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back(0);
  double start = NowMs();
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("cannot start %s (error %lu)\n", commandLine.c_str(), GetLastError());
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  double elapsed = NowMs() - start;
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (code != 0) {
    std::printf("%s ended with %lu\n", commandLine.c_str(), code);
    return -1;
  }
  return elapsed;
}

// Copies every installed file from folder into COPY_FOLDER; the milliseconds it took,
// or a negative value when a copy failed.
double CopyInstalledFiles(const std::string& folder) {
  CreateDirectoryA(COPY_FOLDER, nullptr);
  double start = NowMs();
  for (const char* name : INSTALLED_FILES) {
    std::string from = folder + "\\" + name;
    std::string to = std::string(COPY_FOLDER) + "\\" + name;
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
      std::printf("CopyFileA %s failed (error %lu)\n", from.c_str(), GetLastError());
      return -1;
    }
  }
  double elapsed = NowMs() - start;
  RemoveTree(COPY_FOLDER);
  return elapsed;
}

long long InstalledBytes(const std::string& folder) {
  long long total = 0;
  for (const char* name : INSTALLED_FILES) total += std::max(0LL, FileSize(folder + "\\" + name));
  return total;
}

void PrintRange(const char* what, const std::vector<double>& values, const char* note) {
  if (values.empty()) return;
  std::printf("%-34s %8.1f ms  (min %.1f, max %.1f, %zu rounds)%s\n", what, Median(values),
              *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
              values.size(), note);
}

void PrintRatio(const char* what, const std::vector<double>& values, const char* target) {
  if (values.empty()) return;
  std::printf("%-34s %8.3f     (min %.3f, max %.3f)%s\n", what, Median(values),
              *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
              target);
}

}  // namespace

int main(int argc, char** argv) {
  QueryPerformanceFrequency(&Frequency);
  if (argc < 5) {
    std::printf("usage: install_bench.exe SETUP_EXE PEER_EXE EMPTY_EXE ROUNDS [LABEL [BASELINE_EXE]]\n");
    return 2;
  }
  std::string setup = argv[1], peer = argv[2], empty = argv[3];
  int rounds = std::max(1, std::atoi(argv[4]));
  std::string label = argc > 5 ? argv[5] : "";
  std::string baseline = argc > 6 ? argv[6] : "";
  // PEER_EXE "-": no peer (an edition too large for the peer's compiler to pack in
  // reasonable time); its rows are then left out.
  bool withPeer = peer != "-";
  std::string peerCommand = "\"" + peer + "\" /S /D=" + PEER_FOLDER;
  std::string emptyCommand = "\"" + empty + "\"";

  // Warm-up: one of each, not counted.
  CleanState();
  InstallRound warm = RunSetup(setup, Watch::Button);
  if (!warm.completed) return 1;
  std::string folder = warm.folder;
  long long bytes = InstalledBytes(folder);
  const long long firstDataSize = FileSize(folder + "\\" + INSTALLED_FILES[1]);
  CleanState();
  if (withPeer) {
    RunProcess(peerCommand);
    RunProcess(emptyCommand);
  }

  std::vector<double> ours, peerNet, peerWhole, emptyProcess, copies, oursPerPeer, oursPerCopy;
  std::vector<double> base, oursPerBase, basePerPeer;
  std::vector<double> oursPerMiB, basePerMiB, oursWorkingSet, oursPrivate, baseWorkingSet, basePrivate;
  std::vector<double> oursUninstall, baseUninstall, oursStop, baseStop;
  int oursNextRowBegun = 0, baseNextRowBegun = 0;  // Stops after which the next file was begun
  std::vector<InstallRound> splits, probes, baseProbes, baseSplits;
  const double mebibytes = double(bytes) / 1048576.0;
  bool ok = true;
  for (int r = 0; r < rounds && ok; ++r) {
    CleanState();
    InstallRound mine = RunSetup(setup, Watch::Button);
    double copy = mine.completed ? CopyInstalledFiles(folder) : -1;
    double uninstall = mine.completed ? RunUninstall(mine.folder) : -1;
    CleanState();
    InstallRound before;
    double baseUninstallMs = -1;
    if (!baseline.empty()) {
      before = RunSetup(baseline, Watch::Button);
      baseUninstallMs = before.completed ? RunUninstall(before.folder) : -1;
      CleanState();
      if (!before.completed || baseUninstallMs < 0) {
        ok = false;
        break;
      }
    }
    double whole = withPeer ? RunProcess(peerCommand) : 1;
    double nothing = withPeer ? RunProcess(emptyCommand) : 0;
    if (!mine.completed || copy < 0 || uninstall < 0 || whole < 0 || nothing < 0) {
      ok = false;
      break;
    }
    ours.push_back(mine.acceptToOpen);
    oursPerMiB.push_back(mine.acceptToOpen / mebibytes);
    oursWorkingSet.push_back(mine.peakWorkingSet);
    oursPrivate.push_back(mine.peakPrivate);
    oursUninstall.push_back(uninstall);
    copies.push_back(copy);
    oursPerCopy.push_back(mine.acceptToOpen / copy);
    if (withPeer) {
      peerWhole.push_back(whole);
      emptyProcess.push_back(nothing);
      peerNet.push_back(whole - nothing);
      oursPerPeer.push_back(mine.acceptToOpen / (whole - nothing));
    }
    if (!baseline.empty()) {
      base.push_back(before.acceptToOpen);
      basePerMiB.push_back(before.acceptToOpen / mebibytes);
      baseWorkingSet.push_back(before.peakWorkingSet);
      basePrivate.push_back(before.peakPrivate);
      baseUninstall.push_back(baseUninstallMs);
      oursPerBase.push_back(mine.acceptToOpen / before.acceptToOpen);
      if (withPeer) basePerPeer.push_back(before.acceptToOpen / (whole - nothing));
    }
    // A Stop during the first data file's read-back, ours then the baseline's.
    CleanState();
    bool begun = false;
    double stop = StopDuringReadBack(setup, firstDataSize, &begun);
    if (stop >= 0) oursStop.push_back(stop);
    oursNextRowBegun += begun ? 1 : 0;
    if (!baseline.empty()) {
      CleanState();
      double baseStopMs = StopDuringReadBack(baseline, firstDataSize, &begun);
      if (baseStopMs >= 0) baseStop.push_back(baseStopMs);
      baseNextRowBegun += begun ? 1 : 0;
    }
    CleanState();
    InstallRound split = RunSetup(setup, Watch::Split);
    CleanState();
    if (!baseline.empty()) {
      // The baseline's phases too, right after ours: its decoding beside ours.
      InstallRound baseSplit = RunSetup(baseline, Watch::Split);
      CleanState();
      if (!baseSplit.completed) ok = false;
      baseSplits.push_back(baseSplit);
    }
    InstallRound probe = RunSetup(setup, Watch::Probe);
    if (!split.completed || !probe.completed) ok = false;
    splits.push_back(split);
    probes.push_back(probe);
    if (!baseline.empty()) {
      CleanState();
      InstallRound baseProbe = RunSetup(baseline, Watch::Probe);
      if (!baseProbe.completed) ok = false;
      baseProbes.push_back(baseProbe);
    }
  }
  CleanState();
  if (!ok) {
    std::printf("a round failed\n");
    return 1;
  }

  std::printf("==== %s: %lld bytes installed, %d rounds ====\n", label.c_str(), bytes, rounds);
  std::printf("%-34s %8.1f ms  (the first install in this prefix's run: not counted)\n", "warm-up: Accept to Open",
              warm.acceptToOpen);
  PrintRange("ours: Accept to Open", ours, " as a user sees it (button 2 read every ms)");
  PrintRatio("ours: ms per MiB installed", oursPerMiB, " (target: at most 3 from 400 MiB on)");
  PrintRange("ours: uninstall (click to done)", oursUninstall, "");
  PrintRatio("ours: peak working set, MiB", oursWorkingSet, " (target: at most 100)");
  PrintRatio("ours: peak private bytes, MiB", oursPrivate, "");
  PrintRange("ours: Stop in a read-back taken", oursStop, " (click to \"E&xit\")");
  if (!oursStop.empty()) std::printf("  the next file was begun after %d of these Stops\n", oursNextRowBegun);
  PrintRange("peer: whole process", peerWhole, "");
  PrintRange("empty process", emptyProcess, "");
  PrintRange("peer: net (process - empty)", peerNet, "");
  PrintRange("plain copy (CopyFileA)", copies, "");
  PrintRatio("ratio ours / peer net", oursPerPeer, "");
  PrintRatio("ratio ours / plain copy", oursPerCopy, "");
  if (!baseline.empty()) {
    PrintRange("baseline: Accept to Open", base, " (the other build, right after ours)");
    PrintRatio("baseline: ms per MiB installed", basePerMiB, "");
    PrintRange("baseline: uninstall", baseUninstall, "");
    PrintRatio("baseline: peak working set, MiB", baseWorkingSet, "");
    PrintRatio("baseline: peak private bytes, MiB", basePrivate, "");
    PrintRange("baseline: Stop in a read-back taken", baseStop, " (click to \"E&xit\")");
    if (!baseStop.empty()) std::printf("  the next file was begun after %d of these Stops\n", baseNextRowBegun);
    PrintRatio("ratio ours / baseline", oursPerBase, "");
    PrintRatio("ratio baseline / peer net", basePerPeer, "");
  }

  // Per-phase split, medians over the split rounds.
  std::vector<double> splitTotal;
  for (const InstallRound& s : splits) splitTotal.push_back(s.acceptToOpen);
  PrintRange("split rounds: Accept to Open", splitTotal, " (with the file and registry watch)");
  auto phase = [&](const char* name, double (*of)(const InstallRound&)) {
    std::vector<double> values;
    for (const InstallRound& s : splits) {
      double v = of(s);
      if (v >= 0) values.push_back(v);
    }
    if (values.size() == splits.size()) {
      std::printf("  %-32s %8.1f ms\n", name, Median(values));
    } else {
      std::printf("  %-32s (not seen in every round)\n", name);
    }
  };
  phase("start (Accept to first file)", [](const InstallRound& s) { return s.fileSeen[0]; });
  static int fileIndex;
  for (fileIndex = 0; fileIndex < FILE_COUNT; ++fileIndex) {
    std::string write = std::string("write ") + INSTALLED_FILES[fileIndex] +
                        (fileIndex == FILE_COUNT - 1 ? " (decoding)" : "");
    phase(write.c_str(), [](const InstallRound& s) {
      return s.fileFull[fileIndex] < 0 || s.fileSeen[fileIndex] < 0 ? -1 : s.fileFull[fileIndex] - s.fileSeen[fileIndex];
    });
    if (fileIndex + 1 == FILE_COUNT) break;
    std::string after = std::string("  then ") + (fileIndex == 0 ? "the next row's start" : "verify, next row's start");
    phase(after.c_str(), [](const InstallRound& s) {
      double next = s.fileSeen[fileIndex + 1];
      return next < 0 || s.fileFull[fileIndex] < 0 ? -1 : next - s.fileFull[fileIndex];
    });
  }
  phase("marker, group, shortcut 1", [](const InstallRound& s) {
    return s.shortcutSeen[0] < 0 || s.fileFull[FILE_COUNT - 1] < 0 ? -1 : s.shortcutSeen[0] - s.fileFull[FILE_COUNT - 1];
  });
  phase("shortcut 2 (after shortcut 1)", [](const InstallRound& s) {
    return s.shortcutSeen[1] < 0 || s.shortcutSeen[0] < 0 ? -1 : s.shortcutSeen[1] - s.shortcutSeen[0];
  });
  // The entry's values come a millisecond or two before Open, so a round may see
  // them only together with Open: registry and commit are then shown as one phase.
  phase("registry and commit (to Open)", [](const InstallRound& s) {
    return s.shortcutSeen[1] < 0 ? -1 : s.acceptToOpen - s.shortcutSeen[1];
  });
  phase("  of which registry (entry seen)", [](const InstallRound& s) {
    return s.entrySeen < 0 || s.shortcutSeen[1] < 0 ? -1 : s.entrySeen - s.shortcutSeen[1];
  });
  std::printf("  (a phase ends when the next thing is first seen; the watch looks every ms)\n");
  if (!baseSplits.empty()) {
    // The decoding (the method-3 program's write) of both builds, pair by pair.
    const int last = FILE_COUNT - 1;
    std::vector<double> baseTotal, baseDecoding, decodingPerBase, totalPerBase;
    for (size_t i = 0; i < splits.size(); ++i) {
      const InstallRound& o = splits[i];
      const InstallRound& b = baseSplits[i];
      baseTotal.push_back(b.acceptToOpen);
      totalPerBase.push_back(o.acceptToOpen / b.acceptToOpen);
      if (o.fileFull[last] < 0 || o.fileSeen[last] < 0 || b.fileFull[last] < 0 || b.fileSeen[last] < 0) continue;
      double mine = o.fileFull[last] - o.fileSeen[last];
      double theirs = b.fileFull[last] - b.fileSeen[last];
      baseDecoding.push_back(theirs);
      if (theirs > 0) decodingPerBase.push_back(mine / theirs);
    }
    PrintRange("baseline split: Accept to Open", baseTotal, " (its split round, right after ours)");
    PrintRatio("ratio ours / baseline, split", totalPerBase, "");
    PrintRange("baseline: write (decoding)", baseDecoding, " (the method-3 program)");
    PrintRatio("ratio ours / baseline, decoding", decodingPerBase, "");
  }

  auto printProbes = [](const char* who, const std::vector<InstallRound>& rounds) {
    if (rounds.empty()) return;
    std::vector<double> probeTotal, longest;
    for (const InstallRound& p : rounds) {
      probeTotal.push_back(p.acceptToOpen);
      longest.push_back(p.longestAnswer);
    }
    std::string total = std::string(who) + "probe rounds: Accept to Open";
    std::string gap = std::string(who) + "longest unanswered time";
    PrintRange(total.c_str(), probeTotal, " (a message to the setup every ms)");
    PrintRange(gap.c_str(), longest, " (target: at most 16 ms)");
    for (size_t i = 0; i < rounds.size(); ++i) {
      const InstallRound& p = rounds[i];
      std::printf("  round %zu: %d probes, %d above %.0f ms, %d of them outside the shortcut saves; slowest:\n", i + 1,
                  p.probes, p.slowProbes, UNANSWERED_TARGET_MS, p.slowOutsideSaves);
      for (const Slow& slow : p.slowest)
        std::printf("    %6.1f ms at %5.0f ms, hint before \"%s\", then \"%s\"\n", slow.ms, slow.at,
                    slow.before.c_str(), slow.text.c_str());
    }
  };
  printProbes("", probes);
  printProbes("baseline: ", baseProbes);
  return 0;
}
