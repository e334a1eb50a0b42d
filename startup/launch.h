// Opening the publication for the user: through the shell, or, in an instance that
// runs elevated for another user, through the helper instance over the link.
#pragma once
#include <windows.h>

// Opens `file` through the shell ("open", SW_SHOWNORMAL) with `folder` as working folder
// and waits until the started program is ready for input, at most 60 s. False when the
// shell could not start it.
bool ShellOpen(HWND owner, const char* file, const char* folder);
// Opens `file` as the interactive user; non-zero on success. Without a helper this is
// ShellOpen; an instance that needs the helper and has no link gets 0.
DWORD LaunchPublication(HWND owner, const char* file, const char* folder);
