// Libraries planted beside the setup and beside the uninstaller are never loaded. A
// folder that holds the setup (where downloads land) and, under the name of every
// library that the setup or what it loads could take from the folder it was started
// from, a library that records its loading; Wine told to prefer a file of the program's
// folder for those names, as Windows does for every name outside its known-DLL list.
// The setup installs and ends with none of them loaded; so does the uninstaller,
// started from the installation folder with the same libraries beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver.h"
#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr const char DOWNLOADS[] = "C:\\Downloads";
constexpr const char FOLDER[] = "C:\\Planted Atlas";
constexpr const char LOG[] = "C:\\planted-libraries.log";
constexpr const char UNINSTALLER[] = "Qa[Atlas-2013]set.exe";

// The names that Windows takes from a program's folder when something loads them by
// name (none of them is in the known-DLL list of every version): the libraries the
// setup loads at run time, those that the libraries it loads pull in, and those of the
// platform features it uses (the shell's printing, themes and task scheduler among them).
//
// Left out: names that Wine's own built-in libraries load in ways Windows does not,
// each seen here to take the program folder's file under the override whatever the
// program does: ucrtbase.dll (imported by Wine's USER32, SHELL32, COMDLG32 and
// SECHOST), version.dll (by its USER32), winspool.drv (by its COMDLG32) and
// compstui.dll (by its winspool.drv), all resolved when the process starts; uxtheme.dll,
// which Wine's USER32 loads by bare name while it attaches, before the program's first
// line; and msimg32.dll, a delay-load import of Wine's uxtheme.dll that Wine resolves
// without the restricted search. On Windows the imports of known DLLs come from the
// system folder with them.
const char* const PLANTED_NAMES[] = {
    "mpr.dll",      "userenv.dll",  "riched32.dll", "riched20.dll", "msftedit.dll",
    "wtsapi32.dll", "secur32.dll",  "sspicli.dll",  "netapi32.dll", "taskschd.dll",
    "mstask.dll",   "dwmapi.dll",   "comctl32.dll", "usp10.dll",    "profapi.dll",
};

// Wine takes the program folder's file of every planted name first for the programs
// named `exeName` (HKCU\Software\Wine\AppDefaults\<exeName>\DllOverrides, which Wine
// reads when such a process starts; a WINEDLLOVERRIDES set in this process was seen not
// to reach the setup: its loads stayed built-in).
bool PreferPlantedLibraries(const char* exeName) {
  std::string key = std::string("Software\\Wine\\AppDefaults\\") + exeName + "\\DllOverrides";
  for (const char* name : PLANTED_NAMES) {
    std::string entry = name;
    if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".dll") == 0) entry.resize(entry.size() - 4);
    if (!WriteRegistryString(HKEY_CURRENT_USER, key.c_str(), entry.c_str(), "native,builtin")) {
      ADD_FAILURE() << "could not write " << key << " " << entry;
      return false;
    }
  }
  return true;
}

// Copies the planted library into `folder` under every name.
bool PlantLibraries(const std::string& folder) {
  const char* target = std::getenv("TARGET_DIR");
  if (target == nullptr) return false;
  std::string library = HostToWindowsPath(std::string(target) + "/tests/libraries/planted_library.dll");
  for (const char* name : PLANTED_NAMES) {
    std::string planted = folder + "\\" + name;
    if (!CopyFileA(library.c_str(), planted.c_str(), FALSE)) {
      ADD_FAILURE() << "could not plant " << planted << " (error " << GetLastError() << ")";
      return false;
    }
  }
  return true;
}

// The paths the planted libraries recorded, one per line; empty when none was loaded.
std::string PlantedLoads() {
  std::string log;
  return ReadWholeFile(LOG, &log) ? log : "";
}

// Starts `path` with its own folder as working folder, as a double click there does, and
// waits for its main dialog.
HWND StartFromItsFolder(SetupSession& session, const std::string& path, const std::string& folder,
                        const char* caption) {
  if (!StartProgram(session.Process(), path, folder.c_str())) {
    ADD_FAILURE() << "could not start " << path << " (error " << GetLastError() << ")";
    return nullptr;
  }
  HWND dialog = nullptr;
  WaitUntil([&] {
    dialog = FindProcessWindow(session.Pid(), "#32770", caption);
    return dialog || !IsRunning(session.Process());
  });
  if (dialog == nullptr) {
    DWORD code = 0;
    GetExitCodeProcess(session.Process().info.hProcess, &code);
    ADD_FAILURE() << "no dialog \"" << caption << "\" of " << path << "; exit code 0x" << std::hex << code
                  << std::dec << "; planted libraries loaded:\n" << PlantedLoads();
  }
  return dialog;
}

}  // namespace

TEST(LibraryPlanting, SetupAndUninstallerLoadNoLibraryOfTheirFolder) {
  ASSERT_TRUE(SetEnvironmentVariableA("PLANTED_LIBRARY_LOG", LOG));
  ASSERT_TRUE(PreferPlantedLibraries("QuillmarkAtlasSetup.exe"));
  ASSERT_TRUE(PreferPlantedLibraries(UNINSTALLER));
  DeleteFileA(LOG);
  ASSERT_TRUE(CreateFolderChain(DOWNLOADS));
  const std::string setupCopy = std::string(DOWNLOADS) + "\\QuillmarkAtlasSetup.exe";
  ASSERT_TRUE(CopyFileA(SetupPath().c_str(), setupCopy.c_str(), FALSE)) << SetupPath();
  ASSERT_TRUE(PlantLibraries(DOWNLOADS));

  // The installation, from the downloads folder.
  {
    SetupSession setup;
    HWND dialog = StartFromItsFolder(setup, setupCopy, DOWNLOADS, SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), FOLDER));
    ASSERT_TRUE(InstallAndAccept(setup, dialog));
    ASSERT_TRUE(WaitForInstalled(setup, dialog));
    ASSERT_TRUE(CloseSetup(setup, dialog));
  }
  EXPECT_EQ("", PlantedLoads()) << "the setup loaded planted libraries";
  ASSERT_TRUE(FileExists(std::string(FOLDER) + "\\" + INSTALL_MARKER_NAME)) << ListFolder(FOLDER);
  ASSERT_TRUE(FileExists(std::string(FOLDER) + "\\" + UNINSTALLER)) << ListFolder(FOLDER);
  ASSERT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));

  // The uninstall, from the installation folder with the same libraries beside it.
  ASSERT_TRUE(PlantLibraries(FOLDER));
  SetupSession uninstaller;
  HWND dialog = StartFromItsFolder(uninstaller, std::string(FOLDER) + "\\" + UNINSTALLER, FOLDER, UNINSTALL_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << ControlText(dialog, STATUS);
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  EXPECT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"))
      << "status " << ControlText(dialog, STATUS) << "; message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
  ASSERT_TRUE(Click(dialog, EXIT));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(uninstaller.Process(), WAIT_MS, &code))
      << "the uninstaller did not end; message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
  EXPECT_EQ(0u, code);
  EXPECT_EQ("", PlantedLoads()) << "the uninstaller loaded planted libraries";
  EXPECT_FALSE(FileExists(std::string(FOLDER) + "\\" + INSTALL_MARKER_NAME)) << ListFolder(FOLDER);
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
  // The clean-up script deletes the uninstaller once it has ended; the planted files keep
  // the folder.
  EXPECT_TRUE(WaitUntil([] { return !FileExists(std::string(FOLDER) + "\\" + UNINSTALLER) && CleanupScripts().empty(); },
                        20000))
      << ListFolder(FOLDER) << "scripts:\n" << CleanupScripts();
}
