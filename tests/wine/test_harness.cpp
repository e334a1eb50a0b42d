// The test harness itself: what every Windows-side test relies on about its prefix.
// test_harness.post.sh checks on the host that this test's registry write stayed in
// its own prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string ReadUserString(const char* key, const char* value) {
  char buffer[260] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return "(no key)";
  LONG r = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || type != REG_SZ) return "(no value)";
  return buffer;
}

}  // namespace

// Without Managed=N every hide or destroy of a top-level window costs seconds.
TEST(Harness, PrefixHasUnmanagedX11Windows) {
  EXPECT_EQ("N", ReadUserString("Software\\Wine\\X11 Driver", "Managed"));
}

TEST(Harness, RunnerPassesTheSetupAndPaths) {
  std::string setup = Env("SETUP_EXE");
  ASSERT_FALSE(setup.empty());
  DWORD attributes = GetFileAttributesA(setup.c_str());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes) << setup;
  EXPECT_FALSE(Env("TEST_PREFIX").empty());
  EXPECT_FALSE(Env("BUILD_DIR").empty());
  EXPECT_FALSE(Env("DISPLAY").empty());
}

// A window can be made on the suite's display; the end-to-end tests need it.
TEST(Harness, DisplayIsUsable) {
  HWND w = CreateWindowExA(0, "STATIC", "harness", WS_POPUP | WS_VISIBLE, 0, 0, 50, 20,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(DestroyWindow(w));
}

// The post-check looks for this value in the template, where it must not appear.
TEST(Harness, WritesIntoItsOwnPrefix) {
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\HarnessProbe", 0, nullptr, 0,
                                           KEY_SET_VALUE, nullptr, &k, nullptr));
  const char value[] = "written by test_harness";
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(k, "Probe", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                          sizeof value));
  RegCloseKey(k);
}
