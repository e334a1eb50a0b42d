// The answer probe (see driver_answer_probe.h).
#include "driver_answer_probe.h"

namespace {

constexpr DWORD PROBE_PERIOD_MS = 2;
constexpr UINT PROBE_TIMEOUT_MS = 10000;

// The performance counter resolves calls far shorter than the steps of GetTickCount. Multiplying
// as double avoids integer overflow.
double NowMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

}  // namespace

AnswerProbe::AnswerProbe(HWND window) : window_(window), startMs_(NowMs()) {
  // Created in the body, when all members are initialized, since Run uses them at once.
  thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

AnswerProbe::~AnswerProbe() { Stop(); }

void AnswerProbe::Stop() {
  if (thread_ == nullptr) return;
  InterlockedExchange(&stop_, 1);
  // Waits out a call in flight, up to its time-out. The thread writes the figures without a lock,
  // so they are settled only after this.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI AnswerProbe::Run(void* self) {
  AnswerProbe* probe = static_cast<AnswerProbe*>(self);
  while (InterlockedCompareExchange(&probe->stop_, 0, 0) == 0 && IsWindow(probe->window_)) {
    DWORD_PTR result = 0;
    double sent = NowMs();
    // SMTO_ABORTIFHUNG would return early for a hung window and cut the measurement short. A call
    // that times out is still counted.
    LRESULT answered = SendMessageTimeoutA(probe->window_, WM_NULL, 0, 0, SMTO_NORMAL, PROBE_TIMEOUT_MS, &result);
    double took = NowMs() - sent;
    if (answered == 0 && !IsWindow(probe->window_)) break;  // the window went meanwhile
    ++probe->calls_;
    probe->callLog_.push_back({sent - probe->startMs_, took});
    if (took > probe->longestMs_) {
      probe->longestMs_ = took;
      probe->longestAtMs_ = sent - probe->startMs_;
    }
    Sleep(PROBE_PERIOD_MS);
  }
  return 0;
}

double AnswerProbe::ElapsedMs() const { return NowMs() - startMs_; }

double AnswerProbe::LongestBetween(double fromMs, double toMs) const {
  double longest = 0;
  for (const Call& call : callLog_) {
    // Calls count by sending time: with fromMs 100, one sent at 98 that took 50 is left out.
    if (call.sentMs >= fromMs && call.sentMs <= toMs && call.tookMs > longest) longest = call.tookMs;
  }
  return longest;
}
