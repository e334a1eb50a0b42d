// The sample publication as the setup meets it: while it runs its data files are held
// (an exclusive open fails with a sharing violation), its window shows what the files
// hold, and a WM_QUIT posted to its thread ends it with the posted exit code.
//
// The program and its data files are in TARGET_DIR/publication (a host path, set by the
// test runner, reached through drive Z:).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string PublicationFolder() {
  const char* target = std::getenv("TARGET_DIR");
  std::string path = std::string("Z:") + (target ? target : "") + "/publication/";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct WindowSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM parameter) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  if (owner == search->processId && std::string(title) == "Quillmark Atlas (2013)") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForWindow(DWORD processId) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    WindowSearch search{processId, nullptr};
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(50);
  }
  return nullptr;
}

// Opens a file for reading and writing without sharing; returns the error, 0 if it opened.
DWORD ExclusiveOpenError(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

TEST(Publication, HoldsItsDataFilesShowsThemAndEndsOnAPostedQuit) {
  std::string folder = PublicationFolder();
  std::string program = folder + "Qa[Atlas-2013].exe";
  std::string volume = folder + "Qa[Atlas-2013]1.dat";
  std::string index = folder + "Qa[Atlas-2013]0.dat";
  ASSERT_EQ(ExclusiveOpenError(volume), 0u) << volume << " is not free before the publication starts";

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string commandLine = "\"" + program + "\"";
  ASSERT_TRUE(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                             &startup, &process))
      << program << ", error " << GetLastError();
  HWND window = WaitForWindow(process.dwProcessId);
  EXPECT_NE(window, nullptr) << "no publication window";

  EXPECT_EQ(ExclusiveOpenError(volume), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ExclusiveOpenError(index), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE reader = CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "the publication does not let others read its files";
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  if (window) {
    // The window has its title while it is still being created, before its text field
    // exists: the report is read once the field shows something (or after 5 s).
    HWND text = nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
      text = GetDlgItem(window, 100);
      if (text != nullptr && GetWindowTextLengthA(text) > 0) break;
      Sleep(50);
    }
    EXPECT_NE(text, nullptr) << "the publication window has no text field";
    static char shown[16384];
    SendMessageA(text, WM_GETTEXT, sizeof shown, reinterpret_cast<LPARAM>(shown));
    std::string content = shown;
    EXPECT_NE(content.find("Qa[Atlas-2013]1.dat: 1064268 bytes"), std::string::npos) << content;
    EXPECT_NE(content.find("Qa[Atlas-2013]0.dat: 241813 bytes"), std::string::npos) << content;
    EXPECT_NE(content.find("QUILLMARK ATLAS DATA FILE 6 OF 6"), std::string::npos) << content;
    EXPECT_EQ(content.find("not available"), std::string::npos) << content;
  }

  // As the setup's closing dialog does: WM_QUIT with wParam 2 to the program's thread.
  EXPECT_TRUE(PostThreadMessageA(process.dwThreadId, WM_QUIT, 2, 0));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 2u);
  if (exitCode == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(ExclusiveOpenError(volume), 0u) << "the data file is still held after the publication ended";
}

}  // namespace
