// Helpers of the installation scenarios, on top of the end-to-end driver (driver.h):
// the agreement dialog, waits for button texts, byte-exact file comparison with the
// build tree's sources, folder and registry snapshots that a restore is compared with,
// shortcut resolution through the shell's link object, and the texts a failing
// scenario prints.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "driver.h"

namespace install_driver {

constexpr DWORD INSTALL_WAIT_MS = 60000;  // a whole installation under Wine, with margin
constexpr int AGREEMENT_TEXT = 1025;      // the agreement's rich edit control
constexpr int AGREEMENT_PRINT = 1028;

// The uninstall entry's key, relative to its root.
extern const char UNINSTALL_KEY[];
// The names of the nine uninstall values, in the order the setup writes them.
extern const char* const UNINSTALL_VALUE_NAMES[9];
// The settings values of the subkey "Installed".
extern const char INSTALLED_SUBKEY[];  // SETTINGS_KEY + "\\Installed"

// A host path (for example from TARGET_DIR) as Wine sees it on drive Z:.
std::string HostToWindowsPath(const std::string& hostPath);
// The folder of the build tree that holds the publication's program and data files as
// the setup installs them; empty when TARGET_DIR is not set.
std::string PublicationSourceFolder();
// The all-users Programs folder of the Start Menu (CSIDL_COMMON_PROGRAMS).
std::string CommonProgramsFolder();
// The default Start Menu group's folder in it.
std::string DefaultGroupFolder();

// The visible agreement dialog of `pid` (a dialog with the rich edit control 1025), or
// null when none shows within the time-out.
HWND WaitForAgreement(DWORD pid, DWORD timeoutMs = WAIT_MS);
// Waits until control `id` of `dialog` reads `text`.
bool WaitForControlText(HWND dialog, int id, const std::string& text, DWORD timeoutMs = WAIT_MS);
// The helpers below work on the main dialog `dialog` of the setup in `setup`; null
// stands for setup.Dialog() (the dialog SetupSession::Start found).
//
// Starts the program at `path` (a copy of the setup, or the written uninstaller) in
// `setup`, in `workDir` (null: the driver's own folder), and waits for its main dialog
// with `caption`; null (and a failure) if none.
HWND StartCopy(SetupSession& setup, const std::string& path, const char* caption, const char* workDir = nullptr);
// Clicks Install and Accept; true once button 2 reads "&Stop" or "&Open" (the
// installation began). Adds a failure with what it saw otherwise.
bool InstallAndAccept(SetupSession& setup, HWND dialog = nullptr);
// Waits up to INSTALL_WAIT_MS for button 2 to read "&Open"; on a message box or a
// time-out adds a failure that quotes it.
bool WaitForInstalled(SetupSession& setup, HWND dialog = nullptr);
// While the installation runs (button 2 reads "&Stop"), reads the hint line as often as
// the setup answers and clicks Stop as soon as the hint starts with `hintPrefix` (empty:
// at once). Returns the hint seen when Stop was clicked, or "" when the installation
// ended before (a failure is then added).
std::string StopWhenHintStarts(SetupSession& setup, const std::string& hintPrefix, HWND dialog = nullptr);
// The same, stopping at the first hint that starts with any of `hintPrefixes`: a span of
// steps, for a scenario that needs a stop somewhere in it, is seen even when the driver
// misses a step or two on a loaded machine.
std::string StopWhenHintStartsWithAny(SetupSession& setup, const std::vector<std::string>& hintPrefixes,
                                      HWND dialog = nullptr);
// The hints of every copy step from the data file "Qa[Atlas-2013]" + `firstFile` on
// (".dat" files in table order, then the program ".exe"): "Copying  " and "Verifying
// integrity of  " each. A step copies several chunks while no input waits, so a file's
// hints may last a step or two; a scenario that needs a stop after a given file stops
// at any of these.
std::vector<std::string> CopyHintsFrom(const std::string& firstFile);
// Waits until a Stop has taken effect (button 2 reads "E&xit" again) and the step in
// which it was clicked has returned.
bool WaitForStopped(SetupSession& setup, HWND dialog = nullptr);
// Ends the setup through its close request and waits for exit code 0.
bool CloseSetup(SetupSession& setup, HWND dialog = nullptr);
// Clicks Exit in an uninstaller's dialog after its uninstall, waits for exit code 0 and
// then until the clean-up script has removed `goneFolder` and itself; a failure names
// what `shownFolder` and the temporary folder still hold. False when the uninstaller
// did not end.
bool ExitUninstallerAndWaitForCleanUp(SetupSession& uninstaller, HWND dialog, const std::string& goneFolder,
                                      const std::string& shownFolder);

// The first visible message box of `pid` that shows within the time-out, or null.
HWND WaitForAnyMessageBox(DWORD pid, DWORD timeoutMs = WAIT_MS);
// Every visible message box of `pid` as "caption: text" lines; empty when there is none.
std::string DescribeMessageBoxes(DWORD pid);

// What an uninstall leaves: the names of the item table's files and initialisation
// files and of the marker that are still in `folder`, one per line (empty: none).
std::string ItemFilesLeft(const std::string& folder);
// The clean-up scripts (qrl*.bat) in the temporary folder, one per line.
std::string CleanupScripts();

// Whole-file reads and writes; false when the file cannot be read or written.
bool ReadWholeFile(const std::string& path, std::string* bytes);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Empty when the two files hold the same bytes, else why they differ.
std::string CompareFiles(const std::string& expected, const std::string& actual);

// The files of a folder (not its sub-folders), name -> bytes.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot SnapshotFolder(const std::string& folder);
// Empty when `actual` holds the same names with the same bytes, else the differences.
std::string CompareSnapshots(const FolderSnapshot& expected, const FolderSnapshot& actual);
// The names in `folder` and its sub-folders that carry a journal mark ('#' or '!').
std::vector<std::string> MarkedNames(const std::string& folder);
bool FolderExists(const std::string& path);
// Creates every level of `path` (a drive path).
bool CreateFolderChain(const std::string& path);

// The values of a registry key, name -> "type:data" (texts as they stand, numbers in
// decimal); empty when the key does not open.
using ValueSnapshot = std::map<std::string, std::string>;
ValueSnapshot SnapshotValues(HKEY root, const char* key);
std::string DescribeValues(const ValueSnapshot& values);
// The names of values carrying a journal mark at the end ('#' or '!').
std::vector<std::string> MarkedValueNames(const ValueSnapshot& values);
bool ReadRegistryNumber(HKEY root, const char* key, const char* value, DWORD* out);
bool WriteRegistryString(HKEY root, const char* key, const char* value, const std::string& text);
bool WriteRegistryNumber(HKEY root, const char* key, const char* value, DWORD number);

// What a shortcut file stores, read through IShellLinkA without resolving it.
struct ShortcutInfo {
  std::string target;
  std::string iconPath;  // empty when no icon location is stored
  int iconIndex = 0;
};
bool ReadShortcut(const std::string& linkPath, ShortcutInfo* info);
// Makes a shortcut to `target` with IShellLinkA (the fixture of an earlier edition).
bool MakeShortcut(const std::string& linkPath, const std::string& target);

}  // namespace install_driver
