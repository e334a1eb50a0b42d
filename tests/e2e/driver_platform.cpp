// Helpers of the platform scenarios; see driver_platform.h.
#include "driver_platform.h"

#include <gtest/gtest.h>

#include "driver_install.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;
using namespace install_driver;

namespace platform_driver {

namespace {

// Runs the setup through a whole life cycle on the platform at hand and offers small probes of
// that platform. The scenario installs with the default choices, opens and closes the publication,
// then starts the installed uninstaller and checks that the keys and the group are gone; the
// folder read from the setup's dialog links the two halves. The probes stand alone: they report
// the Windows version seen in two ways, look for a key in a chosen registry view, and run a
// program while collecting its output.
constexpr char UNINSTALLER[] = "Qa[Atlas-2013]set.exe";
constexpr char PUBLICATION_CLASS[] = "QuillmarkAtlasReader";
constexpr char UNINSTALL_SHORTCUT[] = "Quillmark Atlas (2013) Uninstall.lnk";
constexpr char PUBLICATION_SHORTCUT[] = "Quillmark Atlas (2013).lnk";

bool EndsWith(const std::string& text, const std::string& end) {
  // The size check comes first because the subtraction would wrap for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every item file of the table and the marker, one per line, as ItemFilesLeft lists
// those of a complete installation.
std::string AllItemFiles() {
  std::string all;
  for (const InstallItem* row = InstallItemTable; row != InstallItemEnd(); ++row) {
    if (row->kind == ITEM_FILE) all += std::string(row->name) + "\n";
  }
  // The marker goes last, and the order of the names counts because the caller compares the whole
  // string with ItemFilesLeft.
  return all + INSTALL_MARKER_NAME + "\n";
}

// Clicks Open and waits for the publication's window; closes it again and waits until
// its process has ended. The setup ends with 0.
void OpenAndClosePublication(SetupSession& setup, HWND dialog) {
  ASSERT_EQ("&Open", ControlText(dialog, EXIT));
  ASSERT_TRUE(Click(dialog, EXIT));
  HWND publication = nullptr;
  // The lambda stores the window it finds, so the handle is still there after the wait; it stays
  // null when the wait runs out.
  EXPECT_TRUE(WaitUntil([&] { return (publication = FindWindowA(PUBLICATION_CLASS, nullptr)) != nullptr; }))
      << "the publication did not open; message boxes of the setup:\n" << DescribeMessageBoxes(setup.Pid());
  DWORD code = 1234;
  EXPECT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end after Open";
  EXPECT_EQ(0u, code);
  // Left only now, so that the setup's own end is checked even when no window appeared.
  if (publication == nullptr) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(publication, &pid);
  // Opened before the window is asked to close: the handle keeps referring to this process,
  // whereas its id could be gone or reused once it has ended.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  PostMessageA(publication, WM_CLOSE, 0, 0);
  ASSERT_NE(nullptr, process);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, WAIT_MS)) << "the publication did not close";
  CloseHandle(process);
}

}  // namespace

SeenVersion DriverVersion() {
  SeenVersion seen;
  // The low byte of the low word is the major version: 0x0206 gives 6. GetVersion may answer
  // according to the program's manifest, which is why RtlGetVersion is asked as well.
  seen.getVersionMajor = LOBYTE(LOWORD(GetVersion()));
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto rtlGetVersion =
      ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  // 0 is the success status; otherwise major and minor keep the values SeenVersion starts with.
  if (rtlGetVersion != nullptr && rtlGetVersion(&info) == 0) {
    seen.major = info.dwMajorVersion;
    seen.minor = info.dwMinorVersion;
  }
  return seen;
}

void InstallOpenUninstall() {
  std::string folder;
  {
    // The inner scope ends this session before the uninstaller starts; only the folder is carried
    // over.
    SetupSession setup;
    HWND dialog = setup.Start(SETUP_CAPTION);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(WaitForControlText(dialog, OPTIONS, "O&ptions >>"));
    // Read while the dialog still shows its default, so the later checks and the uninstaller use
    // the folder the setup itself chose.
    folder = ControlText(dialog, FOLDER_FIELD);
    ASSERT_TRUE(EndsWith(folder, std::string("\\") + DEFAULT_SUBPATH)) << "default folder " << folder;
    ASSERT_TRUE(InstallAndAccept(setup));
    ASSERT_TRUE(WaitForInstalled(setup));
    // The last step has returned once it has shown button 2's hint.
    ASSERT_TRUE(WaitForControlText(dialog, HINT, "Open proceeds to use the publication"));
    EXPECT_EQ(AllItemFiles(), ItemFilesLeft(folder)) << folder << " holds:\n" << ListFolder(folder);
    EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
    for (const char* link : {UNINSTALL_SHORTCUT, PUBLICATION_SHORTCUT}) {
      EXPECT_TRUE(FileExists(DefaultGroupFolder() + "\\" + link))
          << link << "; the group holds:\n" << ListFolder(DefaultGroupFolder());
    }
    OpenAndClosePublication(setup, dialog);
  }

  SetupSession uninstaller;
  HWND dialog = StartCopy(uninstaller, folder + "\\" + UNINSTALLER, UNINSTALL_CAPTION, folder.c_str());
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Installed")) << ControlText(dialog, STATUS);
  ASSERT_TRUE(Click(dialog, UNINSTALL));
  ASSERT_TRUE(WaitForControlText(dialog, STATUS, "Not Installed"))
      << "message boxes:\n" << DescribeMessageBoxes(uninstaller.Pid());
  EXPECT_EQ("", DescribeMessageBoxes(uninstaller.Pid()));
  // The clean-up is awaited before the keys and the group folder are checked, so the checks do not
  // race with it.
  ASSERT_TRUE(ExitUninstallerAndWaitForCleanUp(uninstaller, dialog, folder, folder));
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, UNINSTALL_KEY));
  EXPECT_FALSE(FolderExists(DefaultGroupFolder())) << DefaultGroupFolder() << " holds:\n"
                                                   << ListFolder(DefaultGroupFolder());
}

// The view flag picks the 32-bit or 64-bit side of the registry, whatever the driver's own
// bitness. False also covers a key that cannot be opened for reading.
bool KeyExistsInView(HKEY root, const std::string& key, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

bool RunAndCapture(const std::string& commandLine, DWORD timeoutMs, std::string* output, DWORD* exitCode) {
  output->clear();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  // The pipe was created with both ends inheritable; the child needs only the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes a buffer it may write to, so it gets a copy of the constant command line.
  std::string writable = commandLine;
  BOOL started = CreateProcessA(nullptr, &writable[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                &startup, &process);
  // The driver gives up its own write end, or the pipe would stay open after the program has
  // ended.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  // Reads what is there while the program runs, so that a program that hangs cannot
  // block the driver: the pipe is read only when PeekNamedPipe shows bytes.
  DWORD start = GetTickCount();
  bool ended = false;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) available = 0;
    if (available > 0) {
      char buffer[4096];
      DWORD got = 0;
      // Asks for no more than is waiting, so the read returns at once: 5000 waiting bytes come as
      // 4096 and then 904.
      if (!ReadFile(readEnd, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr)) break;
      output->append(buffer, got);
      continue;
    }
    if (ended) break;  // ended, and everything it wrote has been read
    if (GetTickCount() - start > timeoutMs) break;
    // After the program has ended the loop goes round again, so output written just before the end
    // is still drained before it breaks.
    ended = WaitForSingleObject(process.hProcess, POLL_MS) == WAIT_OBJECT_0;
  }
  CloseHandle(readEnd);
  // After a timeout *exitCode stays as the caller set it and the result is false, while the output
  // holds what had been read until then.
  if (ended) GetExitCodeProcess(process.hProcess, exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended;
}

}  // namespace platform_driver
