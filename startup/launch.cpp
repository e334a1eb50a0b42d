#include "startup/launch.h"

#include "base/process_values.h"
#include "startup/link.h"

DWORD LaunchPublication(HWND owner, const char* file, const char* folder, const ShellCalls& calls) {
  if (!Process.Identity.LaunchViaHelper) return ShellOpen(owner, file, folder, calls) ? 1 : 0;
  if (LinkHandle == INVALID_HANDLE_VALUE) return 0;
  char text[PATH_CAPACITY];
  uint32_t reply = 0;
  UniversalForm(folder, text, calls);
  if (!SendLinkRequest(LINK_SET_FOLDER, text, &reply)) return 0;
  UniversalForm(file, text, calls);
  if (!SendLinkRequest(LINK_OPEN, text, &reply)) return 0;
  return reply;
}
