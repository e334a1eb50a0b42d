// Real pointer and keyboard input for the end-to-end scenarios: xdotool (the X test
// extension) moves the X pointer and presses buttons and keys on the suite's Xvfb, so
// that Wine delivers the same messages to the setup that a user's mouse would.
//
// The suite's tests share one X server and one pointer. Each test prefix shows its
// windows in a Wine virtual desktop of its own, all of them covering the same screen;
// a scenario with real input gives its desktop a name of its own in its pre-step
// (real_input_desktop.sh), finds that desktop's X window by name, and raises it before
// every move and press. Scenarios with real input take turns through a lock folder in
// the suite's runs folder, and every move, press and key is checked from inside Wine (the
// cursor position and the asynchronous key state of this desktop) and repeated when
// it did not arrive, for instance because a desktop of a test that was just starting
// covered this one.
//
// Wine starts Unix programs directly (CreateProcess of a Unix executable), but their
// process handle cannot be waited on: a host command writes its output and exit status
// into files of the test's run folder, which the driver polls.
#pragma once
#include <windows.h>

#include <string>

namespace real_input {

// The host value of a variable of the runner (TEST_RUN_DIR, BUILD_DIR, ...); empty
// when it is not set.
std::string HostVariable(const char* name);
// A host path as Wine sees it on drive Z:.
std::string HostPathToWindows(const std::string& hostPath);
// Runs `command` with /bin/sh on the host and waits for it; returns its exit status,
// or -1 when it could not be started or did not finish within the time-out. `output`
// (if given) receives what it printed.
int RunHostCommand(const std::string& command, std::string* output = nullptr, DWORD timeoutMs = 15000);

// One scenario's use of the pointer: holds the suite's input lock from Begin until the
// object ends, and moves, presses and types on this test's desktop.
class Pointer {
 public:
  Pointer() = default;
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;
  ~Pointer();

  // Takes the lock, before the scenario shows any window. False (with the reason in
  // `why`) when xdotool is missing or the lock was not taken.
  bool Begin(std::string* why);
  // Finds this desktop's X window, once a window of this desktop shows. False (with
  // the reason in `why`) when it does not appear.
  bool FindDesktop(std::string* why);
  // Moves the pointer to `screen` (Wine screen coordinates) and waits until Wine has
  // it there.
  bool MoveTo(POINT screen);
  // The same, coming from the pixel beside `screen` when `viaBeside` is set: a motion
  // even when the pointer is there already.
  bool MoveTo(POINT screen, bool viaBeside);
  // Moves in `steps` even steps from the current position to `screen` (a drag that
  // the drop target follows).
  bool GlideTo(POINT screen, int steps);
  // Presses or releases the left button where the pointer is, and waits until Wine
  // reports the button's new state.
  bool Press();
  bool Release();
  // Holds or lets go of a key (an xdotool key name such as "ctrl"), checked through
  // the virtual key `virtualKey`.
  bool KeyDown(const char* key, int virtualKey);
  bool KeyUp(const char* key, int virtualKey);
  // Gives this desktop the X input focus (as a user's click into it would).
  bool FocusDesktop();
  // Saves a picture of this desktop as a PNG file at the host path `hostPath`.
  // False (with what the tools printed in `why`) when it could not be saved.
  bool Screenshot(const std::string& hostPath, std::string* why);
  // Raises this desktop and tells whether it is on top of all others now: what the
  // screen shows (GetPixel) is this desktop's only while it is.
  bool OnTop();

 private:
  bool Raised(const std::string& then);
  std::string TopCheck() const;  // a shell test: this desktop is the topmost one
  void ShowLife();               // renews the lock, so that waiters do not take it as left behind
  std::string desktop_;   // the X window id of this test's desktop
  std::string lock_;      // the lock folder (Windows path) while held
};

// The centre of a window, in screen coordinates.
POINT CentreOf(HWND window);
// The point of character `index` of an edit control (EM_POSFROMCHAR), moved `dx`
// pixels right and to the middle of the line, in screen coordinates.
POINT CharacterPoint(HWND edit, int index, int dx);
// Where screenshots go: BUILD_DIR/screenshots (created); empty without BUILD_DIR.
std::string ScreenshotFolder();

}  // namespace real_input
