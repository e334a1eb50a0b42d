#include "install/sequence_view.h"

namespace {

HWND NoOwner() { return nullptr; }
void IgnoreText(const char*) {}
int Cancel(const char*, const char*, UINT) { return IDCANCEL; }
void Nothing() {}
void IgnoreEvent(SequenceEvent) {}
bool No() { return false; }
bool Yes() { return true; }

}  // namespace

SequenceView SequenceWindow = {NoOwner, IgnoreText, Cancel, Nothing, Nothing, Nothing, IgnoreEvent,
                               No,      Nothing,    No,     Nothing, Nothing, No,      Nothing, Yes,     Nothing};

// Copies the pointers, so `view` need not outlive the call.
void UseSequenceView(const SequenceView& view) { SequenceWindow = view; }

void ResetSequenceView() {
  SequenceWindow = {NoOwner, IgnoreText, Cancel, Nothing, Nothing, Nothing, IgnoreEvent,
                    No,      Nothing,    No,     Nothing, Nothing, No,      Nothing, Yes,     Nothing};
}
