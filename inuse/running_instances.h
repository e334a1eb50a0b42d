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

#include "inuse/instance_scan.h"

// What makes two files the same file: the three fields of BY_HANDLE_FILE_INFORMATION
// dwVolumeSerialNumber, nFileIndexHigh and nFileIndexLow. Nothing else takes part.
struct FileIdentity {
  uint32_t volumeSerial;
  uint32_t indexHigh;
  uint32_t indexLow;
};

// The identity of an open file; false (identity unchanged) when the system cannot tell.
bool ReadFileIdentity(HANDLE file, FileIdentity* identity);
// True when all three fields are equal.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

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
