// The facts of the main dialog (template 102) that its parts share: the control ids,
// the timers, the private message and the dialog's window handle. The hint line, drag
// and drop, the layout, the banner and the folder field read them; the dialog
// procedure (ui/main_dialog.h) sets the handle.
#pragma once
#include <windows.h>

// Control ids of dialog 102. A field's label has the field's id + 5.
constexpr int ID_INSTALL = 1;         // Install / Reinstall (also each posted install step)
constexpr int ID_EXIT = 2;            // Exit / Stop / Open
constexpr int ID_GROUP_FIELD = 999;   // Start Menu group combo box
constexpr int ID_FOLDER_FIELD = 1000; // installation folder edit
constexpr int ID_GROUP_LABEL = 1004;
constexpr int ID_FOLDER_LABEL = 1005;
constexpr int ID_BROWSE = 1007;
constexpr int ID_RESET = 1008;
constexpr int ID_UNINSTALL = 1013;
constexpr int ID_STATUS = 1014;       // installation status line
constexpr int ID_PROGRAM_ICON = 1016;
constexpr int ID_OPTIONS_FRAME = 1019;
constexpr int ID_PROGRESS = 1020;     // owner-drawn progress bar
constexpr int ID_HINT = 1021;         // hint line and status texts
constexpr int ID_NOTICE = 1022;       // publisher's notice line
constexpr int ID_BANNER = 1023;       // owner-drawn banner (the same id in the agreement dialog)
constexpr int ID_ADMIN = 1027;        // relaunch with administrator rights (hidden)
constexpr int ID_OPTIONS = 1032;      // shows or hides the options panel
constexpr int MAIN_DIALOG_TEMPLATE = 102;

// Timers of the main dialog.
constexpr UINT_PTR HOVER_FRAME_TIMER = 3;  // hover frame, 400 or 4000 ms
constexpr UINT_PTR LINK_POLL_TIMER = 4;    // link to the helper, 4097 ms
constexpr UINT_PTR PRIOR_CHECK_TIMER = 6;  // prior-installation check, 2000 ms one shot
constexpr UINT PRIOR_CHECK_DELAY_MS = 2000;
constexpr UINT LINK_POLL_PERIOD_MS = 4097;
// Posted by the dialog to itself after painting: redraw the hover frame.
constexpr UINT WM_REDRAW_FRAME = WM_USER + 257;

// The dialog's window handle while it exists, else null; written by the main dialog
// (ui/main_dialog.cpp) as it initialises and as it ends.
extern HWND MainDialog;
