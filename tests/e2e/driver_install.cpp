// Helpers of the installation scenarios (see driver_install.h).
#include "driver_install.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

#include "install/item_table.h"
#include "setup_dialog.h"

namespace install_driver {

// Drives a running setup program from outside and compares what it leaves on disk, in the registry
// and in shortcuts. The usual path is StartCopy, InstallAndAccept, then either WaitForInstalled or
// one of the StopWhenHint functions followed by WaitForStopped, and at the end CloseSetup.
// Progress is read from the caption of one button, the one with the id EXIT: "&Stop" while
// installing, "&Open" once installed, "E&xit" after a stop. Where a dialog is optional, null means
// the session's own dialog. The driving steps add a test failure that lists the open message
// boxes, while the file, registry and shortcut helpers report through their results alone.
// Snapshots are taken before and after a step and compared as plain maps.
const char UNINSTALL_KEY[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark Atlas, 6th Edition, 2013";
const char* const UNINSTALL_VALUE_NAMES[9] = {
    "DisplayName", "UninstallString", "InstallLocation", "Publisher",     "NoModify",
    "NoRepair",    "VersionMajor",    "VersionMinor",    "DisplayVersion",
};
// Holds no root, because the registry helpers below take the root key as an argument of its own.
const char INSTALLED_SUBKEY[] = "Software\\Leafwork\\Quillmark Atlas, 6th Edition, 2013\\Installed";

namespace {

// A system message box gives its text this control id, which is -1 in 16 bits. Having such a
// control is what makes a dialog count as a message box here.
constexpr int MESSAGE_BOX_TEXT_ID = 0xFFFF;

// Carries the search into the EnumWindows callback and the matches back out. The flag chooses
// which control a dialog must have: the agreement's text, or the text of a message box.
struct BoxSearch {
  DWORD pid;
  std::vector<HWND> found;
  bool agreementOnly;
};

// Returns TRUE for matches and misses alike, because FALSE would end the enumeration and hide
// later dialogs of the same process.
BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
  char name[32] = {};
  // Class names longer than 31 characters are cut, which does no harm: a cut name cannot equal the
  // six characters of the standard dialog class.
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) != "#32770") return TRUE;
  int wanted = search->agreementOnly ? AGREEMENT_TEXT : MESSAGE_BOX_TEXT_ID;
  if (GetDlgItem(window, wanted)) search->found.push_back(window);
  return TRUE;
}

// EnumWindows sees top-level windows only, and owned dialogs are among them. The search lives on
// this stack frame, which works because the enumeration is over before the call returns.
std::vector<HWND> DialogsWith(DWORD pid, bool agreementOnly) {
  BoxSearch search = {pid, {}, agreementOnly};
  EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The first such dialog of the process once one is shown, or null after the time.
HWND WaitForFirstDialog(DWORD pid, bool agreementOnly, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] {
    std::vector<HWND> dialogs = DialogsWith(pid, agreementOnly);
    found = dialogs.empty() ? nullptr : dialogs.front();
    return found != nullptr;
  }, timeoutMs);
  return found;
}

// Writes line breaks as visible escapes, so that each message box or registry value stays on one
// line of a failure message.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Walks the tree depth first and adds full paths. A marked folder is listed itself and then
// searched as well, while the folder the walk starts from is not tested.
void CollectMarkedNames(const std::string& folder, std::vector<std::string>* out) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = entry.cFileName;
    // Without this test the walk would enter "." again and again and never end.
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    if (name.find_first_of("#!") != std::string::npos) out->push_back(path);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) CollectMarkedNames(path, out);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

}  // namespace

// For example, "/tmp/run/a" becomes "Z:\tmp\run\a". The path must be absolute, since the drive is
// simply put before it.
std::string HostToWindowsPath(const std::string& hostPath) {
  std::string out = "Z:";
  for (char c : hostPath) out += (c == '/') ? '\\' : c;
  return out;
}

std::string PublicationSourceFolder() {
  const char* target = std::getenv("TARGET_DIR");
  // An empty variable counts as unset, so the caller gets "" instead of a path made from the root.
  if (!target || !*target) return "";
  return HostToWindowsPath(std::string(target) + "/publication");
}

std::string CommonProgramsFolder() {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path))) return "";
  return path;
}

std::string DefaultGroupFolder() { return CommonProgramsFolder() + "\\" + setup_dialog::DEFAULT_GROUP; }

// Lists, one per line, the files that the setup's own item table names and that still exist; ""
// means none is left. Rows of other kinds are passed over, and the install marker is tested apart
// from the table.
std::string ItemFilesLeft(const std::string& folder) {
  std::string left;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind != ITEM_FILE && row->kind != ITEM_INI_FILE) continue;
    if (FileExists(folder + "\\" + row->name)) left += std::string(row->name) + "\n";
  }
  if (FileExists(folder + "\\" + INSTALL_MARKER_NAME)) left += std::string(INSTALL_MARKER_NAME) + "\n";
  return left;
}

// The result is "" when no script is left, which ExitUninstallerAndWaitForCleanUp polls for.
// GetTempPathA ends its path with a backslash, so the pattern is added without one.
std::string CleanupScripts() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  std::string found;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((std::string(temp) + "qrl*.bat").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do found += std::string(entry.cFileName) + "\n";
  while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

HWND WaitForAgreement(DWORD pid, DWORD timeoutMs) { return WaitForFirstDialog(pid, true, timeoutMs); }

// The comparison is exact and includes the "&" of the access key: a button that shows Exit has to
// be asked for as "E&xit".
bool WaitForControlText(HWND dialog, int id, const std::string& text, DWORD timeoutMs) {
  return WaitUntil([&] { return ControlText(dialog, id) == text; }, timeoutMs);
}

HWND StartCopy(SetupSession& setup, const std::string& path, const char* caption, const char* workDir) {
  if (!StartProgram(setup.Process(), path, workDir)) {
    ADD_FAILURE() << "could not start " << path << " (error " << GetLastError() << ")";
    return nullptr;
  }
  HWND dialog = nullptr;
  // The wait also ends when the process does, so a setup that quits at once is reported without
  // using up the whole time.
  WaitUntil([&] {
    dialog = FindProcessWindow(setup.Pid(), "#32770", caption);
    return dialog || !IsRunning(setup.Process());
  });
  if (!dialog) ADD_FAILURE() << "no dialog \"" << caption << "\" of " << path;
  return dialog;
}

bool InstallAndAccept(SetupSession& setup, HWND dialog) {
  if (!dialog) dialog = setup.Dialog();
  // Over a recognised installation button 2 reads "&Open" already before Install.
  const std::string before = ControlText(dialog, setup_dialog::EXIT);
  if (!Click(dialog, setup_dialog::INSTALL)) {
    ADD_FAILURE() << "no Install button";
    return false;
  }
  // Looks for the agreement by its text control, so a message box that opens instead is not taken
  // for it and shows up in the failure text below.
  HWND agreement = WaitForAgreement(setup.Pid());
  if (!agreement) {
    ADD_FAILURE() << "no agreement dialog after Install; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
    return false;
  }
  if (!Click(agreement, IDOK)) {
    ADD_FAILURE() << "the agreement has no Accept button";
    return false;
  }
  // The installation begins once the agreement has gone; an installation that was
  // over before a look at the button shows "&Open" (when it did not before).
  bool began = WaitUntil([&] {
    if (IsWindow(agreement)) return false;
    std::string text = ControlText(dialog, setup_dialog::EXIT);
    return text == "&Stop" || (text == "&Open" && before != "&Open");
  });
  if (!began)
    ADD_FAILURE() << "the installation did not begin after Accept; button 2 reads \""
                  << ControlText(dialog, setup_dialog::EXIT) << "\"; message boxes:\n"
                  << DescribeMessageBoxes(setup.Pid());
  return began;
}

// Call it after InstallAndAccept has returned true. Over a recognised installation the button
// reads "&Open" even before Install, and this wait would then succeed at once without anything
// having been installed.
bool WaitForInstalled(SetupSession& setup, HWND dialog) {
  if (!dialog) dialog = setup.Dialog();
  std::string boxes;
  bool done = WaitUntil([&] {
    // The boxes are read before the button in each round, and any box ends the wait as a failure,
    // even if the button already reads "&Open". The text is kept from that round for the message
    // below.
    boxes = DescribeMessageBoxes(setup.Pid());
    return !boxes.empty() || ControlText(dialog, setup_dialog::EXIT) == "&Open";
  }, INSTALL_WAIT_MS);
  if (done && boxes.empty()) return true;
  ADD_FAILURE() << "the installation did not complete: button 2 reads \"" << ControlText(dialog, setup_dialog::EXIT)
                << "\", status \"" << ControlText(dialog, setup_dialog::STATUS) << "\", hint \""
                << ControlText(dialog, setup_dialog::HINT) << "\"; message boxes:\n"
                << (boxes.empty() ? "(none)\n" : boxes);
  return false;
}

std::string StopWhenHintStarts(SetupSession& setup, const std::string& hintPrefix, HWND dialog) {
  return StopWhenHintStartsWithAny(setup, {hintPrefix}, dialog);
}

// Clicks Stop as soon as the hint begins with one of the prefixes and returns that hint, or ""
// with a failure when the installation ended or the time ran out first. The list must not be
// empty, since the failure text quotes its first entry. Giving several prefixes in a row, as
// CopyHintsFrom does, still catches the setup when the first hint went by between two rounds.
std::string StopWhenHintStartsWithAny(SetupSession& setup, const std::vector<std::string>& hintPrefixes,
                                      HWND dialog) {
  if (!dialog) dialog = setup.Dialog();
  HWND button = GetDlgItem(dialog, setup_dialog::EXIT);
  HWND hintLine = GetDlgItem(dialog, setup_dialog::HINT);
  // Elapsed time is taken as an unsigned difference, which stays right when the tick count wraps:
  // from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
  DWORD start = GetTickCount();
  // The setup answers a sent message only when its step lets messages through, once
  // per step: each round asks once (the hint line, an edit control, needs WM_GETTEXT),
  // and reads the button's text from the window manager, which asks nothing.
  while (GetTickCount() - start < INSTALL_WAIT_MS) {
    char text[300] = {};
    GetWindowTextA(button, text, sizeof text);
    // The window manager's copy of the text has been seen to differ for a moment on a
    // loaded machine; the button itself confirms the end.
    if (std::string(text) != "&Stop" && ControlText(dialog, setup_dialog::EXIT) != "&Stop") break;
    // Cleared in each round, so that a hint from an earlier round cannot match again.
    char hint[300] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(hintLine, WM_GETTEXT, sizeof hint, reinterpret_cast<LPARAM>(hint), SMTO_ABORTIFHUNG,
                             3000, &copied))
      continue;
    for (const std::string& prefix : hintPrefixes) {
      if (std::string(hint).compare(0, prefix.size(), prefix) == 0) {
        Click(dialog, setup_dialog::EXIT);
        // An empty prefix matches any hint, even an empty one. The substitute text keeps that
        // success apart from the "" that means failure.
        return hint[0] ? hint : "(empty hint)";
      }
    }
  }
  ADD_FAILURE() << "the installation ended before the hint read \"" << hintPrefixes.front() << "\""
                << (hintPrefixes.size() > 1 ? " or what follows it" : "") << ": button 2 reads \""
                << ControlText(dialog, setup_dialog::EXIT) << "\"; message boxes:\n"
                << DescribeMessageBoxes(setup.Pid());
  return "";
}

// Gives the copying and verifying hints from the named file to the end of the copy order. For
// "0.dat" these are four: two for 0.dat and two for the .exe. A name that is not in the order
// gives an empty list, which StopWhenHintStartsWithAny cannot take.
std::vector<std::string> CopyHintsFrom(const std::string& firstFile) {
  static const char* const COPIED_IN_ORDER[] = {"1.dat", "2.dat", "3.dat", "4.dat", "5.dat", "6.dat", "0.dat", ".exe"};
  std::vector<std::string> hints;
  bool from = false;
  for (const char* file : COPIED_IN_ORDER) {
    // Once the first file has been met, the flag stays set for all the files after it.
    from = from || firstFile == file;
    if (!from) continue;
    hints.push_back(std::string("Copying  Qa[Atlas-2013]") + file);
    hints.push_back(std::string("Verifying integrity of  Qa[Atlas-2013]") + file);
  }
  return hints;
}

bool WaitForStopped(SetupSession& setup, HWND dialog) {
  if (!dialog) dialog = setup.Dialog();
  if (WaitForControlText(dialog, setup_dialog::EXIT, "E&xit")) {
    // The step in which Stop was clicked still completes; the setup answers a sent
    // message again only once it has returned to its message loop.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, WAIT_MS, &result);
    return true;
  }
  ADD_FAILURE() << "Stop did not take effect: button 2 reads \"" << ControlText(dialog, setup_dialog::EXIT)
                << "\"; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
  return false;
}

bool CloseSetup(SetupSession& setup, HWND dialog) {
  if (!dialog) dialog = setup.Dialog();
  // Posted, not sent: a sent close request would not return while the setup shows a message box in
  // answer to it. This way the wait below bounds the time and can name the box.
  if (!PostMessageA(dialog, WM_CLOSE, 0, 0)) {
    ADD_FAILURE() << "could not post WM_CLOSE to the setup";
    return false;
  }
  // Starts as a nonzero value, so that a code that was never filled in cannot pass for success.
  DWORD code = 1234;
  if (!WaitForExit(setup.Process(), WAIT_MS, &code)) {
    ADD_FAILURE() << "the setup did not end after its close request; message boxes:\n"
                  << DescribeMessageBoxes(setup.Pid());
    return false;
  }
  EXPECT_EQ(0u, code) << "exit code of the setup";
  return code == 0;
}

// The result says only that the uninstaller was clicked and ended. A wrong exit code, or a folder
// or script still there after a further 20 seconds, is recorded as a test failure but still
// returns true.
bool ExitUninstallerAndWaitForCleanUp(SetupSession& uninstaller, HWND dialog, const std::string& goneFolder,
                                      const std::string& shownFolder) {
  if (!Click(dialog, setup_dialog::EXIT)) {
    ADD_FAILURE() << "could not click Exit in the uninstaller";
    return false;
  }
  DWORD code = 1234;
  if (!WaitForExit(uninstaller.Process(), WAIT_MS, &code)) {
    ADD_FAILURE() << "the uninstaller did not end; message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
    return false;
  }
  EXPECT_EQ(0u, code) << "exit code of the uninstaller";
  EXPECT_TRUE(WaitUntil([&] { return !FolderExists(goneFolder) && CleanupScripts().empty(); }, 20000))
      << shownFolder << " holds:\n" << ListFolder(shownFolder) << "scripts in the temporary folder:\n"
      << CleanupScripts();
  return true;
}

// The same search as WaitForAgreement with the other control id; it adds no failure when nothing
// shows.
HWND WaitForAnyMessageBox(DWORD pid, DWORD timeoutMs) { return WaitForFirstDialog(pid, false, timeoutMs); }

// Gives one line per box, caption then text, and "" when no box is open; WaitForInstalled relies
// on that to tell the two apart.
std::string DescribeMessageBoxes(DWORD pid) {
  std::string out;
  for (HWND box : DialogsWith(pid, false)) {
    out += "\"" + Printable(WindowText(box)) + "\": \"" + Printable(ControlText(box, MESSAGE_BOX_TEXT_ID)) + "\"\n";
  }
  return out;
}

// An empty file is a success with empty bytes. When the file cannot be opened, `bytes` keeps its
// old content; when a later read fails, it holds the part read so far, so use it only after true.
bool ReadWholeFile(const std::string& path, std::string* bytes) {
  // Shares reading, writing and deleting, so that a file another process holds open for any of
  // these can still be read, provided that process shares reading.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes->append(buffer, got);
  }
  CloseHandle(file);
  return ok;
}

// Replaces the whole file. Nothing is shared, so the open fails while another process has the file
// open, and a short write counts as a failure too.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

// Returns "" when the files are equal, otherwise a description. With "abcd" against "abXd" the
// first difference is at offset 2; with "abc" against "abcde" it is at 3, where the shorter one
// ends.
std::string CompareFiles(const std::string& expected, const std::string& actual) {
  std::string a, b;
  if (!ReadWholeFile(expected, &a)) return "cannot read " + expected;
  if (!ReadWholeFile(actual, &b)) return "cannot read " + actual;
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  char text[160];
  std::snprintf(text, sizeof text, "%u bytes expected, %u found, first difference at offset %u",
                unsigned(a.size()), unsigned(b.size()), unsigned(at));
  return actual + ": " + text;
}

// Takes the files directly in the folder with their full contents; subfolders are left out. A
// missing folder gives the same empty snapshot as an empty one.
FolderSnapshot SnapshotFolder(const std::string& folder) {
  FolderSnapshot snapshot;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return snapshot;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string bytes;
    // The name is kept with a fixed text, so that an unreadable file still counts as present and
    // not as missing.
    if (!ReadWholeFile(folder + "\\" + entry.cFileName, &bytes)) bytes = "(unreadable)";
    snapshot[entry.cFileName] = bytes;
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return snapshot;
}

// The first pass finds missing and changed files, the second those that were added. "" means no
// difference. Contents are compared, so a file can be reported as changed with the same size
// before and now.
std::string CompareSnapshots(const FolderSnapshot& expected, const FolderSnapshot& actual) {
  std::string out;
  for (const auto& file : expected) {
    auto found = actual.find(file.first);
    if (found == actual.end()) {
      out += "  missing: " + file.first + "\n";
    } else if (found->second != file.second) {
      out += "  changed: " + file.first + " (" + std::to_string(file.second.size()) + " bytes before, " +
             std::to_string(found->second.size()) + " now)\n";
    }
  }
  for (const auto& file : actual) {
    if (!expected.count(file.first)) out += "  added: " + file.first + " (" + std::to_string(file.second.size()) + " bytes)\n";
  }
  return out;
}

std::vector<std::string> MarkedNames(const std::string& folder) {
  std::vector<std::string> out;
  CollectMarkedNames(folder, &out);
  return out;
}

bool FolderExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates each parent in turn: for "C:\A\B" first "C:\A", then the whole path. The search starts
// at index 3 to step over the drive's root. Single failures are ignored, because creating a folder
// that exists fails too; the final look decides.
bool CreateFolderChain(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(path.c_str(), nullptr);
  return FolderExists(path);
}

// Maps each value name to its type number and data as text, so that a change of type shows as
// well: the number 1 becomes "4:1" and the string "1" becomes "1:1". A missing key gives an empty
// map, like a key without values.
ValueSnapshot SnapshotValues(HKEY root, const char* key) {
  ValueSnapshot values;
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Both sizes are set anew in each round, because RegEnumValueA overwrites them with the
    // lengths it found.
    DWORD nameSize = sizeof name;
    BYTE data[2048];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(k, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    std::string text = std::to_string(type) + ":";
    if (type == REG_DWORD && dataSize == 4) {
      DWORD number;
      memcpy(&number, data, 4);
      text += std::to_string(number);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // Leaves out the terminating zero that is stored with a string; data of no length stays
      // empty.
      text += std::string(reinterpret_cast<char*>(data), dataSize ? dataSize - 1 : 0);
    } else {
      text += std::string(reinterpret_cast<char*>(data), dataSize);
    }
    values[name] = text;
  }
  RegCloseKey(k);
  return values;
}

std::string DescribeValues(const ValueSnapshot& values) {
  if (values.empty()) return "  (no values, or no key)\n";
  std::string out;
  for (const auto& value : values) out += "  \"" + value.first + "\" = " + Printable(value.second) + "\n";
  return out;
}

// Only the last character of a value name counts here, unlike in MarkedNames, where a mark
// anywhere in a file name is enough.
std::vector<std::string> MarkedValueNames(const ValueSnapshot& values) {
  std::vector<std::string> out;
  for (const auto& value : values) {
    char last = value.first.empty() ? 0 : value.first.back();
    if (last == '#' || last == '!') out.push_back(value.first);
  }
  return out;
}

// Use `out` only after true. A string such as "abc" fits the four bytes with its terminator and is
// copied there before the type test refuses it.
bool ReadRegistryNumber(HKEY root, const char* key, const char* value, DWORD* out) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = sizeof *out;
  LONG r = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS && type == REG_DWORD && size == 4;
}

// Creates the key, with its parents, when it does not exist.
bool WriteRegistryString(HKEY root, const char* key, const char* value, const std::string& text) {
  HKEY k;
  if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS) return false;
  // The size of a registry string includes its terminating zero: "abc" is written as 4 bytes.
  LONG r = RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

bool WriteRegistryNumber(HKEY root, const char* key, const char* value, DWORD number) {
  HKEY k;
  if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS) return false;
  LONG r = RegSetValueExA(k, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

// Loads the link file through COM and reads its target and icon. `info` is left untouched unless
// the file could be loaded. Each interface is released before CoUninitialize, which may unload the
// code behind it.
bool ReadShortcut(const std::string& linkPath, ShortcutInfo* info) {
  if (FAILED(CoInitialize(nullptr))) return false;
  bool ok = false;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, STGM_READ))) {
        char target[MAX_PATH] = {};
        char icon[MAX_PATH] = {};
        int index = 0;
        // SLGP_RAWPATH gives the target as stored, with any environment variables in it not
        // expanded.
        ok = SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
             SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index));
        info->target = target;
        info->iconPath = icon;
        info->iconIndex = index;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return ok;
}

// Sets only the target, so everything else about the link keeps the shell's defaults. The link
// exists only in memory until Save writes it.
bool MakeShortcut(const std::string& linkPath, const std::string& target) {
  if (FAILED(CoInitialize(nullptr))) return false;
  bool ok = false;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->SetPath(target.c_str())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t wide[MAX_PATH];
      // IPersistFile takes wide paths only, so the path is converted from the ANSI code page; the
      // -1 includes the terminating zero.
      MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
      ok = SUCCEEDED(file->Save(wide, TRUE));
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return ok;
}

}  // namespace install_driver
