// Holding the setup at a point from outside: the driver sets two hooks on the setup's
// dialog thread that bring the hold hook (tests/hooks/hold_hook.dll) into the setup,
// asks for a point (a control's text, see hold_point.h) and waits until the setup's
// dialog thread is held there. The setup cannot run past a point while the driver is
// not scheduled: it stops itself at the point and waits for the driver. A held setup
// is then ended hard (EndProcess) or let go on.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "driver.h"
#include "hold_point.h"

namespace hold_driver {

class SetupHold {
 public:
  SetupHold() = default;
  SetupHold(const SetupHold&) = delete;
  SetupHold& operator=(const SetupHold&) = delete;
  ~SetupHold();

  // Sets the hooks on the thread of the setup's dialog. False (with a failure) when the
  // hold hook or a hook cannot be set.
  bool Attach(SetupSession& setup);
  // Asks for the point that begins when `control` shows `text` (at its start when
  // `prefix`); `when` and `waitMs` as hold_point.h describes them. Only while no point
  // is asked for (before the first, after a hold) or while the setup is held.
  void Ask(int control, const std::string& text, bool prefix, hold_point::HoldWhen when = hold_point::HOLD_NEXT_MESSAGE,
           DWORD waitMs = 0);
  // Waits until the setup is held at the point asked for: the control's text then, or
  // "" when the setup ended, `passed` (looked at while the setup is not held, and which
  // a held setup cannot make true) says that it has run past the point, or `timeoutMs`
  // passed first: the point was missed.
  std::string WaitForHold(DWORD timeoutMs, const std::function<bool()>& passed = nullptr);
  // Lets a held setup go on.
  void Release();

 private:
  SetupSession* setup_ = nullptr;
  HMODULE library_ = nullptr;
  HHOOK hooks_[2] = {nullptr, nullptr};
  HANDLE mapping_ = nullptr;
  hold_point::HoldRequest* request_ = nullptr;
  HANDLE held_ = nullptr;
  HANDLE release_ = nullptr;
  LONG serial_ = 0;
};

}  // namespace hold_driver
