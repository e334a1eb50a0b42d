// What the engine's sequences (the install sequence, the uninstall, the files-in-use
// test, the journal's whole passes) need from the window they run in. The main dialog
// fills SequenceWindow when it initialises; unit tests fill it with a recording fake.
// The sequences never reach the dialog's controls themselves: they change the state
// flags (sequence/sequence_state.h) and tell the view, which redraws from them.
//
//   sequence  --- showText, ask, letMessagesThrough, postStep, ... --->  view
//   view      --- StartInstall, RunInstallStep, FinishOperation ---->  sequence
#pragma once
#include <windows.h>

// What stateChanged reports. The view reads the flags of sequence/sequence_state.h.
enum SequenceEvent : int {
  SEQUENCE_NONE = 0,       // invalid
  SEQUENCE_STARTED = 1,    // an installation began: fields, Install and Uninstall off, button 2 "&Stop"
  SEQUENCE_COMPLETED = 2,  // an installation completed: button 2 "&Open", focus on it
  SEQUENCE_ENDED = 3,      // a sequence stopped or failed: button states, focus on Uninstall, "E&xit"
  SEQUENCE_UNINSTALL_BEGAN = 4,    // an uninstall began: Install off until it ends
  SEQUENCE_UNINSTALL_REFUSED = 5,  // the files-in-use test stopped it before anything went: button states
  SEQUENCE_UNINSTALLED = 6,        // an uninstall ended: "E&xit", button states, focus and hint on button 2
};

struct SequenceView {
  // The window that owns the sequences' message boxes and dialogs (null: none).
  HWND (*ownerWindow)();
  // Shows a progress or status text in the hint line.
  void (*showText)(const char* text);
  // A message box owned by ownerWindow; returns the answer (IDOK, IDRETRY, ...).
  int (*ask)(const char* text, const char* caption, UINT style);
  // Lets the pending window messages through (PumpMessages in the product).
  void (*letMessagesThrough)();
  // Posts the next install step (WM_COMMAND IDOK, lParam 0) to the window.
  void (*postStep)();
  // Moves the progress bar to BytesDone.
  void (*showProgress)();
  // The state flags changed as the event says.
  void (*stateChanged)(SequenceEvent event);
  // Normalises and shows the folder field (RefreshFolder); false when the folder is unusable.
  bool (*refreshFolder)();
  // Moves the keyboard focus into the folder field.
  void (*focusFolderField)();
  // Runs the agreement dialog; true when the user accepted.
  bool (*runAgreement)();
  // Puts the hint line back after a sequence's progress texts: the hint of the control
  // framed last, and no frame.
  void (*restoreHint)();
  // Frames button 2 (Open after an installation) and shows its hint: the last act of a
  // completed installation.
  void (*hintOnButton2)();
  // True once the user asked to leave while a sequence ran (Exit clicked, or a close
  // request) and the window waits for it to return: the sequence begins nothing more
  // (no further file test, no agreement, no installation).
  bool (*leaveRequested)();
  // Shows the arrow cursor again once the shortcuts and the entry are written (the
  // shell's calls on the way may leave another one).
  void (*showArrowCursor)();
  // True when input, a posted or a sent message waits for the window's thread: an
  // install step then ends after its current chunk, so that the pump takes it.
  bool (*inputWaiting)();
  // Moves the keyboard focus into the Start Menu group field.
  void (*focusGroupField)();
};

// The view the sequences use. Until a window fills it, every member does nothing and
// answers as a user who cancels (ask: IDCANCEL, runAgreement, refreshFolder and
// leaveRequested: false; inputWaiting: true, one chunk per step).
extern SequenceView SequenceWindow;

// Puts `view` into SequenceWindow (the main dialog's, as it initialises).
void UseSequenceView(const SequenceView& view);
// Makes SequenceWindow the inert view described above.
void ResetSequenceView();
