// Holding the setup at a point from outside (see driver_hold.h).
#include "driver_hold.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver_install.h"

using namespace hold_point;

namespace hold_driver {

namespace {

constexpr DWORD LOOK_MS = 50;  // how often a wait for a hold looks whether the point was passed

std::string NameFor(const char* prefix, DWORD pid) { return std::string(prefix) + std::to_string(pid); }

}  // namespace

SetupHold::~SetupHold() {
  for (HHOOK& hook : hooks_) {
    if (hook) UnhookWindowsHookEx(hook);
  }
  if (request_) UnmapViewOfFile(request_);
  for (HANDLE handle : {mapping_, held_, release_}) {
    if (handle) CloseHandle(handle);
  }
  if (library_) FreeLibrary(library_);
}

bool SetupHold::Attach(SetupSession& setup) {
  setup_ = &setup;
  const char* target = std::getenv("TARGET_DIR");
  if (!target) {
    ADD_FAILURE() << "TARGET_DIR is not set";
    return false;
  }
  const DWORD pid = setup.Pid();
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(HoldRequest),
                                NameFor(HOLD_MAPPING_PREFIX, pid).c_str());
  held_ = CreateEventA(nullptr, FALSE, FALSE, NameFor(HOLD_HELD_EVENT_PREFIX, pid).c_str());
  release_ = CreateEventA(nullptr, FALSE, FALSE, NameFor(HOLD_RELEASE_EVENT_PREFIX, pid).c_str());
  if (mapping_) request_ = static_cast<HoldRequest*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HoldRequest)));
  if (!request_ || !held_ || !release_) {
    ADD_FAILURE() << "the hold's mapping or events could not be made";
    return false;
  }
  const std::string path = install_driver::HostToWindowsPath(std::string(target) + "/tests/hooks/hold_hook.dll");
  library_ = LoadLibraryA(path.c_str());
  const DWORD thread = GetWindowThreadProcessId(setup.Dialog(), nullptr);
  if (!library_ || thread == 0) {
    ADD_FAILURE() << "no hold hook at " << path << " or no dialog thread";
    return false;
  }
  auto afterSend = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library_, HOLD_AFTER_SEND_PROCEDURE)));
  auto getMessage = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library_, HOLD_GET_MESSAGE_PROCEDURE)));
  if (afterSend) hooks_[0] = SetWindowsHookExA(WH_CALLWNDPROCRET, afterSend, library_, thread);
  if (getMessage) hooks_[1] = SetWindowsHookExA(WH_GETMESSAGE, getMessage, library_, thread);
  if (!hooks_[0] || !hooks_[1]) {
    ADD_FAILURE() << "the hooks on the setup's dialog thread could not be set (error " << GetLastError() << ")";
    return false;
  }
  return true;
}

void SetupHold::Ask(int control, const std::string& text, bool prefix, HoldWhen when, DWORD waitMs) {
  if (!request_) return;
  request_->dialog = setup_->Dialog();
  request_->control = control;
  request_->prefix = prefix ? 1 : 0;
  request_->when = when;
  request_->waitMs = waitMs;
  std::strncpy(request_->text, text.c_str(), HOLD_TEXT_SIZE - 1);
  request_->text[HOLD_TEXT_SIZE - 1] = 0;
  request_->seen[0] = 0;
  request_->serial = ++serial_;
  InterlockedExchange(&request_->armed, 1);
}

std::string SetupHold::WaitForHold(DWORD timeoutMs, const std::function<bool()>& passed) {
  if (!request_ || !setup_->Process().started) return "";
  HANDLE handles[2] = {held_, setup_->Process().info.hProcess};
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD waited = WaitForMultipleObjects(2, handles, FALSE, LOOK_MS);
    if (waited == WAIT_OBJECT_0) return request_->seen[0] != 0 ? request_->seen : "(held, the control empty)";
    if (waited != WAIT_TIMEOUT || GetTickCount() - start >= timeoutMs) return "";
    // Held meanwhile: the event is set before the setup could make `passed` true.
    if (passed && passed() && WaitForSingleObject(held_, 0) != WAIT_OBJECT_0) return "";
  }
}

void SetupHold::Release() {
  if (release_) SetEvent(release_);
}

}  // namespace hold_driver
