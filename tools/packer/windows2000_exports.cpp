// What Windows 2000 exports, of the functions the shipped programs import; see
// tools/packer/windows2000_exports.h.
//
// Where the entries come from. Nothing here was read from a Windows 2000 system or its
// libraries (there is none on the build machine, and the libraries of a compatibility
// layer export the functions of later versions too). Each entry is a function that the
// Win32 reference of the platform SDK documents as present on Windows 2000: its
// requirements name Windows NT 3.1, 3.5, 3.51 or 4.0 "or later", or Windows 2000
// itself. The reference published today starts its "minimum supported client" at
// Windows 2000 or at Windows XP for every function, whatever its age; for these
// functions an XP there marks where the older versions were cut from the page, not when
// the function came. As a mechanical cross-check, every Win32 entry is declared by the
// toolchain's headers with _WIN32_WINNT and WINVER at 0x0400 (those headers leave many
// later functions unguarded, so this shows little alone). The entries started as the
// imports of the setup (also the uninstaller's), of the sample publication, and of the
// win32 thread variant's runtime for a guarded static object; a new import is added
// here only with its own documented version.
//
// The names are compared exactly (the loader compares them so); the libraries without
// regard to case.
#include "tools/packer/windows2000_exports.h"

namespace {

template <size_t N>
constexpr size_t CountOf(const char* const (&)[N]) {
  return N;
}

// Files, pipes, processes, synchronisation, resources, memory, modules, code pages and
// the thread-local slots: the base services documented for every Windows NT version
// since 3.1, apart from a few documented as Windows NT 4.0 or earlier without the first
// versions (CancelIo among them), all older than Windows 2000. GetTickCount64,
// SetDllDirectoryA, SetDefaultDllDirectories and AddVectoredExceptionHandler are later
// (Vista, XP SP1, the 2010s update of Vista and 7, XP) and must never be here: the
// program looks up what it needs of them at run time.
const char* const KERNEL32[] = {
    "CancelIo", "CloseHandle", "ConnectNamedPipe", "CreateDirectoryA", "CreateEventA", "CreateFileA", "CreateFileW",
    "CreateMutexA", "CreateNamedPipeA", "CreateProcessA", "CreateSemaphoreW", "DeleteCriticalSection",
    "DisconnectNamedPipe", "EnterCriticalSection", "ExitProcess", "FindClose", "FindFirstFileA", "FindNextFileA",
    "FindResourceA", "FreeLibrary", "FreeResource", "GetCurrentProcess", "GetCurrentProcessId", "GetCurrentThreadId",
    "GetExitCodeProcess", "GetFileAttributesA", "GetFileInformationByHandle", "GetFileSize", "GetFullPathNameA",
    "GetLastError", "GetLocalTime", "GetModuleFileNameA", "GetModuleFileNameW", "GetModuleHandleA",
    "GetModuleHandleW", "GetOverlappedResult", "GetProcAddress", "GetProcessHeap", "GetStartupInfoA",
    "GetSystemDirectoryA", "GetTempPathA", "GetVersion", "GetWindowsDirectoryA", "GlobalAlloc", "GlobalFree",
    "GlobalLock", "GlobalSize", "GlobalUnlock", "HeapAlloc", "HeapFree", "InitializeCriticalSection",
    "IsDBCSLeadByteEx", "LeaveCriticalSection", "LoadLibraryA", "LoadLibraryExA", "LoadResource", "LocalAlloc",
    "LocalFree", "LockResource", "MoveFileA", "MulDiv", "MultiByteToWideChar", "OpenMutexA", "OpenProcess",
    "QueryPerformanceCounter", "QueryPerformanceFrequency", "ReadFile", "ReleaseMutex", "ReleaseSemaphore",
    "RemoveDirectoryA", "ResetEvent", "SetEndOfFile", "SetErrorMode", "SetFilePointer", "SetLastError",
    "SetUnhandledExceptionFilter", "SizeofResource", "Sleep", "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue",
    "VirtualAlloc", "VirtualFree", "VirtualProtect", "VirtualQuery", "WaitForMultipleObjects", "WaitForSingleObject",
    "WideCharToMultiByte", "WriteFile", "lstrcmpiA", "lstrcmpiW",
};

// Windows, dialogs, messages, timers, characters, icons and cursors: documented for
// Windows NT 3.1 or later, LoadImageA and CharNextExA for Windows NT 4.0 or later.
const char* const USER32[] = {
    "BringWindowToTop", "CallWindowProcA", "CharNextA", "CharNextExA", "CharPrevA", "CharToOemBuffA", "CharUpperA",
    "CharUpperBuffW", "CreateWindowExA", "DefWindowProcA", "DestroyIcon", "DialogBoxParamA", "DispatchMessageA",
    "DrawTextA",
    "EnableWindow", "EndDialog", "FillRect", "FindWindowA", "FrameRect", "GetActiveWindow", "GetClassNameA",
    "GetClientRect", "GetCursorPos", "GetDC", "GetDialogBaseUnits", "GetDlgCtrlID", "GetDlgItem", "GetFocus",
    "GetLastActivePopup", "GetMessageA", "GetParent", "GetQueueStatus", "GetSysColor", "GetSystemMetrics",
    "GetWindow", "GetWindowLongA", "GetWindowRect", "GetWindowTextA", "GetWindowTextLengthA",
    "GetWindowThreadProcessId",
    "InflateRect", "InvalidateRect", "InvertRect", "IsCharAlphaA", "IsChild", "IsWindow", "IsWindowEnabled",
    "IsWindowVisible", "KillTimer", "LoadCursorA", "LoadIconA", "LoadImageA", "MapWindowPoints", "MessageBeep",
    "MessageBoxA", "MoveWindow", "MsgWaitForMultipleObjects", "PeekMessageA", "PostMessageA", "PostQuitMessage",
    "PostThreadMessageA", "PtInRect", "RegisterClassA", "ReleaseDC", "SendDlgItemMessageA", "SendMessageA",
    "SetCursor", "SetDlgItemTextA", "SetFocus", "SetForegroundWindow", "SetTimer", "SetWindowLongA", "SetWindowPos",
    "SetWindowTextA", "SetWindowTextW", "ShowWindow", "SystemParametersInfoA", "TranslateMessage", "UnionRect",
    "WaitForInputIdle", "WindowFromPoint", "wsprintfA", "wsprintfW",
};

// Device contexts, bitmaps, fonts, brushes and printing jobs: Windows NT 3.1
// (SetStretchBltMode's HALFTONE mode is a Windows NT one).
const char* const GDI32[] = {
    "BitBlt", "CreateCompatibleBitmap", "CreateCompatibleDC", "CreateFontIndirectA", "CreateSolidBrush", "DeleteDC",
    "DeleteObject", "EndDoc", "EndPage", "GetDeviceCaps", "GetNearestColor", "GetObjectA", "GetStockObject",
    "GetTextMetricsA", "SelectObject", "SetBkColor", "SetBrushOrgEx", "SetDIBits", "SetMapMode", "SetStretchBltMode",
    "SetTextColor", "StartDocA", "StartPage", "StretchBlt", "TextOutA",
};

// Registry (ANSI functions), tokens, SIDs, privileges, security descriptors, access
// control lists and the service control manager: Windows NT 3.1; LookupAccountNameW
// likewise.
const char* const ADVAPI32[] = {
    "AddAccessAllowedAce", "AdjustTokenPrivileges", "CloseServiceHandle", "CopySid", "EqualSid", "GetLengthSid",
    "GetSidSubAuthority", "GetTokenInformation", "InitializeAcl", "InitializeSecurityDescriptor", "InitializeSid",
    "LookupAccountNameW", "LookupPrivilegeValueA", "OpenProcessToken",
    "OpenSCManagerA", "OpenServiceA", "QueryServiceStatus", "RegCloseKey", "RegCreateKeyExA", "RegDeleteKeyA",
    "RegDeleteValueA", "RegOpenKeyExA", "RegQueryInfoKeyA", "RegQueryValueExA", "RegSetValueExA",
    "SetSecurityDescriptorDacl", "StartServiceA",
};

// The common print dialog: Windows NT 3.1.
const char* const COMDLG32[] = {
    "PrintDlgA",
};

// COM and OLE initialisation, object creation and drag and drop: OLE 2, shipped with
// Windows NT 3.5 and in every later version.
const char* const OLE32[] = {
    "CoCreateInstance", "CoInitialize", "CoLockObjectExternal", "CoUninitialize", "DoDragDrop", "OleBuildVersion",
    "OleInitialize", "OleUninitialize", "RegisterDragDrop", "ReleaseStgMedium", "RevokeDragDrop",
};

// System strings and VARIANTs: OLE Automation 2, Windows NT 3.5.
const char* const OLEAUT32[] = {
    "SysAllocString", "SysFreeString", "VariantClear", "VariantInit",
};

// ShellExecuteExA (Windows NT 3.51), the folder browser, the special-folder location
// and the shell's allocator (shell version 4.0, Windows NT 4.0).
const char* const SHELL32[] = {
    "SHBrowseForFolderA", "SHGetMalloc", "SHGetPathFromIDListA", "SHGetSpecialFolderLocation", "ShellExecuteExA",
};

// The C runtime of the system folder. Windows 2000's msvcrt.dll is version 6.1, the
// runtime of Visual C++ 6.0, which the Visual C++ 6.0 run-time library reference
// documents: the standard C functions, the start-up functions of a console or GUI
// program (__getmainargs, __set_app_type, __p__acmdln, __p__fmode, __p__commode,
// _initterm, _cexit, _amsg_exit, _onexit, __setusermatherr) and the data exports _iob
// and __initenv, all present since the runtime of Visual C++ 4.2.
const char* const MSVCRT[] = {
    "__getmainargs", "__initenv", "__mb_cur_max", "__p__acmdln", "__p__commode", "__p__fmode", "__set_app_type",
    "__setusermatherr", "_amsg_exit", "_cexit", "_errno", "_initterm", "_iob", "_onexit", "abort", "atoi", "calloc",
    "exit", "fprintf", "fputc", "fputs", "free", "fwrite", "localeconv", "malloc", "memcpy", "memmove", "memset",
    "realloc", "setlocale", "signal", "strchr", "strcmp", "strerror", "strlen", "strncmp", "strrchr", "vfprintf",
    "wcslen",
};

}  // namespace

const OldestExports WINDOWS_2000_EXPORTS[] = {
    {"KERNEL32.DLL", KERNEL32, CountOf(KERNEL32)}, {"USER32.DLL", USER32, CountOf(USER32)},
    {"GDI32.DLL", GDI32, CountOf(GDI32)},          {"ADVAPI32.DLL", ADVAPI32, CountOf(ADVAPI32)},
    {"COMDLG32.DLL", COMDLG32, CountOf(COMDLG32)}, {"OLE32.DLL", OLE32, CountOf(OLE32)},
    {"OLEAUT32.DLL", OLEAUT32, CountOf(OLEAUT32)}, {"SHELL32.DLL", SHELL32, CountOf(SHELL32)},
    {"MSVCRT.DLL", MSVCRT, CountOf(MSVCRT)},
};

const size_t WINDOWS_2000_EXPORT_LIBRARY_COUNT = sizeof WINDOWS_2000_EXPORTS / sizeof WINDOWS_2000_EXPORTS[0];

namespace {

bool SameLibrary(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

}  // namespace

bool ExportedByWindows2000(const std::string& library, const std::string& function) {
  for (const OldestExports& exports : WINDOWS_2000_EXPORTS) {
    if (!SameLibrary(library, exports.library)) continue;
    for (size_t i = 0; i < exports.count; ++i) {
      if (function == exports.functions[i]) return true;
    }
    return false;
  }
  return false;
}
