// The sample publication: a small reader of the seven data files installed next to it.
//
// It opens every data file from its own folder at start and keeps the handles open until
// it ends (so that an installation sees the files in use while it runs), and shows in
// its window, for each file, its name, its size and its first lines. It ends on a posted
// WM_QUIT like any program with an ordinary message loop, and on closing its window.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char FILE_PREFIX[] = "Qa[Atlas-2013]";
constexpr char WINDOW_TITLE[] = "Quillmark Atlas (2013)";
constexpr char WINDOW_CLASS[] = "QuillmarkAtlasReader";
constexpr int MAIN_ICON_ID = 1;  // first icon: the publication's shortcut shows it
constexpr int TEXT_CONTROL_ID = 100;

// The data files in the order the reader shows them: the six volumes, then the index.
const char* const DATA_SUFFIXES[] = {"1.dat", "2.dat", "3.dat", "4.dat", "5.dat", "6.dat", "0.dat"};
constexpr int DATA_FILE_COUNT = sizeof DATA_SUFFIXES / sizeof DATA_SUFFIXES[0];
constexpr int PREVIEW_LINES = 6;
constexpr DWORD PREVIEW_BYTES = 512;
constexpr size_t REPORT_CAPACITY = 16384;

// Handles of the open data files (INVALID_HANDLE_VALUE where a file could not be opened);
// held from start-up to the end of the program.
HANDLE DataFiles[DATA_FILE_COUNT];
char Report[REPORT_CAPACITY];
size_t ReportLength;

void AppendReport(const char* text) {
  size_t length = std::strlen(text);
  if (ReportLength + length + 1 > REPORT_CAPACITY) return;
  std::memcpy(Report + ReportLength, text, length + 1);
  ReportLength += length;
}

// The program's folder with a trailing backslash; false if it does not fit.
bool OwnFolder(char* folder, DWORD capacity) {
  DWORD length = GetModuleFileNameA(nullptr, folder, capacity);
  if (length == 0 || length >= capacity) return false;
  char* cut = std::strrchr(folder, '\\');
  if (!cut) return false;
  cut[1] = '\0';
  return true;
}

// Appends the first lines of an open file to the report (CR LF line ends kept).
void AppendPreview(HANDLE file) {
  char buffer[PREVIEW_BYTES + 1];
  DWORD got = 0;
  if (!ReadFile(file, buffer, PREVIEW_BYTES, &got, nullptr)) got = 0;
  buffer[got] = '\0';
  int lines = 0;
  DWORD end = 0;
  while (end < got && lines < PREVIEW_LINES) {
    if (buffer[end] == '\n') ++lines;
    ++end;
  }
  buffer[end] = '\0';
  AppendReport(buffer);
}

// Opens the data files (read access, others may read too) and writes the report.
void OpenDataFiles() {
  char folder[MAX_PATH];
  bool haveFolder = OwnFolder(folder, MAX_PATH);
  for (int i = 0; i < DATA_FILE_COUNT; ++i) {
    DataFiles[i] = INVALID_HANDLE_VALUE;
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", FILE_PREFIX, DATA_SUFFIXES[i]);
    char path[MAX_PATH];
    if (haveFolder && std::snprintf(path, sizeof path, "%s%s", folder, name) < MAX_PATH) {
      DataFiles[i] = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    char line[160];
    if (DataFiles[i] == INVALID_HANDLE_VALUE) {
      std::snprintf(line, sizeof line, "%s: not available\r\n\r\n", name);
      AppendReport(line);
      continue;
    }
    std::snprintf(line, sizeof line, "%s: %lu bytes\r\n", name,
                  static_cast<unsigned long>(GetFileSize(DataFiles[i], nullptr)));
    AppendReport(line);
    AppendPreview(DataFiles[i]);
    AppendReport("\r\n");
  }
}

void CloseDataFiles() {
  for (HANDLE& file : DataFiles) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
}

LRESULT CALLBACK ReaderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      HWND text = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", Report,
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                      ES_AUTOVSCROLL,
                                  0, 0, 0, 0, window, reinterpret_cast<HMENU>(TEXT_CONTROL_ID),
                                  GetModuleHandleA(nullptr), nullptr);
      SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
      return 0;
    }
    case WM_SIZE:
      MoveWindow(GetDlgItem(window, TEXT_CONTROL_ID), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  OpenDataFiles();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ReaderWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(MAIN_ICON_ID));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = WINDOW_CLASS;
  HWND window = nullptr;
  if (RegisterClassA(&windowClass)) {
    window = CreateWindowExA(0, WINDOW_CLASS, WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
  }
  if (window) ShowWindow(window, show);
  // Runs until WM_QUIT: from closing the window, or posted to this thread by a setup
  // that needs the data files released.
  MSG message = {};
  int exitCode = 0;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (message.message == WM_QUIT) exitCode = static_cast<int>(message.wParam);
  CloseDataFiles();
  return exitCode;
}
