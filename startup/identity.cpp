#include "startup/identity.h"

#include <ntsecapi.h>
#include <winnetwk.h>
#include <wtsapi32.h>

#include "base/text_util.h"
#include "base/process_values.h"
#include "startup/process_state.h"
#include "base/system_library.h"

namespace {

// The interactive user's security identifier (local memory), from DetectIdentity until
// the next one; null while the interactive user is not known.
PSID InteractiveUserSid;

constexpr unsigned MAJOR_VERSION_2000 = 5;
constexpr DWORD DWORD_SIZE = 4;
constexpr DWORD UNIVERSAL_NAME_BYTES_W = 524;
const char POLICY_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Signatures for functions fetched by name at run time. The compiler cannot check them against the
// libraries, so calling convention and parameters must match exactly.
typedef BOOL(WINAPI* WtsQuerySessionInformationFn)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
typedef void(WINAPI* WtsFreeMemoryFn)(PVOID);
typedef NTSTATUS(NTAPI* LsaEnumerateLogonSessionsFn)(PULONG, PLUID*);
typedef NTSTATUS(NTAPI* LsaGetLogonSessionDataFn)(PLUID, PSECURITY_LOGON_SESSION_DATA*);
typedef NTSTATUS(NTAPI* LsaFreeReturnBufferFn)(PVOID);
typedef BOOL(WINAPI* AllocateAndInitializeSidFn)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD,
                                                  DWORD, DWORD, DWORD, DWORD, PSID*);
typedef BOOL(WINAPI* CheckTokenMembershipFn)(HANDLE, PSID, PBOOL);
typedef PVOID(WINAPI* FreeSidFn)(PSID);

void FreeLocal(void* memory) {
  if (memory != nullptr) LocalFree(memory);
}

// Needs a non-null, terminated text; FindSessionUser tests both pointers before it calls this.
uint32_t WideLength(const wchar_t* text) {
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Replaces Process.Identity.InteractiveUser by "domain\user" (counts in characters).
bool SetInteractiveUser(const wchar_t* domain, uint32_t domainLength, const wchar_t* user, uint32_t userLength) {
  FreeLocal(Process.Identity.InteractiveUser);
  ProcessState.Identity.InteractiveUser = nullptr;
  uint32_t total = domainLength + 1 + userLength + 1;
  auto name = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, total * sizeof(wchar_t)));
  if (name == nullptr) return false;
  CopyBytes(domainLength * sizeof(wchar_t), domain, name);
  name[domainLength] = L'\\';
  CopyBytes(userLength * sizeof(wchar_t), user, name + domainLength + 1);
  name[total - 1] = 0;
  ProcessState.Identity.InteractiveUser = name;
  return true;
}

// The account of the session's own user, looked up for its identifier.
void FindSessionUser() {
  HMODULE library = LoadSystemLibrary("WTSAPI32.DLL");
  if (library == nullptr) return;
  auto query = LookUpFunction<WtsQuerySessionInformationFn>(library, "WTSQuerySessionInformationW");
  auto freeMemory = LookUpFunction<WtsFreeMemoryFn>(library, "WTSFreeMemory");
  if (query == nullptr || freeMemory == nullptr) {
    FreeLibrary(library);
    return;
  }
  wchar_t* domain = nullptr;
  wchar_t* user = nullptr;
  DWORD domainBytes = 0;
  DWORD userBytes = 0;
  BOOL haveDomain = query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSDomainName, &domain, &domainBytes);
  BOOL haveUser = query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName, &user, &userBytes);
  if (haveDomain && haveUser && domain != nullptr && user != nullptr &&
      SetInteractiveUser(domain, WideLength(domain), user, WideLength(user))) {
    DWORD sidSize = 0;
    DWORD domainChars = 0;
    SID_NAME_USE use;
    LookupAccountNameW(nullptr, Process.Identity.InteractiveUser, nullptr, &sidSize, nullptr, &domainChars, &use);
    if (sidSize != 0) {
      FreeLocal(InteractiveUserSid);
      InteractiveUserSid = LocalAlloc(LMEM_FIXED, sidSize);
      auto referenced = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, (domainChars + 1) * sizeof(wchar_t)));
      if (InteractiveUserSid != nullptr && referenced != nullptr &&
          LookupAccountNameW(nullptr, Process.Identity.InteractiveUser, InteractiveUserSid, &sidSize, referenced,
                             &domainChars, &use)) {
        ProcessState.Identity.InteractiveUserKnown = true;
      }
      FreeLocal(referenced);
    }
  }
  if (haveDomain && domain != nullptr) freeMemory(domain);
  if (haveUser && user != nullptr) freeMemory(user);
  FreeLibrary(library);
}

// Reads a 4-byte token fact; 0 when it cannot be read.
DWORD ReadTokenNumber(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD value = 0;
  DWORD returned = 0;
  // A system that does not know the requested kind fails here, and the resulting 0 matches none of
  // the ELEVATION_ constants.
  if (!GetTokenInformation(token, kind, &value, DWORD_SIZE, &returned)) return 0;
  return value;
}

// Compares the token's user with sid: true when the user could be read, with *same
// telling whether it is sid.
bool CompareTokenUser(HANDLE token, PSID sid, bool* same) {
  *same = false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  auto user = static_cast<TOKEN_USER*>(LocalAlloc(LMEM_FIXED, size));
  bool read = user != nullptr && GetTokenInformation(token, TokenUser, user, size, &size);
  if (read) *same = EqualSid(user->User.Sid, sid) != FALSE;
  FreeLocal(user);
  return read;
}

// Elevation facts of the token, and whether its user is another than the interactive user.
void ReadTokenFacts(IdentityFacts* facts) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  facts->tokenElevated = ReadTokenNumber(token, TokenElevation);
  facts->elevationType = ReadTokenNumber(token, TokenElevationType);
  bool same = false;
  if (facts->interactiveUserKnown && CompareTokenUser(token, InteractiveUserSid, &same) && !same) {
    facts->tokenUserIsOther = true;
  }
  CloseHandle(token);
}

// The own path as a system string, in its universal form on a redirected drive.
void ReadOwnPathWide() {
  wchar_t path[PATH_CAPACITY];
  DWORD length = GetModuleFileNameW(Process.ModuleHandle, path, PATH_CAPACITY - 1);
  if (length > PATH_CAPACITY - 1) length = PATH_CAPACITY - 1;
  path[length] = 0;
  if (Process.Identity.OwnPathWide != nullptr) SysFreeString(Process.Identity.OwnPathWide);
  ProcessState.Identity.OwnPathWide = UniversalWidePath(path, SystemUniversalNameW);
}

}  // namespace

DWORD WINAPI SystemUniversalNameW(LPCWSTR path, DWORD level, LPVOID buffer, LPDWORD size) {
  return CallNetworkProvider("WNetGetUniversalNameW", path, level, buffer, size);
}

BSTR UniversalWidePath(const wchar_t* path, UniversalNameWFn getUniversalName) {
  alignas(UNIVERSAL_NAME_INFOW) BYTE universal[UNIVERSAL_NAME_BYTES_W];
  DWORD size = sizeof universal;
  const wchar_t* chosen = path;
  // Any result but NO_ERROR, as for a path on a local drive or a name too long for the buffer,
  // keeps the path as given.
  if (getUniversalName(path, UNIVERSAL_NAME_INFO_LEVEL, universal, &size) == NO_ERROR) {
    const wchar_t* name = reinterpret_cast<UNIVERSAL_NAME_INFOW*>(universal)->lpUniversalName;
    if (name != nullptr) chosen = name;
  }
  // The universal name points into the local buffer, so it has to be copied before the function
  // returns.
  return SysAllocString(chosen);
}

void DeriveIdentity(const IdentityFacts& facts, SessionIdentity* identity) {
  identity->InteractiveUserKnown = facts.interactiveUserKnown;
  identity->RunsAsOtherUser = facts.interactiveUserKnown && facts.tokenUserIsOther;
  identity->TokenElevated = facts.tokenElevated;
  identity->ElevationType = facts.elevationType;
  identity->AdminMember = facts.adminMember;
  // An administrator account used by a standard user gives known, other user and AdminMember, so
  // the first half holds. A user who elevated their own split account is not another user, but has
  // an elevated token of type 2, so the second half holds. The same user with type 1 meets
  // neither, and LaunchPublication opens directly.
  identity->LaunchViaHelper =
      (identity->RunsAsOtherUser && (facts.adminMember || facts.elevationType == ELEVATION_LIMITED)) ||
      (facts.tokenElevated != 0 && facts.elevationType == ELEVATION_FULL);
  identity->OfferScopeChoice =
      facts.majorVersion >= MAJOR_VERSION_2000 && !facts.adminMember && !facts.userAccountControlOff;
}

int ChooseInteractiveLogon(const LogonEntry* entries, ULONG count, ULONG session) {
  int chosen = -1;
  // Starts at the largest value, so that the first matching logon with a real time is taken.
  uint64_t best = ~uint64_t(0);
  // The test comes before the decrement, so the unsigned index runs from count - 1 down to 0 and a
  // count of 0 skips the loop.
  for (ULONG i = count; i-- > 0;) {
    const LogonEntry& entry = entries[i];
    // With matching entries timed 50, 30 and 30, index 2 is taken first, index 1 is not strictly
    // earlier and index 0 is later, so the result is 2.
    if (entry.session == session && entry.logonType == LOGON_TYPE_INTERACTIVE && entry.logonTime < best) {
      best = entry.logonTime;
      chosen = int(i);
    }
  }
  return chosen;
}

bool UserAccountControlOffByPolicy() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, POLICY_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD value = 1;
  DWORD size = DWORD_SIZE;
  // size goes in as the room available and comes back as the bytes stored, which is why it is
  // checked again below.
  LONG status = RegQueryValueExA(key, "EnableLUA", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == DWORD_SIZE && value == 0;
}

void FindInteractiveLogon() {
  HMODULE library = LoadSystemLibrary("SECUR32.DLL");
  if (library == nullptr) return;
  auto freeBuffer = LookUpFunction<LsaFreeReturnBufferFn>(library, "LsaFreeReturnBuffer");
  auto enumerate = LookUpFunction<LsaEnumerateLogonSessionsFn>(library, "LsaEnumerateLogonSessions");
  auto sessionData = LookUpFunction<LsaGetLogonSessionDataFn>(library, "LsaGetLogonSessionData");
  ProcessState.Identity.InteractiveUserKnown = false;
  HANDLE token = nullptr;
  DWORD session = 0;
  DWORD returned = 0;
  if (freeBuffer == nullptr || enumerate == nullptr || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenSessionId, &session, DWORD_SIZE, &returned)) {
    if (token != nullptr) CloseHandle(token);
    FreeLibrary(library);
    return;
  }
  ULONG count = 0;
  LUID* logons = nullptr;
  if (enumerate(&count, &logons) == 0 && logons != nullptr) {
    // First the facts of every logon, then the chosen one's name and identifier.
    auto entries = static_cast<LogonEntry*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, (count + 1) * sizeof(LogonEntry)));
    if (entries != nullptr && sessionData != nullptr) {
      for (ULONG i = 0; i < count; ++i) {
        SECURITY_LOGON_SESSION_DATA* data = nullptr;
        if (sessionData(&logons[i], &data) != 0 || data == nullptr) continue;
        entries[i].session = data->Session;
        entries[i].logonType = data->LogonType;
        entries[i].logonTime = uint64_t(data->LogonTime.QuadPart);
        freeBuffer(data);
      }
      int chosen = ChooseInteractiveLogon(entries, count, session);
      SECURITY_LOGON_SESSION_DATA* data = nullptr;
      if (chosen >= 0 && sessionData(&logons[chosen], &data) == 0 && data != nullptr) {
        const LSA_UNICODE_STRING& domain = data->LogonDomain;
        const LSA_UNICODE_STRING& user = data->UserName;
        if (SetInteractiveUser(domain.Buffer, domain.Length / sizeof(wchar_t), user.Buffer,
                               user.Length / sizeof(wchar_t)) &&
            data->Sid != nullptr) {
          DWORD sidLength = GetLengthSid(data->Sid);
          FreeLocal(InteractiveUserSid);
          InteractiveUserSid = LocalAlloc(LMEM_FIXED, sidLength);
          if (InteractiveUserSid != nullptr && CopySid(sidLength, InteractiveUserSid, data->Sid)) {
            ProcessState.Identity.InteractiveUserKnown = true;
          }
        }
        freeBuffer(data);
      }
    }
    FreeLocal(entries);
    freeBuffer(logons);
  }
  CloseHandle(token);
  FreeLibrary(library);
}

bool IsAdminMember() {
  HMODULE library = LoadSystemLibrary("ADVAPI32.DLL");
  if (library == nullptr) return false;
  auto allocate = LookUpFunction<AllocateAndInitializeSidFn>(library, "AllocateAndInitializeSid");
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // The two sub-authorities build S-1-5-32-544, which names the group whatever the language of the
  // system.
  if (allocate == nullptr || !allocate(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                       0, 0, 0, &administrators)) {
    FreeLibrary(library);
    return false;
  }
  bool result = false;
  auto check = LookUpFunction<CheckTokenMembershipFn>(library, "CheckTokenMembership");
  BOOL member = FALSE;
  // A null token means the caller's own. In the filtered half of a split account the group is
  // present for denial only, so the answer is false until the process is elevated.
  if (check != nullptr && check(nullptr, administrators, &member)) result = member != FALSE;
  auto freeSid = LookUpFunction<FreeSidFn>(library, "FreeSid");
  // The identifier came from AllocateAndInitializeSid and goes back through FreeSid, not
  // LocalFree.
  if (freeSid != nullptr) freeSid(administrators);
  FreeLibrary(library);
  return result;
}

void DetectIdentity() {
  ProcessState.Identity.InteractiveUserKnown = false;
  FreeLocal(InteractiveUserSid);
  InteractiveUserSid = nullptr;
  FindSessionUser();
  if (!Process.Identity.InteractiveUserKnown) FindInteractiveLogon();

  IdentityFacts facts;
  facts.interactiveUserKnown = Process.Identity.InteractiveUserKnown;
  ReadTokenFacts(&facts);
  facts.adminMember = IsAdminMember();
  facts.majorVersion = WindowsMajorVersion();
  // The policy matters only where the choice would be offered.
  if (facts.majorVersion >= MAJOR_VERSION_2000 && !facts.adminMember) {
    facts.userAccountControlOff = UserAccountControlOffByPolicy();
  }
  DeriveIdentity(facts, &ProcessState.Identity);
  if (!Process.Identity.InteractiveUserKnown) {
    FreeLocal(InteractiveUserSid);
    InteractiveUserSid = nullptr;
  }
  ReadOwnPathWide();
}

bool ProcessRunsAsInteractiveUser(HANDLE process) {
  if (InteractiveUserSid == nullptr) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  bool same = false;
  bool read = CompareTokenUser(token, InteractiveUserSid, &same);
  CloseHandle(token);
  return read && same;
}
