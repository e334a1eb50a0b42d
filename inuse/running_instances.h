// Running instances of the publication, in any login session. A process is an
// instance when the file of its first module is the very file of the installed
// program "Qa[Atlas-2013].exe" (same volume, same file index), whatever path or name it
// was started under: another drive mapping, a short name or a hard link all lead to the
// same file, a copy elsewhere does not.
//
// The tool-help functions are looked up by name in the kernel module at run time, so
// the program also starts where they are missing; every failure of the scan machinery
// counts as finding no instance (the files-in-use test that follows still catches
// locked files).
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/file_util.h"  // FileIdentity
#include "inuse/instance_scan.h"

// What FindRunningInstances returns.
constexpr int SCAN_REFUSED = 0;  // the user chose Stop in a closing dialog
constexpr int SCAN_DONE = 2;     // no instance, no scan possible, or every instance offered

// Enables SeDebugPrivilege in the process's own token, so that processes of other users
// can be inspected and queried. True when the adjustment was made.
bool EnableDebugPrivilege();

// Walks the process list once and runs the closing dialog (owned by the sequence
// window's owner) for each instance of the installed program; stops at the first Stop.
// SCAN_REFUSED or SCAN_DONE.
int FindRunningInstances();
// The same with the scan's state given (IdleInstanceScan before it starts): the handles
// are closed again when it returns.
int FindRunningInstancesIn(InstanceScanState* scan);
