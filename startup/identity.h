// Who the user is and with what rights this process runs: DetectIdentity fills
// Process.Identity (base/process_values.h) once per start-up pass; it is read-only afterwards.
//
// The detection reads raw facts from the system (the session's user, the token, the
// Administrators membership, the policy) and derives the flags from them with one pure
// function, DeriveIdentity, so that every combination can be tested as a table.
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/process_values.h"
#include "base/system_library.h"

// TokenElevationType values.
constexpr DWORD ELEVATION_DEFAULT = 1;  // no split token (standard user, or user account control off)
constexpr DWORD ELEVATION_FULL = 2;     // the elevated half of a split administrator account
constexpr DWORD ELEVATION_LIMITED = 3;  // the filtered half

// The raw facts the flags are derived from; each stays at its default when the system
// cannot tell (a missing library or function, a failed token read).
struct IdentityFacts {
  bool interactiveUserKnown = false;  // the interactive user's name and identifier were found
  bool tokenUserIsOther = false;      // the token's user was read and is not that identifier
  DWORD tokenElevated = 0;            // TokenElevation
  DWORD elevationType = 0;            // TokenElevationType
  bool adminMember = false;           // CheckTokenMembership of the Administrators alias
  unsigned majorVersion = 0;          // low byte of GetVersion
  bool userAccountControlOff = false; // policy "EnableLUA" is REG_DWORD 0
};

// Fills the flags and token facts of `identity` from `facts` (the names are left alone):
//   RunsAsOtherUser  = known and the token's user is another one;
//   LaunchViaHelper  = (RunsAsOtherUser and (AdminMember or limited)) or (elevated and full);
//   OfferScopeChoice = major version 5 or more, not AdminMember, and the policy does not
//                      switch user account control off.
void DeriveIdentity(const IdentityFacts& facts, SessionIdentity* identity);

// One logon session as the interactive-user search weighs it.
struct LogonEntry {
  ULONG session = 0;       // terminal session of the logon
  ULONG logonType = 0;     // 2 interactive; 0 when its data could not be read
  uint64_t logonTime = 0;  // LogonTime as an unsigned 64-bit number
};
constexpr ULONG LOGON_TYPE_INTERACTIVE = 2;

// Index of the logon the interactive user is taken from, or -1: walking from the last
// entry to the first, an interactive logon of `session` is taken when its time is
// strictly earlier than the best so far, so the earliest wins and of two with the same
// time the later entry stays.
int ChooseInteractiveLogon(const LogonEntry* entries, ULONG count, ULONG session);

// Whether the policy value "EnableLUA" under
// HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System reads as a 4-byte
// REG_DWORD 0. A missing key or value, another type or any other value: false.
bool UserAccountControlOffByPolicy();

// The network provider's library, which holds WNetGetUniversalNameA and -W. Not one of
// the libraries Windows maps from its own list, so it is never imported (the loader would
// take a file of that name from the folder the program was started from): each call
// loads it by its system-directory path (LoadSystemLibrary) and frees it again.
constexpr char NETWORK_PROVIDER_LIBRARY[] = "MPR.DLL";

// Calls `function` ("WNetGetUniversalNameA" or "WNetGetUniversalNameW", whose path is a
// `Text`) of NETWORK_PROVIDER_LIBRARY, loaded for this call and freed again; its result,
// or ERROR_NOT_SUPPORTED when the library or the function is missing.
template <typename Text>
DWORD CallNetworkProvider(const char* function, Text path, DWORD level, LPVOID buffer, LPDWORD size) {
  typedef DWORD(WINAPI * UniversalNameFn)(Text, DWORD, LPVOID, LPDWORD);
  HMODULE library = LoadSystemLibrary(NETWORK_PROVIDER_LIBRARY);
  if (library == nullptr) return ERROR_NOT_SUPPORTED;
  auto getUniversalName = LookUpFunction<UniversalNameFn>(library, function);
  DWORD result = getUniversalName != nullptr ? getUniversalName(path, level, buffer, size) : ERROR_NOT_SUPPORTED;
  FreeLibrary(library);
  return result;
}

// `path` as a system string (the caller frees it), in its universal (UNC) form when
// `getUniversalName` (SystemUniversalNameW in the program) gives one.
typedef DWORD(WINAPI* UniversalNameWFn)(LPCWSTR path, DWORD level, LPVOID buffer, LPDWORD size);
BSTR UniversalWidePath(const wchar_t* path, UniversalNameWFn getUniversalName);
// WNetGetUniversalNameW of NETWORK_PROVIDER_LIBRARY, looked up at run time; the library
// is freed again before it returns. ERROR_NOT_SUPPORTED when the library or the function
// is missing, so the path is taken as it is.
DWORD WINAPI SystemUniversalNameW(LPCWSTR path, DWORD level, LPVOID buffer, LPDWORD size);

// Fills Process.Identity for this start-up pass (called before the start-up mutex is created).
// Nothing is reported: what cannot be found keeps its default. The interactive user's
// security identifier is kept until the next pass, for ProcessRunsAsInteractiveUser.
void DetectIdentity();
// Whether the token of `process` (a handle with PROCESS_QUERY_LIMITED_INFORMATION, or
// PROCESS_QUERY_INFORMATION before Windows Vista) has the interactive user as its user;
// false when that user is not known or the token cannot be read.
bool ProcessRunsAsInteractiveUser(HANDLE process);
// The fallback search of the interactive user among the local security authority's
// logon sessions of this process's terminal session. Sets Process.Identity.InteractiveUser,
// the interactive user's security identifier (kept until the next DetectIdentity) and
// Process.Identity.InteractiveUserKnown.
void FindInteractiveLogon();
// Whether this process's token is a member of the built-in Administrators group;
// false when the functions are missing or the check fails.
bool IsAdminMember();
