// A test program's own tests run in a child process: `program` with
// --gtest_filter=`filter`, the environment variable `name` set to `value` for the child
// alone, started in `folder` (null: this one's), with this process's handles when
// `inheritHandles` (so that its output goes where this one's does). Its exit code, the
// tests' result; -1 when it did not start; 99 when it had not ended after 60 s.
#pragma once
#include <windows.h>

#include <string>

inline int RunTestChild(const std::string& program, const char* filter, const char* name, const char* value,
                        const char* folder, bool inheritHandles) {
  std::string command = "\"" + program + "\" --gtest_filter=" + filter;
  SetEnvironmentVariableA(name, value);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0, nullptr,
                                folder, &startup, &process);
  SetEnvironmentVariableA(name, nullptr);
  if (!started) return -1;
  CloseHandle(process.hThread);
  DWORD code = 1234;
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return int(code);
}
