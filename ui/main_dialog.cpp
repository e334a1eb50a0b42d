#include "ui/main_dialog.h"

#include "base/build_constants.h"
#include "base/file_util.h"
#include "sequence/install_sequence.h"
#include "install/item_table.h"
#include "install/registry.h"
#include "base/text_util.h"
#include "rollback/group.h"
#include "rollback/journal.h"
#include "rollback/recorded_installation.h"
#include "sequence/uninstall.h"
#include "startup/launch.h"
#include "startup/link.h"
#include "startup/scope.h"
#include "base/process_values.h"
#include "base/system_library.h"
#include "ui/agreement.h"
#include "ui/banner.h"
#include "ui/drag_drop.h"
#include "ui/field_edit.h"
#include "ui/folder.h"
#include "ui/group_list.h"
#include "ui/hint_line.h"
#include "ui/layout.h"
#include "sequence/sequence_state.h"

namespace {

// What the dialog itself runs while it lets messages through, and the commands that
// wait for the operation in progress to return (carried out by RunDeferredExitCommand).
struct DialogOperations {
  // Set while a retried open, move or delete waits and lets messages through
  // (WaitLettingMessagesThrough).
  bool retryWaitRunning;
  // Set while the Open command waits for the helper's replies (SetLinkWait).
  bool launchRunning;
  // A button 2 click that is no Stop: Exit again while a stopped step finishes, Open
  // while the last step commits the journal, Exit during the files-in-use test or the
  // uninstall.
  bool exitDeferred;
  // Stop clicked during a retry's wait in the middle of a step.
  bool stopDeferred;
  // A close request that a nested modal loop (the agreement, a message box, the closing
  // dialog) dispatched.
  bool closeDeferred;
};
DialogOperations Operations = {};

constexpr UINT PRIOR_QUESTION_STYLE = MB_YESNO | MB_ICONWARNING;  // 0x34

bool WaitForEventLettingMessagesThrough(HANDLE event, DWORD milliseconds);

// The dialog's state for an installation found: installed for a completed one,
// partially installed for a cut-off one.
void RecogniseFoundInstallation(InstallationFound found) {
  if (found == InstallationFound::COMPLETED) RecogniseInstallation();
  if (found == InstallationFound::CUT_OFF) RecogniseCutOffInstallation();
}

// The recorded group (in the field's text and as RecordedGroupText), folder and scope.
void TakeRecordedSettings() {
  RecordedSettings recorded;
  ReadRecordedSettings(&recorded);
  TakeRecordedGroup(recorded.group);
  SetFolderText(recorded.folder, TextLength(recorded.folder));
  ReadRecordedScope();
}

// Sets each field's length limit and subclasses its edit window (a combo box's edit
// part) with FieldEditProc.
void PrepareInputFields(HWND dialog) {
  for (const EditFieldSpec& row : EditFieldTable) {
    HWND edit = GetDlgItem(dialog, row.id);
    UINT message = EM_LIMITTEXT;
    if (row.flags == FIELD_COMBO) {
      edit = GetWindow(edit, GW_CHILD);
      message = CB_LIMITTEXT;
    }
    SendDlgItemMessageA(dialog, row.id, message, row.limit(), 0);
    SubclassFieldEdit(edit);
  }
}

// The folder and the state the dialog starts with: the recorded installation's
// folder, or the own folder of the uninstaller copy, installed when it holds the
// marker, partially installed when only journal objects show a cut-off run there;
// otherwise, for a user without administrator rights, the default folder.
void ShowRecordedInstallation() {
  RefreshFolder();  // FolderText is empty: computes and shows the default folder
  TakeRecordedSettings();
  if (uint32_t ownFolder = OwnFolderWithMarker()) SetFolderText(Process.OwnPath, ownFolder);
  RefreshFolder();
  RecogniseFoundInstallation(FindInstallationAtStart().found);
  if (WindowsMajorVersion() >= MAJOR_VERSION_WINDOWS_2000 && !Process.Identity.AdminMember &&
      !Flags.InstallationPresent) {
    // A user without administrator rights and without an installation, completed or
    // cut off, in the recorded folder starts from the default under the application
    // data folder.
    SetFolderText("", 0);
    RefreshFolder();
  }
}

void InitialiseMainDialog(HWND dialog) {
  MainDialog = dialog;
  UseSequenceView(MainDialogView());
  AttachProgressBar(GetDlgItem(dialog, ID_PROGRESS));
  SetupDialogFonts(dialog);

  SendDlgItemMessageA(dialog, ID_PROGRAM_ICON, STM_SETICON, WPARAM(Process.BigProgramIcon), 0);
  SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(Process.BigProgramIcon));
  SendMessageA(dialog, WM_SETICON, ICON_SMALL, LPARAM(Process.SmallProgramIcon));

  if (Process.Identity.OfferScopeChoice) {
    HWND admin = GetDlgItem(dialog, ID_ADMIN);
    ShowWindow(admin, SW_SHOW);
    SendMessageA(admin, BCM_SETSHIELD_MESSAGE, 0, 1);
  }

  BuildDialogColours(dialog);
  ObtainTaskAllocator();
  ChooseSettingsRoots();

  ShowRecordedInstallation();

  PrepareInputFields(dialog);
  SetDlgItemTextA(dialog, ID_GROUP_FIELD, GroupText);
  SetWindowTextA(dialog, Process.WindowTitle);
  ReleaseStartupMutex();

  if (Process.Identity.LaunchViaHelper) {
    ConnectLink();
    SetTimer(dialog, LINK_POLL_TIMER, LINK_POLL_PERIOD_MS, nullptr);
  }
  SetWideText(GetDlgItem(dialog, ID_NOTICE), NOTICE_LINE);
  RecordCommonProgramsAvailable(FillStartMenuList(GetDlgItem(dialog, ID_GROUP_FIELD)));
  CollapseNewOptionsPanel();  // the dialog opens with the options panel collapsed
  UpdateButtonStates();
  RegisterDropTarget(dialog);
  // The focus goes to Install; a disabled Install (uninstaller mode, an unreadable own
  // file) keeps it where UpdateButtonStates put it, on Uninstall.
  HWND install = GetDlgItem(dialog, ID_INSTALL);
  if (IsWindowEnabled(install)) SetFocus(install);
  SetSharingRetryWait(WaitLettingMessagesThrough);
  SetLinkWait(WaitForEventLettingMessagesThrough);
}

void ResetFields(HWND dialog) {
  SetGroupText(DEFAULT_GROUP, TextLength(DEFAULT_GROUP));
  SetDlgItemTextA(dialog, ID_GROUP_FIELD, GroupText);
  SetFocus(GetDlgItem(dialog, ID_GROUP_FIELD));
  SetFolderText("", 0);
  RefreshFolder();
}

// The folder picker opened on the folder shown; a chosen folder is shown.
void BrowseCommand(HWND dialog) {
  char folder[PATH_CAPACITY];
  folder[0] = 0;
  AppendText(folder, InstallFolder.FolderText);
  if (!BrowseForFolder(dialog, "Select Destination Path", folder, Process.FolderCapacity)) return;
  SetFolderText(folder, TextLength(folder));
  ShowFolder();
}

void OptionsCommand() {
  ToggleOptionsPanel();
  ShowHint(GetDlgItem(MainDialog, ID_OPTIONS));
  UpdateButtonStates();
}

void FieldNotification(HWND dialog, const EditFieldSpec& row, WPARAM wParam, LPARAM lParam) {
  int code = HIWORD(wParam);
  if (row.flags == FIELD_COMBO && code == CBN_SELCHANGE) {
    // The selection reaches the edit part after this notification: read it when the
    // re-posted command arrives.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(row.id, CBN_EDITCHANGE), lParam);
    return;
  }
  HintFieldNotification(reinterpret_cast<HWND>(lParam), row.flags == FIELD_COMBO, code);
  char text[PATH_CAPACITY];
  int length = GetWindowTextA(reinterpret_cast<HWND>(lParam), text, int(row.limit()) + 1);
  row.store(text, length > 0 ? uint32_t(length) : 0);
  row.validator(wParam, lParam);
  if (row.id == ID_FOLDER_FIELD && code == EN_UPDATE) {
    SetTimer(dialog, PRIOR_CHECK_TIMER, PRIOR_CHECK_DELAY_MS, nullptr);
  }
}

}  // namespace

WhileBusy RuleWhileBusy(int id) {
  switch (id) {
    case ID_EXIT:
      // Stop, deferred inside a retry's wait
      if (Flags.InstallRunning) return Operations.retryWaitRunning ? WhileBusy::STOP_DEFERRED : WhileBusy::TAKEN;
      // The Open of an installation made before this operation began would start the
      // publication in its middle (a reinstallation's files-in-use test, an uninstall).
      if (Flags.OpenOffered && Flags.PublicationInstalled && !Flags.InstallLocked) return WhileBusy::IGNORED;
      return WhileBusy::EXIT_DEFERRED;  // Exit, or the Open of the installation completing now
    case ID_OPTIONS:
      return WhileBusy::TAKEN;
    default:  // Install (clicks and posted steps), Browse, Reset, Uninstall, Admin, any other
      return WhileBusy::IGNORED;
  }
}

namespace {

void DispatchCommand(HWND dialog, WPARAM wParam, LPARAM lParam) {
  int id = LOWORD(wParam);
  if (id == ID_HINT) {
    if (HIWORD(wParam) == EN_SETFOCUS) HintLineFocused();  // every other code is ignored
    return;
  }
  const EditFieldSpec* row = FindEditField(id);
  if (row != nullptr) {
    FieldNotification(dialog, *row, wParam, lParam);
    return;
  }
  ShowHint(nullptr);  // the frame goes before any command is carried out
  if (OperationInProgress()) {
    switch (RuleWhileBusy(id)) {
      case WhileBusy::TAKEN:
        break;
      case WhileBusy::EXIT_DEFERRED:
        Operations.exitDeferred = true;
        return;
      case WhileBusy::STOP_DEFERRED:
        Operations.stopDeferred = true;
        return;
      case WhileBusy::IGNORED:
      default:
        return;
    }
  }
  switch (id) {
    case ID_INSTALL:
      // The steps that the sequence posts itself carry lParam 0; a click carries the
      // button. A click during an installation cannot start a second chain of steps,
      // and a posted step that outlived its installation (stopped meanwhile) cannot
      // start a new one.
      if (Flags.InstallRunning) {
        if (lParam == 0) RunInstallStep();
      } else if (lParam != 0) {
        StartInstall();
      }
      break;
    case ID_EXIT:
      ExitOpenStopCommand();
      break;
    case ID_BROWSE:
      BrowseCommand(dialog);
      break;
    case ID_RESET:
      ResetFields(dialog);
      break;
    case ID_UNINSTALL:
      RunUninstall();
      break;
    case ID_ADMIN:
      AdminCommand(dialog, CloseMainDialog);
      break;
    case ID_OPTIONS:
      OptionsCommand();
      break;
    default:
      break;
  }
}

INT_PTR ControlColour(HWND dialog, HDC context, HWND control) {
  int id = GetDlgCtrlID(control);
  if (control == GetDlgItem(dialog, ID_STATUS) && id == ID_STATUS) {
    INT_PTR brush = SendMessageA(dialog, WM_CTLCOLORDLG, WPARAM(context), LPARAM(dialog));
    SetTextColor(context, DialogColours.accentText);
    return brush;
  }
  return reinterpret_cast<INT_PTR>(HintControlColour(context, control));
}

}  // namespace

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(int(message.wParam));
      return;
    }
    if (message.message == WM_CLOSE) {
      PostMessageA(message.hwnd, WM_CLOSE, message.wParam, message.lParam);
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

namespace {

// Waits until `event` (null: none) is signalled or the milliseconds have passed, and
// meanwhile lets every message through with PumpMessages; true when the event came. A
// wait inside a handler that a wait dispatched, or under a modal window of the dialog
// (the closing dialog's scan, a message box), only waits: only the dialog's own
// operations take messages while they wait.
bool WaitForEventLettingMessagesThrough(HANDLE event, DWORD milliseconds) {
  if (Operations.retryWaitRunning || MainDialog == nullptr || !IsWindowEnabled(MainDialog)) {
    if (event == nullptr) {
      Sleep(milliseconds);
      return false;
    }
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
  }
  Operations.retryWaitRunning = true;
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  MSG close = {};
  bool closeHeld = false;
  bool signalled = false;
  DWORD handles = event != nullptr ? 1 : 0;
  for (;;) {
    PumpMessages();
    // The pump puts a close request back in the queue, where it would end every
    // MsgWaitForMultipleObjects at once: it is held here and put back when the wait
    // is over.
    MSG taken;
    if (PeekMessageA(&taken, MainDialog, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
      close = taken;
      closeHeld = true;
      continue;
    }
    if (event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
      signalled = true;
      break;
    }
    QueryPerformanceCounter(&now);
    LONGLONG elapsed = (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
    if (elapsed >= LONGLONG(milliseconds)) break;
    MsgWaitForMultipleObjects(handles, &event, FALSE, DWORD(LONGLONG(milliseconds) - elapsed), QS_ALLINPUT);
  }
  if (closeHeld) PostMessageA(close.hwnd, WM_CLOSE, close.wParam, close.lParam);
  Operations.retryWaitRunning = false;
  return signalled;
}

}  // namespace

void WINAPI WaitLettingMessagesThrough(DWORD milliseconds) { WaitForEventLettingMessagesThrough(nullptr, milliseconds); }

// ---------------------------------------------------------------------------------
// The view of the engine's sequences

namespace {

HWND DialogOwner() { return MainDialog; }

void ShowHintText(const char* text) { SetDlgItemTextA(MainDialog, ID_HINT, text); }

void HintOnExitButton() { ShowHint(GetDlgItem(MainDialog, ID_EXIT)); }

int AskInDialog(const char* text, const char* caption, UINT style) {
  return MessageBoxA(MainDialog, text, caption, style);
}

// The next step carries lParam 0; a click carries the button (DispatchCommand).
void PostInstallStep() { PostMessageA(MainDialog, WM_COMMAND, ID_INSTALL, 0); }

void MoveFocusTo(int id) { SendMessageA(MainDialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(MainDialog, id)), TRUE); }

void FocusFolderField() { MoveFocusTo(ID_FOLDER_FIELD); }

void FocusGroupField() { MoveFocusTo(ID_GROUP_FIELD); }

bool AgreementAccepted() {
  return DialogBoxParamA(Process.ModuleHandle, MAKEINTRESOURCEA(AGREEMENT_DIALOG_ID), MainDialog, AgreementDialog, 0) == 1;
}

void SetControlsEnabled(const int* ids, int count, BOOL enabled) {
  for (int i = 0; i < count; ++i) EnableWindow(GetDlgItem(MainDialog, ids[i]), enabled);
}

// The buttons and fields after a change of the sequences' state.
void ShowSequenceState(SequenceEvent event) {
  switch (event) {
    case SEQUENCE_STARTED: {
      EnableWindow(GetDlgItem(MainDialog, ID_INSTALL), FALSE);
      ShowInstallStatus();
      static const int PANEL[] = {ID_GROUP_FIELD, ID_FOLDER_FIELD, ID_GROUP_LABEL, ID_FOLDER_LABEL,
                                  ID_BROWSE, ID_RESET};
      SetControlsEnabled(PANEL, sizeof PANEL / sizeof PANEL[0], FALSE);
      SetDlgItemTextA(MainDialog, ID_EXIT, "&Stop");
      EnableWindow(GetDlgItem(MainDialog, ID_UNINSTALL), FALSE);
      break;
    }
    case SEQUENCE_COMPLETED:
      SetDlgItemTextA(MainDialog, ID_EXIT, "&Open");
      UpdateButtonStates();
      MoveFocusTo(ID_EXIT);
      break;
    case SEQUENCE_ENDED:
      UpdateButtonStates();
      MoveFocusTo(ID_UNINSTALL);
      SetDlgItemTextA(MainDialog, ID_EXIT, "E&xit");
      break;
    case SEQUENCE_UNINSTALL_BEGAN:
      EnableWindow(GetDlgItem(MainDialog, ID_INSTALL), FALSE);
      break;
    case SEQUENCE_UNINSTALL_REFUSED:
      UpdateButtonStates();
      break;
    case SEQUENCE_UNINSTALLED:
      SetDlgItemTextA(MainDialog, ID_EXIT, "E&xit");
      UpdateButtonStates();
      MoveFocusTo(ID_EXIT);
      ShowHint(GetDlgItem(MainDialog, ID_EXIT));
      break;
    default:
      break;
  }
}

void ShowArrowCursor() { SetCursor(Process.ArrowCursor); }

// Keys, mouse input, posted and sent messages now in the thread's queue. The flags are
// named one by one: QS_INPUT of newer headers carries bits that older systems refuse.
bool InputWaiting() {
  DWORD status = GetQueueStatus(QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_SENDMESSAGE);
  return HIWORD(status) != 0;
}

}  // namespace

SequenceView MainDialogView() {
  SequenceView view = {DialogOwner,    ShowHintText,     AskInDialog,      PumpMessages,
                       PostInstallStep, UpdateProgress,  ShowSequenceState, RefreshFolder,
                       FocusFolderField, AgreementAccepted, RestoreLastHint,
                       HintOnExitButton, LeaveRequested,  ShowArrowCursor, InputWaiting,
                       FocusGroupField};
  return view;
}

// ---------------------------------------------------------------------------------
// Exit, Open, Stop and the way out

const char LAUNCH_MESSAGE[] = "Launch failed";

bool OperationInProgress() {
  return InstallCommandActive || UninstallActive || JournalPassRunning || Operations.retryWaitRunning ||
         Operations.launchRunning;
}

bool LeaveRequested() {
  if (Operations.exitDeferred || Operations.closeDeferred) return true;
  // A close request that PumpMessages put back waits in the queue.
  MSG close;
  return MainDialog != nullptr && PeekMessageA(&close, MainDialog, WM_CLOSE, WM_CLOSE, PM_NOREMOVE | PM_NOYIELD);
}

void RunDeferredExitCommand() {
  if (OperationInProgress()) return;
  if (Operations.stopDeferred) {
    Operations.stopDeferred = false;
    if (Flags.InstallRunning) FinishOperation();
  }
  if (Operations.closeDeferred) {
    Operations.closeDeferred = false;
    Operations.exitDeferred = false;
    CloseMainDialog();
    return;
  }
  if (!Operations.exitDeferred) return;
  Operations.exitDeferred = false;
  ExitOpenStopCommand();
}

void ExitOpenStopCommand() {
  if (Operations.stopDeferred) return;  // the button still reads "&Stop" until that Stop is taken
  if (Flags.InstallRunning) {
    FinishOperation();  // Stop: the step in progress completes, no further one follows
    return;
  }
  if (Flags.OpenOffered && Flags.PublicationInstalled) {
    char path[PATH_CAPACITY];
    ItemPath(InstallItemTable[PUBLICATION_ITEM].name, path);
    Operations.launchRunning = true;
    DWORD launched = LaunchPublication(MainDialog, path, InstallFolder.FolderText);
    Operations.launchRunning = false;
    if (launched == 0) {
      MessageBoxA(MainDialog, LAUNCH_MESSAGE, path, MB_ICONWARNING);
    }
  }
  CloseMainDialog();
}

void CloseMainDialog() {
  if (InstallationUnfinished()) {
    // The step sequence stops and lets go of its files, so that they can be replaced.
    if (Flags.InstallRunning) FinishOperation();
    RestoreUnfinishedInstallation();
  }
  EndDialog(MainDialog, 0);
}

void ReleaseMainDialogResources() {
  DeleteDialogFonts();
  RevokeDropTarget();
  FreeDialogColours();
}

void RecogniseInstallation() {
  AdoptFoundInstallation(InstallationFound::COMPLETED);
  SetDlgItemTextA(MainDialog, ID_EXIT, "&Open");
}

void RecogniseCutOffInstallation() {
  AdoptFoundInstallation(InstallationFound::CUT_OFF);
  SetDlgItemTextA(MainDialog, ID_EXIT, "E&xit");
}

void CheckPriorInstallation() {
  HWND field = GetDlgItem(MainDialog, ID_FOLDER_FIELD);
  DWORD selection = DWORD(SendMessageA(field, EM_GETSEL, 0, 0));
  NormaliseFolder();
  InstallationFound found = FindInstallationInFolder().found;
  if (found != InstallationFound::NONE &&
      MessageBoxA(MainDialog, "Do you want this recognized as an existing installation location?",
                  "The Installation Folder value might correspond to a prior installation",
                  PRIOR_QUESTION_STYLE) == IDYES) {
    RefreshFolder();
    SetDlgItemTextA(MainDialog, ID_GROUP_FIELD, "");
    RecogniseFoundInstallation(found);
    UpdateButtonStates();
    SendMessageA(MainDialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(MainDialog, ID_INSTALL)), TRUE);
    UpdateProgress();  // the bar shows full (empty for a cut-off installation)
  }
  PostMessageA(field, EM_SETSEL, LOWORD(selection), HIWORD(selection));
}

namespace {

// The dialog's timers: the prior-installation check after typing in the folder field,
// the link poll, the hover frame. Its result is the dialog procedure's.
INT_PTR TimerTick(HWND dialog, WPARAM timer) {
  if (timer == PRIOR_CHECK_TIMER) {
    // An installation has taken the folder as it was: nothing is left to check. In
    // the middle of another operation the timer stays and asks again later.
    if (Flags.InstallRunning) {
      KillTimer(dialog, PRIOR_CHECK_TIMER);
      return FALSE;
    }
    if (OperationInProgress()) return FALSE;
    KillTimer(dialog, PRIOR_CHECK_TIMER);
    CheckPriorInstallation();
    RunDeferredExitCommand();
    return FALSE;
  }
  if (timer == LINK_POLL_TIMER) {
    // Retries the link until a helper answers; then the helper's task is deleted.
    if (PollLink()) KillTimer(dialog, LINK_POLL_TIMER);
    return TRUE;
  }
  if (timer == HOVER_FRAME_TIMER) {
    ShowHintOnTimer();
    return TRUE;
  }
  return FALSE;
}

// The owner-drawn controls: the banner and the progress bar, drawn whole.
void DrawOwnerItem(const DRAWITEMSTRUCT* item) {
  if ((item->itemAction & ODA_DRAWENTIRE) == 0) return;
  if (item->CtlID == UINT(ID_BANNER)) {
    DrawBanner(item->hDC);
  } else {
    DrawProgressBar(item);
  }
}

// The window's close request. Dispatched by a nested modal loop (the agreement, a
// message box) inside an operation, it is carried out once the operation has returned.
void CloseRequested() {
  if (OperationInProgress()) {
    Operations.closeDeferred = true;
    return;
  }
  CloseMainDialog();
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitialiseMainDialog(dialog);
      return FALSE;
    case WM_COMMAND:
      DispatchCommand(dialog, wParam, lParam);
      RunDeferredExitCommand();
      return TRUE;
    case WM_TIMER:
      return TimerTick(dialog, wParam);
    case WM_DRAWITEM:
      DrawOwnerItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return ControlColour(dialog, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SYSCOLORCHANGE:
      FreeDialogColours();
      BuildDialogColours(dialog);
      InvalidateRect(GetDlgItem(dialog, ID_HINT), nullptr, TRUE);
      return TRUE;
    case WM_ACTIVATEAPP:
      if (wParam != 0) {
        InvalidateRect(GetDlgItem(dialog, ID_PROGRESS), nullptr, TRUE);
      } else {
        HintApplicationDeactivated();
      }
      return TRUE;
    case WM_CLOSE:
      CloseRequested();
      return TRUE;
    case WM_DESTROY:
      SetSharingRetryWait(nullptr);
      SetLinkWait(nullptr);
      MainDialog = nullptr;
      ResetSequenceView();
      return FALSE;
    case WM_PAINT:
      HintDialogPainted();
      return FALSE;
    case WM_REDRAW_FRAME:
      RedrawHintFrame();
      return TRUE;
    case WM_SETCURSOR:
      if (!HintSetCursor(reinterpret_cast<HWND>(wParam))) return FALSE;
      // The hourglass stays: the control under the mouse must not set its own cursor.
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_LBUTTONDOWN:
      HintDialogClicked();
      return TRUE;
    default:
      return FALSE;
  }
}
