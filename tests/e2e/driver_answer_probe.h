// A probe of whether a window answers: a thread of the driver sends it WM_NULL with
// SendMessageTimeout every 2 ms and keeps the longest time a call took, that is the
// longest time the window's thread did not read its messages (Windows calls a window
// "Not Responding" after 5 s of that; Wine shows nothing, so it is measured).
#pragma once
#include <windows.h>

#include <vector>

class AnswerProbe {
 public:
  // Starts probing `window` at once.
  explicit AnswerProbe(HWND window);
  AnswerProbe(const AnswerProbe&) = delete;
  AnswerProbe& operator=(const AnswerProbe&) = delete;
  ~AnswerProbe();
  // Ends the probing (also when the window has gone); the figures stay.
  void Stop();
  // The longest call, in milliseconds; the number of calls made.
  double LongestMs() const { return longestMs_; }
  int Calls() const { return calls_; }
  // When the longest call was sent, in milliseconds after the probe started.
  double LongestAtMs() const { return longestAtMs_; }
  // The longest of the calls sent from `fromMs` to `toMs` after the probe started (a
  // window inside the work that is measured, so that the work before and after it does
  // not count); 0 when none was sent then. Once stopped.
  double LongestBetween(double fromMs, double toMs) const;
  // Milliseconds since the probe started.
  double ElapsedMs() const;

 private:
  static DWORD WINAPI Run(void* self);

  HWND window_;
  HANDLE thread_ = nullptr;
  volatile LONG stop_ = 0;
  double startMs_ = 0;
  double longestMs_ = 0;
  double longestAtMs_ = 0;
  struct Call {
    double sentMs;  // after the start
    double tookMs;
  };
  std::vector<Call> callLog_;
  int calls_ = 0;
};
