// Opening the publication for the user: through the shell (startup/shell_open.h), or,
// in an instance that runs elevated for another user, through the helper instance over
// the link.
#pragma once
#include <windows.h>

#include "startup/shell_open.h"

// Opens `file` as the interactive user; non-zero on success. Without a helper this is
// ShellOpen; otherwise the helper opens it, with `folder` (null: none) and the file sent
// in their universal forms. 0 when there is no link or a request or reply fails.
DWORD LaunchPublication(HWND owner, const char* file, const char* folder, const ShellCalls& calls = SystemShell);
