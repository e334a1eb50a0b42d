// The helper task against Wine's task scheduler: tasks are registered under their
// numbered names and deleted again (checked in the task store on disk), a name in use
// makes the next number be tried, the counter wraps from 999 to 000, and at most the
// given number of names is tried. Wine registers tasks but never starts them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "startup/identity.h"
#include "startup/task.h"

namespace {

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += char(*text);
  return out;
}

std::string WindowsFolder() {
  char path[MAX_PATH];
  GetWindowsDirectoryA(path, MAX_PATH);
  return path;
}

// Where the scheduler keeps a task of either version.
bool Version2TaskStored(const std::string& name) {
  DWORD attributes = GetFileAttributesA((WindowsFolder() + "\\system32\\tasks\\" + name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES;
}
bool Version1TaskStored(const std::string& name) {
  DWORD attributes = GetFileAttributesA((WindowsFolder() + "\\tasks\\" + name + ".job").c_str());
  return attributes != INVALID_FILE_ATTRIBUTES;
}

DWORD SchedulerState() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceA(manager, "Schedule", SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS status = {};
  DWORD state = 0;
  if (service != nullptr && QueryServiceStatus(service, &status)) state = status.dwCurrentState;
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  return state;
}

bool WaitUntilRunning() {
  for (int i = 0; i < 250; ++i) {
    if (SchedulerState() == SERVICE_RUNNING) return true;
    Sleep(20);
  }
  return false;
}

std::string Name2(unsigned number) {
  char name[16];
  wsprintfA(name, "Start%03u", number);
  return name;
}

class HelperTask : public ::testing::Test {
 protected:
  void SetUp() override {
    DetectIdentity();
    OwnTask.Pending = false;
  }
  // Registers a version 2.0 task under `number` and forgets it, as another instance's.
  void Occupy(unsigned number) {
    ScheduleWithTaskScheduler2(1, number);
    ASSERT_TRUE(OwnTask.Pending) << number;
    ASSERT_EQ(Name2(number), Narrow(OwnTask.Name));
    OwnTask.Pending = false;
  }
  // Deletes a version 2.0 task through the code's own deletion.
  void Remove(unsigned number) {
    wsprintfW(OwnTask.Name, L"Start%03u", number);
    OwnTask.Pending = true;
    ScheduleWithTaskScheduler2(0, 0);
    EXPECT_FALSE(OwnTask.Pending) << number;
  }
};

// First in this program: the service has not been needed yet. With nothing pending
// and no attempts, version 1.0 still makes sure that the service runs.
TEST(HelperTaskService, Version1StartsTheSchedulerService) {
  DWORD before = SchedulerState();
  if (before == SERVICE_RUNNING) GTEST_SKIP() << "the task scheduler service runs already";
  EXPECT_EQ(DWORD(SERVICE_STOPPED), before);
  OwnTask.Pending = false;
  ScheduleWithTaskScheduler1(0, 0);
  EXPECT_TRUE(WaitUntilRunning());
}

TEST(HelperTaskCounter, WrapsFrom999To0) {
  EXPECT_EQ(1u, NextTaskNumber(0));
  EXPECT_EQ(999u, NextTaskNumber(998));
  EXPECT_EQ(0u, NextTaskNumber(999));
}

TEST_F(HelperTask, Version2RegistersAndDeletes) {
  ScheduleWithTaskScheduler2(16, 123);
  ASSERT_TRUE(OwnTask.Pending);
  EXPECT_EQ("Start123", Narrow(OwnTask.Name));
  EXPECT_TRUE(Version2TaskStored("Start123"));
  // A second call replaces the task by the next one.
  ScheduleWithTaskScheduler2(16, 124);
  EXPECT_TRUE(OwnTask.Pending);
  EXPECT_EQ("Start124", Narrow(OwnTask.Name));
  EXPECT_FALSE(Version2TaskStored("Start123"));
  EXPECT_TRUE(Version2TaskStored("Start124"));
  // No attempts: only the deletion.
  ScheduleWithTaskScheduler2(0, 500);
  EXPECT_FALSE(OwnTask.Pending);
  EXPECT_FALSE(Version2TaskStored("Start124"));
  EXPECT_FALSE(Version2TaskStored("Start500"));
}

// Starting at 995 the names are 995 to 999, then 000 to 010: with the first fifteen in
// use the sixteenth is taken; with all sixteen in use none is made.
TEST_F(HelperTask, NamesInUseAndTheWrap) {
  const unsigned occupied[] = {995, 996, 997, 998, 999, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (unsigned number : occupied) Occupy(number);
  ScheduleWithTaskScheduler2(16, 995);
  ASSERT_TRUE(OwnTask.Pending);
  EXPECT_EQ("Start010", Narrow(OwnTask.Name));
  OwnTask.Pending = false;  // Start010 is now in use as well
  ScheduleWithTaskScheduler2(16, 995);
  EXPECT_FALSE(OwnTask.Pending);
  EXPECT_FALSE(Version2TaskStored("Start011"));
  for (unsigned number : occupied) Remove(number);
  Remove(10);
  for (unsigned number : occupied) EXPECT_FALSE(Version2TaskStored(Name2(number))) << number;
}

TEST_F(HelperTask, AFailedDeletionMakesNoNewTask) {
  wsprintfW(OwnTask.Name, L"Start777");  // pending but not there: the deletion fails
  OwnTask.Pending = true;
  ScheduleWithTaskScheduler2(16, 300);
  EXPECT_TRUE(OwnTask.Pending);
  EXPECT_EQ("Start777", Narrow(OwnTask.Name));
  EXPECT_FALSE(Version2TaskStored("Start300"));
  OwnTask.Pending = false;
}

TEST_F(HelperTask, Version1SavesAndDeletes) {
  ScheduleWithTaskScheduler1(16, 42);
  ASSERT_TRUE(OwnTask.Pending);
  EXPECT_EQ("start042", Narrow(OwnTask.Name));
  EXPECT_TRUE(Version1TaskStored("start042"));
  ScheduleWithTaskScheduler1(0, 0);
  EXPECT_FALSE(OwnTask.Pending);
  EXPECT_FALSE(Version1TaskStored("start042"));
}

TEST_F(HelperTask, LaunchChoosesTheVersionAndTheEndDeletes) {
  LaunchAsInteractiveUser(16);
  ASSERT_TRUE(OwnTask.Pending);
  std::string name = Narrow(OwnTask.Name);
  EXPECT_EQ('S', name[0]);  // this Wine reports version 6
  EXPECT_TRUE(Version2TaskStored(name));
  LaunchAsInteractiveUser(0);
  EXPECT_FALSE(OwnTask.Pending);
  EXPECT_FALSE(Version2TaskStored(name));
  LaunchAsInteractiveUser(0);  // nothing pending: nothing to delete, nothing made
  EXPECT_FALSE(OwnTask.Pending);
}

}  // namespace
