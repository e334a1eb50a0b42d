// The imports of a library loaded by its system path, on a platform whose DLL search
// cannot be restricted to the system directory (XP, and Vista and 7 without the update
// that adds SetDefaultDllDirectories): there SetDllDirectory("") is all the program
// can do, and the loader still looks for a library's imports in the folder the program
// was started from first.
//
// A copy of this program in a folder of its own, with the planted library
// (tests/libraries/planted_library.cpp) beside it under the names of what riched32
// imports, directly or through riched20, outside the known-DLL list, and Wine told to prefer the folder's file for those
// names as Windows does. The copy runs as a child with SYSTEM_LIBRARY_CHILD set to the
// way it loads riched32: "plain", a LoadLibraryA of the full path as the program did
// before, shows that this set-up does take the planted riched20 (so the test can see
// the fault); "system", LoadSystemLibrary, takes none of the planted files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/system_library.h"
#include "tests/wine/test_child.h"

namespace {

constexpr const char FOLDER[] = "C:\\SystemLibraryPlant";
constexpr const char PROBE[] = "system_library_probe.exe";
constexpr const char LOG[] = "C:\\system-library-plant.log";
// riched20's own imports outside the known-DLL list of 2000 and XP are imm32 and usp10;
// imm32 is left out here: Wine's USER32 loads it by bare name while the process starts,
// before the program's first line (seen here: the planted imm32 is loaded even when the
// program loads nothing), which Windows does not do.
constexpr const char* PLANTED[] = {"riched20", "usp10"};

std::string SystemDirectory() {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, sizeof path);
  return std::string(path, length);
}

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH];
  DWORD length = module == nullptr ? 0 : GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, length);
}

std::string ReadLog() {
  HANDLE file = CreateFileA(LOG, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  char buffer[4096];
  DWORD read = 0;
  std::string text;
  if (ReadFile(file, buffer, sizeof buffer, &read, nullptr)) text.assign(buffer, read);
  CloseHandle(file);
  return text;
}

bool PreferFolderCopies() {
  std::string key = std::string("Software\\Wine\\AppDefaults\\") + PROBE + "\\DllOverrides";
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  bool written = true;
  for (const char* name : PLANTED) {
    const char value[] = "native,builtin";
    written = written && RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                        sizeof value) == ERROR_SUCCESS;
  }
  RegCloseKey(handle);
  return written;
}

// Runs the probe with SYSTEM_LIBRARY_CHILD=`mode` from its folder; its exit code, or -1.
int RunProbe(const char* mode) {
  return RunTestChild(std::string(FOLDER) + "\\" + PROBE, "SystemLibraryChild.*", "SYSTEM_LIBRARY_CHILD", mode, FOLDER,
                      false);
}

TEST(SystemLibrary, ImportsOfALibraryLoadedByPathAreNotTakenFromTheProgramFolder) {
  if (std::getenv("SYSTEM_LIBRARY_CHILD") != nullptr) GTEST_SKIP() << "the probe runs only its own test";
  const char* target = std::getenv("TARGET_DIR");
  ASSERT_NE(nullptr, target);
  std::string planted = std::string("Z:") + target + "/tests/libraries/planted_library.dll";
  for (char& c : planted) c = c == '/' ? '\\' : c;

  ASSERT_TRUE(CreateDirectoryA(FOLDER, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  char self[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameA(nullptr, self, sizeof self));
  ASSERT_TRUE(CopyFileA(self, (std::string(FOLDER) + "\\" + PROBE).c_str(), FALSE));
  for (const char* name : PLANTED) {
    std::string copy = std::string(FOLDER) + "\\" + name + ".dll";
    ASSERT_TRUE(CopyFileA(planted.c_str(), copy.c_str(), FALSE)) << planted << " -> " << copy;
  }
  ASSERT_TRUE(PreferFolderCopies());
  ASSERT_TRUE(SetEnvironmentVariableA("PLANTED_LIBRARY_LOG", LOG));

  // The old load: riched32 by its full path, its riched20 from the program's folder.
  DeleteFileA(LOG);
  EXPECT_EQ(0, RunProbe("plain"));
  std::string plainLog = ReadLog();
  EXPECT_NE(std::string::npos, plainLog.find("riched20.dll"))
      << "this set-up should show the planted riched20 taken by a plain load; log:\n" << plainLog;

  DeleteFileA(LOG);
  EXPECT_EQ(0, RunProbe("system"));
  EXPECT_EQ("", ReadLog()) << "LoadSystemLibrary let the loader take planted libraries";
}

// The probe: restricts the search as XP allows, loads riched32 the way SYSTEM_LIBRARY_CHILD
// says and, for LoadSystemLibrary, checks that riched32 and riched20 are the system
// directory's.
TEST(SystemLibraryChild, LoadRichEdit) {
  const char* mode = std::getenv("SYSTEM_LIBRARY_CHILD");
  if (mode == nullptr) GTEST_SKIP() << "run by the test above as a child";
  ASSERT_TRUE(SetDllDirectoryA(""));
  std::string path = SystemDirectory() + "\\riched32.dll";
  if (std::string(mode) == "plain") {
    LoadLibraryA(path.c_str());  // whatever it loads is in the log
    return;
  }
  HMODULE riched32 = LoadSystemLibrary("riched32.dll");
  ASSERT_NE(nullptr, riched32);
  EXPECT_EQ(0, lstrcmpiA(path.c_str(), ModulePath(riched32).c_str())) << ModulePath(riched32);
  std::string riched20 = SystemDirectory() + "\\riched20.dll";
  EXPECT_EQ(0, lstrcmpiA(riched20.c_str(), ModulePath(GetModuleHandleA("riched20.dll")).c_str()))
      << ModulePath(GetModuleHandleA("riched20.dll"));
  // The rich edit class is there (riched32 works with the riched20 it found).
  WNDCLASSA info;
  EXPECT_TRUE(GetClassInfoA(nullptr, "RICHEDIT", &info));
}

}  // namespace
