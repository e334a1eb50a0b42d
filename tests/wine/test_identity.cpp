// The identity flags derived from the raw facts (a table over the identities a user can
// have), the choice among several interactive logons, the policy value that switches
// user account control off, and the detection itself in this Wine process, which runs
// as an elevated administrator.
#include <windows.h>
#include <winnetwk.h>

#include <gtest/gtest.h>

#include <string>

#include "startup/process_state.h"
#include "startup/identity.h"
#include "base/process_values.h"

namespace {

// Checks the identity logic from its pure parts up to live detection. The first tests feed tables
// to DeriveIdentity and ChooseInteractiveLogon without touching the system; the next ones vary a
// real registry value and replace the network lookup with a fake function. The last two run
// DetectIdentity, which fills the shared ProcessState.Identity, and compare it with what Windows
// calls report. Those two each start with their own DetectIdentity call, because
// FindInteractiveLogon changes the same shared state.
TEST(Identity, FlagsFromTheRawFacts) {
  struct Case {
    const char* name;
    IdentityFacts facts;
    bool runsAsOtherUser;
    bool launchViaHelper;
    bool offerScopeChoice;
  };
  // known, other user, elevated, type, admin, version, UAC off by policy
  const Case cases[] = {
      {"standard user on XP", {true, false, 0, 0, false, 5, false}, false, false, true},
      {"standard user, Windows 7", {true, false, 0, ELEVATION_DEFAULT, false, 6, false}, false, false, true},
      {"administrator, filtered", {true, false, 0, ELEVATION_LIMITED, false, 6, false}, false, false, true},
      {"administrator, elevated", {true, false, 1, ELEVATION_FULL, true, 6, false}, false, true, false},
      {"full type but not elevated", {true, false, 0, ELEVATION_FULL, true, 6, false}, false, false, false},
      {"administrator without user account control", {true, false, 0, ELEVATION_DEFAULT, true, 6, false}, false,
       false, false},
      {"another administrator's credentials", {true, true, 1, ELEVATION_FULL, true, 6, false}, true, true, false},
      {"another administrator on XP", {true, true, 0, 0, true, 5, false}, true, true, false},
      {"another user's filtered token", {true, true, 0, ELEVATION_LIMITED, false, 6, false}, true, true, true},
      {"another standard user", {true, true, 0, ELEVATION_DEFAULT, false, 6, false}, true, false, true},
      {"other token user but interactive user unknown", {false, true, 0, 0, true, 5, false}, false, false, false},
      {"EnableLUA 0: no choice for a standard user", {true, false, 0, ELEVATION_DEFAULT, false, 6, true}, false,
       false, false},
      {"Windows NT 4: never a choice", {true, false, 0, 0, false, 4, false}, false, false, false},
      {"every function missing", {false, false, 0, 0, false, 6, false}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionIdentity identity;
    DeriveIdentity(c.facts, &identity);
    EXPECT_EQ(c.facts.interactiveUserKnown, identity.InteractiveUserKnown);
    // Being another user counts only when the interactive user is known: the row with facts
    // {false, true, ...} expects false here, and therefore no helper either.
    EXPECT_EQ(c.runsAsOtherUser, identity.RunsAsOtherUser);
    EXPECT_EQ(c.launchViaHelper, identity.LaunchViaHelper);
    EXPECT_EQ(c.offerScopeChoice, identity.OfferScopeChoice);
    // This fact and the next two must pass through unchanged, whatever is derived from them.
    EXPECT_EQ(c.facts.adminMember, identity.AdminMember);
    EXPECT_EQ(c.facts.tokenElevated, identity.TokenElevated);
    EXPECT_EQ(c.facts.elevationType, identity.ElevationType);
  }
}

TEST(Identity, TheEarliestInteractiveLogonOfTheSessionWins) {
  struct Case {
    const char* name;
    // Each entry is session, logon type, logon time. Rows with fewer than four entries leave a
    // zero-filled tail, which count keeps out of the choice.
    LogonEntry entries[4];
    ULONG count;
    int expected;
  };
  const Case cases[] = {
      {"none", {}, 0, -1},
      {"one interactive logon", {{1, 2, 500}}, 1, 0},
      {"two logons: the earlier", {{1, 2, 900}, {1, 2, 500}}, 2, 1},
      {"two logons: the earlier first", {{1, 2, 500}, {1, 2, 900}}, 2, 0},
      {"same time: the later entry stays", {{1, 2, 500}, {1, 2, 500}}, 2, 1},
      {"other session ignored", {{2, 2, 100}, {1, 2, 500}}, 2, 1},
      {"service and network logons ignored", {{1, 5, 100}, {1, 3, 100}, {1, 2, 700}}, 3, 2},
      {"unreadable entry ignored", {{0, 0, 0}, {1, 2, 700}}, 2, 1},
      {"the largest time is never taken", {{1, 2, ~uint64_t(0)}}, 1, -1},
      {"no logon in this session", {{2, 2, 100}, {3, 2, 100}}, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the session searched, and the result is an index into entries, or -1.
    // With {1, 5, 100}, {1, 3, 100}, {1, 2, 700} the answer is 2: the first two are earlier, but
    // their type is not 2 (interactive).
    EXPECT_EQ(c.expected, ChooseInteractiveLogon(c.entries, c.count, 1));
  }
}

const char POLICY_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

TEST(Identity, EnableLuaZeroAsDwordSwitchesTheChoiceOff) {
  HKEY key = nullptr;
  // Opens the key if it exists and creates it otherwise. Full access is requested because the loop
  // both sets and deletes the value.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, POLICY_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &key, nullptr));
  struct Case {
    const char* name;
    DWORD type;
    std::string data;  // bytes of the value; "-" deletes it
    bool off;
  };
  // The explicit lengths keep the zero bytes, at which conversion from a plain literal would stop.
  // The DWORD 256 is stored as 00 01 00 00, so a check of the first byte alone would mistake it
  // for 0.
  const Case cases[] = {
      {"absent", 0, "-", false},
      {"REG_DWORD 0", REG_DWORD, std::string(4, '\0'), true},
      {"REG_DWORD 1", REG_DWORD, std::string("\1\0\0\0", 4), false},
      {"REG_DWORD 256", REG_DWORD, std::string("\0\1\0\0", 4), false},
      {"REG_SZ 0", REG_SZ, std::string("0\0", 2), false},
      {"REG_BINARY of four zeros", REG_BINARY, std::string(4, '\0'), false},
      {"REG_QWORD 0 (too large for the buffer)", REG_QWORD, std::string(8, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.data == "-") {
      RegDeleteValueA(key, "EnableLUA");
    } else {
      ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "EnableLUA", 0, c.type,
                                              reinterpret_cast<const BYTE*>(c.data.data()), DWORD(c.data.size())));
    }
    // The expected answer changes between rows within one process, so the policy has to be read
    // anew on each call; a remembered result would fail here.
    EXPECT_EQ(c.off, UserAccountControlOffByPolicy());
  }
  // Leaves the value absent, as in the first row, so the last row's data does not stay behind in
  // the registry.
  RegDeleteValueA(key, "EnableLUA");
  RegCloseKey(key);
}

// P: is a redirected drive of \\server\share.
DWORD WINAPI FakeUniversalNameW(LPCWSTR path, DWORD level, LPVOID buffer, LPDWORD size) {
  // Another information level, or room for fewer than 524 bytes, yields ERROR_MORE_DATA and no
  // name.
  if (level != UNIVERSAL_NAME_INFO_LEVEL || *size < 524) return ERROR_MORE_DATA;
  // Any path not on P: is reported as not redirected; the C: row then expects its path back
  // unchanged.
  if (wcsncmp(path, L"P:\\", 3) != 0) return ERROR_NOT_CONNECTED;
  auto* info = static_cast<UNIVERSAL_NAME_INFOW*>(buffer);
  // The text goes directly behind the structure in the caller's buffer, as the real function does
  // it, so lpUniversalName is valid only as long as that buffer.
  wchar_t* text = reinterpret_cast<wchar_t*>(static_cast<BYTE*>(buffer) + sizeof(UNIVERSAL_NAME_INFOW));
  wcscpy(text, L"\\\\server\\share\\");
  // Skips the three characters "P:\", since the share prefix already ends in a backslash: P:\Pub\x
  // becomes \\server\share\Pub\x.
  wcscat(text, path + 3);
  info->lpUniversalName = text;
  return NO_ERROR;
}

TEST(Identity, OwnPathWideIsUniversalOnARedirectedDrive) {
  struct Case {
    const wchar_t* path;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"P:\\Pub\\QuillmarkAtlasSetup.exe", L"\\\\server\\share\\Pub\\QuillmarkAtlasSetup.exe"},
      {L"C:\\Pub\\QuillmarkAtlasSetup.exe", L"C:\\Pub\\QuillmarkAtlasSetup.exe"},
  };
  for (const Case& c : cases) {
    BSTR result = UniversalWidePath(c.path, FakeUniversalNameW);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(std::wstring(c.expected), std::wstring(result));
    // SysStringLen reads the length stored with the string, not the terminator, so this catches a
    // BSTR allocated longer than its text.
    EXPECT_EQ(wcslen(c.expected), SysStringLen(result));
    // The caller owns the returned string and must free it, also when the path came back
    // unchanged.
    SysFreeString(result);
  }
}

// Wine runs every process as an elevated administrator of the one session user.
TEST(Identity, DetectionInThisProcess) {
  DetectIdentity();
  EXPECT_TRUE(ProcessState.Identity.InteractiveUserKnown);
  ASSERT_NE(nullptr, ProcessState.Identity.InteractiveUser);
  wchar_t user[256];
  DWORD length = 256;
  ASSERT_TRUE(GetUserNameW(user, &length));
  std::wstring name = ProcessState.Identity.InteractiveUser;
  size_t slash = name.find(L'\\');
  ASSERT_NE(std::wstring::npos, slash);
  EXPECT_EQ(std::wstring(user), name.substr(slash + 1));
  EXPECT_FALSE(ProcessState.Identity.RunsAsOtherUser);
  // Any nonzero value means elevated, so no particular number is demanded.
  EXPECT_NE(0u, ProcessState.Identity.TokenElevated);
  EXPECT_EQ(ELEVATION_FULL, ProcessState.Identity.ElevationType);
  EXPECT_TRUE(ProcessState.Identity.AdminMember);
  EXPECT_TRUE(IsAdminMember());
  EXPECT_TRUE(ProcessState.Identity.LaunchViaHelper);
  EXPECT_FALSE(ProcessState.Identity.OfferScopeChoice);
  // The own path (a local drive here), as a system string.
  ASSERT_NE(nullptr, ProcessState.Identity.OwnPathWide);
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(std::wstring(path), std::wstring(ProcessState.Identity.OwnPathWide));
  EXPECT_EQ(wcslen(path), SysStringLen(ProcessState.Identity.OwnPathWide));
  // A second pass (a Retry) gives the same facts.
  std::wstring first = ProcessState.Identity.InteractiveUser;
  // The name was copied beforehand because this call may replace the string that InteractiveUser
  // points to.
  DetectIdentity();
  EXPECT_EQ(first, std::wstring(ProcessState.Identity.InteractiveUser));
  EXPECT_TRUE(ProcessState.Identity.LaunchViaHelper);
}

// Wine's local security authority enumerates no logon sessions: the fallback then
// knows nobody and leaves the name it had.
TEST(Identity, LogonFallbackWithoutLogonSessions) {
  // Gives the fallback a name to preserve and a known user to reset; without this call the checks
  // below could pass or fail on leftover state.
  DetectIdentity();
  std::wstring before = ProcessState.Identity.InteractiveUser;
  FindInteractiveLogon();
  // The name alone therefore does not prove that the user is known: after a failed fallback the
  // old name is still there, and this flag has to be consulted first.
  EXPECT_FALSE(ProcessState.Identity.InteractiveUserKnown);
  ASSERT_NE(nullptr, ProcessState.Identity.InteractiveUser);
  EXPECT_EQ(before, std::wstring(ProcessState.Identity.InteractiveUser));
}

}  // namespace
