// The changes a run makes to the machine, counted. Every create, write, move, rename
// and delete of a file or folder, every registry key or value set or deleted and every
// shortcut saved calls CountChange just before the platform call that makes it, with
// what it is and the object it applies to; a call counts whether or not it then
// succeeds, so that two runs over the same state count the same changes.
//
// The shipped setup's definitions (base/change_count.cpp) do nothing. The test
// variant of the setup links tests/seam/change_stop.cpp before the engine library
// instead, which ends the process at a chosen change (see there); the build checks that
// the shipped setup does not contain it (cmake/check_no_seam.cmake).
#pragma once

// Where a count begins: the three moments a run starts changing the machine.
enum ChangeOrigin : int {
  CHANGES_NONE = 0,       // invalid
  CHANGES_ACCEPT = 1,     // the agreement accepted: the installation begins
  CHANGES_UNINSTALL = 2,  // the Uninstall command begins
  CHANGES_RESTORE = 3,    // leaving the dialog restores an unfinished installation
};

// Starts a new count from `origin`; changes before the first call are not counted.
void BeginCountingChanges(ChangeOrigin origin);
// One change, just before it is made: `what` names the operation ("create", "write",
// "move", "delete", "set value", ...), `object` the path or value name (may be null).
void CountChange(const char* what, const char* object);
