#include "inuse/running_instances.h"

#include <tlhelp32.h>

#include "base/file_util.h"
#include "install/folder_path.h"
#include "install/item_table.h"
#include "install/sequence_view.h"
#include "inuse/closing_dialog.h"

// The entry sizes the tool-help functions expect of their ANSI callers.
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 (ANSI) is 296 bytes");
static_assert(sizeof(MODULEENTRY32) == 548, "MODULEENTRY32 (ANSI) is 548 bytes");

namespace {

using CreateSnapshotFunction = HANDLE(WINAPI*)(DWORD flags, DWORD processId);
using ProcessWalkFunction = BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry);
using ModuleWalkFunction = BOOL(WINAPI*)(HANDLE snapshot, MODULEENTRY32* entry);
using SessionOfProcessFunction = BOOL(WINAPI*)(DWORD processId, DWORD* sessionId);

// The tool-help functions of one scan, looked up in the kernel module.
struct ToolHelp {
  CreateSnapshotFunction createSnapshot;
  ProcessWalkFunction processFirst;
  ProcessWalkFunction processNext;
  ModuleWalkFunction moduleFirst;
  ModuleWalkFunction moduleNext;
};

// The identity of the file at `path`, opened for reading (with the sharing retry).
bool IdentityAt(const char* path, FileIdentity* identity) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool read = ReadFileIdentity(file, identity);
  CloseFile(file);
  return read;
}

// Whether the process runs in another terminal-services session than this one; false
// where the system cannot tell.
bool RunsInOtherSession(const InstanceScanState& scan, uint32_t processId) {
  SessionOfProcessFunction sessionOf =
      ScanFunction<SessionOfProcessFunction>(scan, "ProcessIdToSessionId");
  if (sessionOf == nullptr) return false;
  DWORD theirs = 0;
  DWORD ours = 0;
  if (!sessionOf(processId, &theirs) || !sessionOf(GetCurrentProcessId(), &ours)) return false;
  return theirs != ours;
}

// Offers to close the instance `processId`: the closing dialog. SCAN_REFUSED when the
// user chose Stop, else SCAN_DONE (whether it closed or not).
int OfferToClose(InstanceScanState* scan, uint32_t processId) {
  scan->instance.processId = processId;
  scan->instance.otherSession = RunsInOtherSession(*scan, processId);
  int answer = RunClosingDialog(SequenceWindow.ownerWindow(), scan);
  return answer == CLOSE_STOPPED ? SCAN_REFUSED : SCAN_DONE;
}

// Examines the modules of one process: the first one (where the process entry names no
// module, as most systems report) or the one the entry names. Returns the scan's result
// so far (SCAN_REFUSED once the user refused).
int ExamineProcess(InstanceScanState* scan, const ToolHelp& help, const PROCESSENTRY32& process,
                   const FileIdentity& program) {
  int result = SCAN_DONE;
  HANDLE modules = help.createSnapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
  if (modules == INVALID_HANDLE_VALUE) return result;  // a process that may not be inspected
  if (help.moduleFirst == nullptr || help.moduleNext == nullptr) {
    CloseHandle(modules);
    return result;
  }
  MODULEENTRY32 module = {};
  module.dwSize = sizeof module;
  for (BOOL more = help.moduleFirst(modules, &module); more && result != SCAN_REFUSED;
       more = help.moduleNext(modules, &module)) {
    if (process.th32ModuleID != 0 && process.th32ModuleID != module.th32ModuleID) continue;
    FileIdentity identity;
    if (IdentityAt(module.szExePath, &identity) && SameFile(identity, program)) {
      result = OfferToClose(scan, process.th32ProcessID);
    }
    if (process.th32ModuleID == 0) break;  // only the process's own executable
  }
  CloseHandle(modules);
  return result;
}

// The scan proper, over the scan's snapshot.
int WalkProcesses(InstanceScanState* scan, const ToolHelp& help, const FileIdentity& program) {
  int result = SCAN_DONE;
  if (help.processFirst == nullptr || help.processNext == nullptr) return result;
  PROCESSENTRY32 process = {};
  process.dwSize = sizeof process;
  for (BOOL more = help.processFirst(scan->snapshot, &process); more && result != SCAN_REFUSED;
       more = help.processNext(scan->snapshot, &process)) {
    result = ExamineProcess(scan, help, process, program);
  }
  return result;
}

}  // namespace

bool EnableDebugPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges = {};
  bool adjusted = false;
  if (LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Succeeds without the privilege being held; ERROR_NOT_ALL_ASSIGNED then tells.
    adjusted = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
               GetLastError() == ERROR_SUCCESS;
  }
  CloseHandle(token);
  return adjusted;
}

int FindRunningInstances() {
  InstanceScanState scan = IdleInstanceScan();
  return FindRunningInstancesIn(&scan);
}

int FindRunningInstancesIn(InstanceScanState* scan) {
  EnableDebugPrivilege();
  scan->closeAll = false;

  char path[PATH_CAPACITY];
  if (!ItemPath(InstallItemTable[PUBLICATION_ITEM].name, path)) return SCAN_DONE;
  HANDLE program = OpenForReading(path);
  if (program == INVALID_HANDLE_VALUE) return SCAN_DONE;  // nothing runs from there
  FileIdentity programIdentity;
  if (!ReadFileIdentity(program, &programIdentity)) {
    CloseFile(program);
    return SCAN_DONE;
  }

  int result = SCAN_DONE;
  scan->kernel = GetModuleHandleA("KERNEL32.DLL");
  ToolHelp help = {};
  help.createSnapshot = ScanFunction<CreateSnapshotFunction>(*scan, "CreateToolhelp32Snapshot");
  if (help.createSnapshot != nullptr) {
    scan->snapshot = help.createSnapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (scan->snapshot != INVALID_HANDLE_VALUE) {
      help.processFirst = ScanFunction<ProcessWalkFunction>(*scan, "Process32First");
      help.processNext = ScanFunction<ProcessWalkFunction>(*scan, "Process32Next");
      help.moduleFirst = ScanFunction<ModuleWalkFunction>(*scan, "Module32First");
      help.moduleNext = ScanFunction<ModuleWalkFunction>(*scan, "Module32Next");
      result = WalkProcesses(scan, help, programIdentity);
      CloseHandle(scan->snapshot);
      scan->snapshot = INVALID_HANDLE_VALUE;
    }
  }
  scan->kernel = nullptr;
  CloseFile(program);
  return result;
}
