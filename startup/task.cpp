#include "startup/task.h"

#include <initguid.h>  // defines the scheduler's identifiers in this unit
#include <mstask.h>
#include <taskschd.h>

#include "base/process_values.h"
#include "base/system_library.h"

PendingTask OwnTask = {};

namespace {

constexpr int TASK_PRIORITY = 6;

const wchar_t* AccountName() {
  const wchar_t* user = Process.Identity.InteractiveUser;
  return user != nullptr ? user : L"";
}

void SetTaskName(const wchar_t* format, unsigned* number) {
  wsprintfW(OwnTask.Name, format, *number);
  *number = NextTaskNumber(*number);
}

// Starts the task scheduler service if it is installed and not running; does not wait.
void EnsureSchedulerRuns() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceA(manager, "Schedule", SERVICE_QUERY_STATUS | SERVICE_START);
  if (service != nullptr) {
    SERVICE_STATUS status;
    if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING) {
      StartServiceA(service, 0, nullptr);
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

// Makes, saves and runs one Task Scheduler 1.0 task named OwnTask.Name; sets OwnTask.Pending
// when it was saved.
void MakeTask1(ITaskScheduler* scheduler) {
  ITask* task = nullptr;
  if (FAILED(scheduler->NewWorkItem(OwnTask.Name, CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(&task))) ||
      task == nullptr) {
    return;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(task->SetApplicationName(Process.Identity.OwnPathWide)) &&
      SUCCEEDED(task->SetFlags(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON)) &&
      SUCCEEDED(task->SetAccountInformation(AccountName(), nullptr)) &&
      SUCCEEDED(task->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file != nullptr &&
      SUCCEEDED(file->Save(nullptr, FALSE))) {
    OwnTask.Pending = true;
  }
  if (file != nullptr) file->Release();
  if (OwnTask.Pending) task->Run();
  task->Release();
}

// The definition of a Task Scheduler 2.0 task: started by its registration, running
// the own file at priority 6. Each part only if the one before it was made.
struct TaskParts {
  ITaskDefinition* definition = nullptr;
  ITriggerCollection* triggers = nullptr;
  ITrigger* trigger = nullptr;
  IActionCollection* actions = nullptr;
  IAction* action = nullptr;
  IExecAction* exec = nullptr;
  ITaskSettings* settings = nullptr;
};

void BuildTask2(ITaskService* service, TaskParts* parts) {
  if (FAILED(service->NewTask(0, &parts->definition)) || parts->definition == nullptr) return;
  if (FAILED(parts->definition->get_Triggers(&parts->triggers)) || parts->triggers == nullptr) return;
  if (FAILED(parts->triggers->Create(TASK_TRIGGER_REGISTRATION, &parts->trigger)) || parts->trigger == nullptr) return;
  if (FAILED(parts->definition->get_Actions(&parts->actions)) || parts->actions == nullptr) return;
  if (FAILED(parts->actions->Create(TASK_ACTION_EXEC, &parts->action)) || parts->action == nullptr) return;
  if (FAILED(parts->action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&parts->exec))) ||
      parts->exec == nullptr) {
    return;
  }
  if (FAILED(parts->exec->put_Path(Process.Identity.OwnPathWide))) return;
  if (FAILED(parts->definition->get_Settings(&parts->settings)) || parts->settings == nullptr) return;
  parts->settings->put_Priority(TASK_PRIORITY);
}

template <typename T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

void ReleaseTask2(TaskParts* parts) {
  Release(parts->settings);
  Release(parts->exec);
  Release(parts->action);
  Release(parts->actions);
  Release(parts->trigger);
  Release(parts->triggers);
  Release(parts->definition);
}

void RegisterTask2(ITaskService* service, unsigned attempts, unsigned number) {
  VARIANT empty;
  VariantInit(&empty);
  VARIANT user;
  VariantInit(&user);
  user.vt = VT_BSTR;
  user.bstrVal = SysAllocString(AccountName());
  BSTR root = SysAllocString(L"\\");
  ITaskFolder* folder = nullptr;
  if (SUCCEEDED(service->Connect(empty, empty, empty, empty)) && SUCCEEDED(service->GetFolder(root, &folder)) &&
      folder != nullptr) {
    if (OwnTask.Pending) {
      BSTR name = SysAllocString(OwnTask.Name);
      if (SUCCEEDED(folder->DeleteTask(name, 0))) OwnTask.Pending = false;
      SysFreeString(name);
    }
    TaskParts parts;
    BuildTask2(service, &parts);
    while (parts.definition != nullptr && attempts != 0 && !OwnTask.Pending) {
      --attempts;
      SetTaskName(L"Start%03u", &number);
      BSTR name = SysAllocString(OwnTask.Name);
      IRegisteredTask* registered = nullptr;
      if (SUCCEEDED(folder->RegisterTaskDefinition(name, parts.definition, TASK_CREATE, user, empty,
                                                   TASK_LOGON_INTERACTIVE_TOKEN, empty, &registered))) {
        if (registered != nullptr) registered->Release();
        OwnTask.Pending = true;
      }
      SysFreeString(name);
    }
    ReleaseTask2(&parts);
  }
  Release(folder);
  SysFreeString(root);
  VariantClear(&user);
}

}  // namespace

// Counts up and wraps to 0 before reaching TASK_NUMBER_LIMIT, so the result is a valid number for
// the next name.
unsigned NextTaskNumber(unsigned number) { return number + 1 >= TASK_NUMBER_LIMIT ? 0 : number + 1; }

void ScheduleWithTaskScheduler1(unsigned attempts, unsigned firstNumber) {
  if (!OwnTask.Pending) EnsureSchedulerRuns();
  if (FAILED(CoInitialize(nullptr))) return;
  ITaskScheduler* scheduler = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                 reinterpret_cast<void**>(&scheduler))) &&
      scheduler != nullptr) {
    if (OwnTask.Pending && SUCCEEDED(scheduler->Delete(OwnTask.Name))) OwnTask.Pending = false;
    unsigned number = firstNumber;
    while (attempts != 0 && !OwnTask.Pending) {
      --attempts;
      SetTaskName(L"start%03u", &number);
      MakeTask1(scheduler);
    }
  }
  Release(scheduler);
  CoUninitialize();
}

void ScheduleWithTaskScheduler2(unsigned attempts, unsigned firstNumber) {
  if (FAILED(CoInitialize(nullptr))) return;
  ITaskService* service = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                 reinterpret_cast<void**>(&service))) &&
      service != nullptr) {
    RegisterTask2(service, attempts, firstNumber);
  }
  Release(service);
  CoUninitialize();
}

void LaunchAsInteractiveUser(unsigned attempts) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Starting from the clock's milliseconds makes it less likely that successive calls try the same
  // names first.
  unsigned first = now.wMilliseconds % TASK_NUMBER_LIMIT;
  if (WindowsMajorVersion() < MAJOR_VERSION_VISTA) {
    ScheduleWithTaskScheduler1(attempts, first);
  } else {
    ScheduleWithTaskScheduler2(attempts, first);
  }
}
