// The clean-up script and the names it would have to write: an installation folder
// with a character that the OEM code page lacks (its look-alike or "?" would name
// another file: a decoy of the uninstaller's name waits there, as a file or as a
// folder), and a temporary folder whose path holds a percent sign (the interpreter
// would expand it). In each case the uninstall from the uninstaller writes and starts
// no script: after Exit the user sees "File not deleted" with the uninstaller's path,
// the uninstaller and its folder stay, and every decoy keeps its bytes.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "driver_install.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace {

constexpr char UNINSTALLER[] = "Qa[Atlas-2013]set.exe";

struct NameCase {
  const char* what;
  std::string folder;  // the installation folder (code page 1252)
  std::string decoy;   // the folder where the old conversion's look-alike leads
  bool decoyIsFolder;  // a folder of the uninstaller's name (del would ask and wait)
  std::string temp;    // the uninstaller's temporary folder; empty: the prefix's own
};

void InstallInto(const std::string& folder) {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
  ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), folder));
  ASSERT_TRUE(InstallAndAccept(setup));
  ASSERT_TRUE(WaitForInstalled(setup));
  ASSERT_TRUE(CloseSetup(setup));
}

}  // namespace

TEST(CleanupNames, NoScriptForANameWithoutAnExactOemFormOrATemporaryFolderWithPercent) {
  const NameCase cases[] = {
      {"A with grave, whose look-alike is A", "C:\\B\xFC" "cher\\\xC0tlas", "C:\\B\xFC" "cher\\Atlas", false, ""},
      {"an en dash, whose look-alike is a hyphen", "C:\\Atlas \x96 2013", "C:\\Atlas - 2013", false, ""},
      {"O with stroke, with a decoy folder", "C:\\Prix \xD8rn", "C:\\Prix Orn", true, ""},
      {"the euro sign, which becomes ?", "C:\\Prix\x80\\Atlas", "", false, ""},
      {"a temporary folder with a percent sign", "C:\\Atlas Percent Temp", "", false, "C:\\Temp %ATLASTEMP%"},
  };
  ASSERT_TRUE(SetEnvironmentVariableA("ATLASTEMP", "Expanded"));  // what the interpreter would put in
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string decoyFile;
    if (!c.decoy.empty()) {
      decoyFile = c.decoy + "\\" + UNINSTALLER;
      ASSERT_TRUE(CreateFolderChain(c.decoy));
      if (c.decoyIsFolder) {
        ASSERT_TRUE(CreateFolderChain(decoyFile));
        decoyFile += "\\notes.txt";
      }
      ASSERT_TRUE(WriteWholeFile(decoyFile, "someone else's"));
    }
    InstallInto(c.folder);
    if (HasFatalFailure()) return;
    const std::string uninstallerPath = c.folder + "\\" + UNINSTALLER;

    // The uninstaller, started from its folder with the case's temporary folder.
    char tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
    GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
    GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
    if (!c.temp.empty()) {
      ASSERT_TRUE(CreateFolderChain(c.temp));
      SetEnvironmentVariableA("TMP", c.temp.c_str());
      SetEnvironmentVariableA("TEMP", c.temp.c_str());
    }
    SetupSession uninstaller;
    HWND dialog = StartCopy(uninstaller, uninstallerPath, UNINSTALL_CAPTION, c.folder.c_str());
    SetEnvironmentVariableA("TMP", tmp);
    SetEnvironmentVariableA("TEMP", temp);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed"));
    ASSERT_TRUE(Click(dialog, UNINSTALL));
    ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"))
        << "message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
    ASSERT_TRUE(Click(dialog, EXIT));

    HWND box = WaitForMessageBox(uninstaller.Pid(), uninstallerPath.c_str());
    ASSERT_NE(nullptr, box) << "no message; message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid())
                            << "scripts:\n" << CleanupScripts();
    EXPECT_EQ("File not deleted", MessageBoxText(box));
    ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0));
    DWORD code = 1234;
    ASSERT_TRUE(WaitForExit(uninstaller.Process(), WAIT_MS, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(std::string(UNINSTALLER) + "\n", ItemFilesLeft(c.folder)) << ListFolder(c.folder);
    EXPECT_EQ("", CleanupScripts());
    if (!c.temp.empty()) EXPECT_EQ("", ListFolder(c.temp)) << "a script was written into " << c.temp;
    if (!decoyFile.empty()) {
      std::string bytes;
      EXPECT_TRUE(ReadWholeFile(decoyFile, &bytes)) << decoyFile << " went";
      EXPECT_EQ("someone else's", bytes);
    }
  }
}
