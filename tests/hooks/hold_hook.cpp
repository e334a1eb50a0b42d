// The hold hook: brought into the setup by the two hooks a driver sets on the setup's
// dialog thread (tests/e2e/driver_hold.h), it holds that thread at the point the driver
// asks for (tests/e2e/hold_point.h). It runs inside the setup as any library that a
// hook brings in does; the setup knows nothing of it.
#include <windows.h>

#include "tests/e2e/hold_point.h"

using namespace hold_point;

namespace {

constexpr UINT WAIT_TIMER_MS = 50;  // how often a waiting point looks at the time

// The driver's request and the two events, opened on the first call of a hook.
HoldRequest* Request = nullptr;
HANDLE Held = nullptr;
HANDLE Release = nullptr;
bool OpenTried = false;

// The request this process is working on (its serial): whether its text came, whether
// the control still shows it, and since when.
LONG Serial = 0;
bool Came = false;
bool Showing = false;
DWORD CameAt = 0;
UINT_PTR Timer = 0;

void AppendNumber(char* name, DWORD number) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = char('0' + number % 10);
    number /= 10;
  } while (number != 0);
  char* end = name + lstrlenA(name);
  while (n > 0) *end++ = digits[--n];
  *end = 0;
}

void NameFor(const char* prefix, char* name) {
  lstrcpyA(name, prefix);
  AppendNumber(name, GetCurrentProcessId());
}

bool OpenShared() {
  if (Request != nullptr) return true;
  if (OpenTried) return false;
  OpenTried = true;
  char name[64];
  NameFor(HOLD_MAPPING_PREFIX, name);
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HoldRequest));
  NameFor(HOLD_HELD_EVENT_PREFIX, name);
  Held = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
  NameFor(HOLD_RELEASE_EVENT_PREFIX, name);
  Release = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (view == nullptr || Held == nullptr || Release == nullptr) return false;
  Request = static_cast<HoldRequest*>(view);
  return true;
}

// True when a request is armed; a new one starts with nothing seen.
bool Armed() {
  if (!OpenShared() || InterlockedCompareExchange(&Request->armed, 0, 0) == 0) return false;
  if (Request->serial != Serial) {
    Serial = Request->serial;
    Came = false;
    Showing = false;
  }
  return true;
}

bool TextMatches(const char* text) {
  if (!Request->prefix) return lstrcmpA(text, Request->text) == 0;
  int wanted = lstrlenA(Request->text);
  if (lstrlenA(text) < wanted) return false;
  for (int i = 0; i < wanted; ++i) {
    if (text[i] != Request->text[i]) return false;
  }
  return true;
}

// The dialog's thread waits here until the driver lets it go.
void Hold() {
  if (Timer != 0) {
    KillTimer(nullptr, Timer);
    Timer = 0;
  }
  Request->seen[0] = 0;
  GetWindowTextA(GetDlgItem(Request->dialog, Request->control), Request->seen, sizeof Request->seen);
  Came = false;
  Showing = false;
  InterlockedExchange(&Request->armed, 0);
  SetEvent(Held);
  WaitForSingleObject(Release, INFINITE);
}

// After a WM_SETTEXT: whether the requested control now shows the point's text.
void TextSet(HWND window) {
  if (!Armed() || GetParent(window) != Request->dialog || GetDlgCtrlID(window) != Request->control) return;
  char text[HOLD_TEXT_SIZE];
  text[0] = 0;
  GetWindowTextA(window, text, sizeof text);
  bool was = Showing;
  Showing = TextMatches(text);
  if (!Showing || was) return;
  if (Request->when == HOLD_TEXT_SET) {
    Hold();
    return;
  }
  Came = true;
  CameAt = GetTickCount();
  PostMessageA(Request->dialog, WM_NULL, 0, 0);
  if (Request->when == HOLD_AFTER_WAIT && Timer == 0) Timer = SetTimer(nullptr, 0, WAIT_TIMER_MS, nullptr);
}

// A message taken from the queue: the hold, once the point is reached.
void MessageTaken() {
  if (!Armed() || !Came) return;
  if (Request->when == HOLD_NEXT_MESSAGE && !Showing) return;
  if (Request->when == HOLD_AFTER_WAIT && GetTickCount() - CameAt < Request->waitMs) return;
  Hold();
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK HoldHookAfterSend(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPRETSTRUCT* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (sent->message == WM_SETTEXT) TextSet(sent->hwnd);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK HoldHookGetMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE) MessageTaken();
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
