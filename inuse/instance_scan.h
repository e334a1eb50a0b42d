// The state of one scan for running instances (inuse/running_instances.h) that the
// closing dialog (inuse/closing_dialog.h) works on: the instance found last, whether the
// user agreed to close every instance, and the handles the scan holds.
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/system_library.h"

// The instance the scan found last; the closing dialog works on it.
struct RunningInstanceRecord {
  uint32_t processId;
  bool otherSession;  // it runs in another terminal-services session than the setup
};

// One scan's state, the scan's own value (FindRunningInstances holds it for the length
// of the walk); the closing dialog of each instance is given it, reads it and sets
// closeAll.
struct InstanceScanState {
  RunningInstanceRecord instance;  // the instance found last
  // Set by the closing dialog when the user agrees to close an instance; while it is
  // set, the closing dialog of every further instance of the same scan starts closing by
  // itself.
  bool closeAll;
  // The handles the scan holds while it runs (null and INVALID_HANDLE_VALUE otherwise):
  // the kernel module in which the tool-help functions are looked up, and the snapshot
  // of processes and threads, whose threads the closing dialog walks.
  HMODULE kernel;
  HANDLE snapshot;
};
// A scan that has not started: no instance, no agreement, no handles.
inline InstanceScanState IdleInstanceScan() { return {{0, false}, false, nullptr, INVALID_HANDLE_VALUE}; }

// The function `name` of the scan's kernel module as a `Function`; null when it is
// missing (or the scan holds no module).
template <typename Function>
Function ScanFunction(const InstanceScanState& scan, const char* name) {
  return LookUpFunction<Function>(scan.kernel, name);
}
