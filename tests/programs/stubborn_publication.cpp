// A stand-in for the publication that ignores a posted WM_QUIT, for the scenarios in
// which an instance will not close on request. Put in place of the installed program
// (or started from anywhere), it holds the first data file of its own folder open the
// way the publication does (others may read it), shows a window titled
// "Stubborn stand-in", and ends only when that window is closed: the user quitting it
// by hand.
#include <windows.h>

#include <cstring>

namespace {

constexpr char WINDOW_TITLE[] = "Stubborn stand-in";
constexpr char WINDOW_CLASS[] = "StubbornStandIn";
constexpr char HELD_FILE[] = "Qa[Atlas-2013]1.dat";

bool WindowClosed = false;

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    WindowClosed = true;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The data file next to the program, opened for reading with read sharing; or invalid.
HANDLE HoldDataFile() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr || (slash - path) + 1 + sizeof HELD_FILE > MAX_PATH) return INVALID_HANDLE_VALUE;
  std::strcpy(slash + 1, HELD_FILE);
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  HANDLE held = HoldDataFile();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = StandInProc;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = WINDOW_CLASS;
  if (!RegisterClassA(&windowClass)) return 1;
  HWND window = CreateWindowExA(0, WINDOW_CLASS, WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  MSG message;
  while (!WindowClosed) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) continue;  // WM_QUIT: ignored
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
