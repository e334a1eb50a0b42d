// Starting a helper through a scheduled task: an instance that needs a helper and finds
// none registers a task that runs this program's own file as the interactive user, in
// that user's logon, and starts it at once. The copy so started finds this instance's
// window and serves it over the link. The task is deleted again once the link is open,
// or when the program ends.
//
// Task Scheduler 1.0 (ITaskScheduler, ITask; tasks "start%03u") is used before Windows
// Vista, Task Scheduler 2.0 (ITaskService; tasks "Start%03u") from Vista on. The number
// counts on from the milliseconds of the local time and wraps from 999 to 000.
#pragma once
#include <windows.h>

constexpr unsigned TASK_NAME_CAPACITY = 16;  // "Start999" and room
constexpr unsigned TASK_NUMBER_LIMIT = 1000;

// The task this instance made, written only by the functions below.
struct PendingTask {
  bool Pending;                       // it exists and is to be deleted
  wchar_t Name[TASK_NAME_CAPACITY];   // its name
};
extern PendingTask OwnTask;

// Deletes the pending task, if any; then, when `attempts` is not 0 and no task is
// pending, tries up to `attempts` names until one task is made and started. Chooses
// the scheduler by the major version (below 6: version 1.0). All failures are silent.
void LaunchAsInteractiveUser(unsigned attempts);

// The two variants, with the first number of the name counter given (the milliseconds
// of the local time in LaunchAsInteractiveUser).
void ScheduleWithTaskScheduler1(unsigned attempts, unsigned firstNumber);
void ScheduleWithTaskScheduler2(unsigned attempts, unsigned firstNumber);

// The number after `number`: one more, 1000 wrapping to 0.
unsigned NextTaskNumber(unsigned number);
