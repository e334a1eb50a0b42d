// The test variant's change counter (base/change_count.h): ends the process just
// before a chosen change, the way a power failure or a TerminateProcess from outside
// would end it at that moment, and can log every change it counts. Linked only into
// the test variant of the setup (tests/seam/QuillmarkAtlasSetupChanges.exe); the
// shipped setup's counter does nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/change_count.h"
#include "tests/seam/change_stop.h"

namespace {

struct OriginName {
  ChangeOrigin origin;
  const char* name;
};
const OriginName ORIGIN_NAMES[] = {
    {CHANGES_ACCEPT, "accept"},
    {CHANGES_UNINSTALL, "uninstall"},
    {CHANGES_RESTORE, "restore"},
};

bool SettingsRead = false;
ChangeOrigin StopOrigin = CHANGES_NONE;  // from SETUP_CHANGE_STOP
unsigned long StopAt = 0;                // 0: never
HANDLE Log = INVALID_HANDLE_VALUE;       // SETUP_CHANGE_LOG, opened for appending

ChangeOrigin CurrentOrigin = CHANGES_NONE;
unsigned long Counted = 0;

const char* OriginText(ChangeOrigin origin) {
  for (const OriginName& row : ORIGIN_NAMES) {
    if (row.origin == origin) return row.name;
  }
  return "none";
}

// "ORIGIN:N" into StopOrigin and StopAt; anything else leaves them unset.
void ParseStop(const char* text) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return;
  for (const OriginName& row : ORIGIN_NAMES) {
    if (std::strlen(row.name) == size_t(colon - text) && std::strncmp(text, row.name, colon - text) == 0) {
      char* end = nullptr;
      unsigned long n = std::strtoul(colon + 1, &end, 10);
      if (end != colon + 1 && *end == 0 && n > 0) {
        StopOrigin = row.origin;
        StopAt = n;
      }
    }
  }
}

void ReadSettings() {
  if (SettingsRead) return;
  SettingsRead = true;
  const char* stop = std::getenv(CHANGE_STOP_VARIABLE);
  if (stop != nullptr) ParseStop(stop);
  const char* log = std::getenv(CHANGE_LOG_VARIABLE);
  if (log != nullptr && log[0] != 0) {
    Log = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  }
}

// One line of the log; written straight through to the file, so that it is there when
// the process is ended a moment later.
void LogChange(const char* stop, const char* what, const char* object) {
  if (Log == INVALID_HANDLE_VALUE) return;
  char line[700];
  int length = std::snprintf(line, sizeof line, "%s %lu %s%s %s\r\n", OriginText(CurrentOrigin), Counted, stop, what,
                             object != nullptr ? object : "-");
  if (length <= 0) return;
  if (length >= int(sizeof line)) length = int(sizeof line) - 1;
  DWORD written = 0;
  WriteFile(Log, line, DWORD(length), &written, nullptr);
}

}  // namespace

void BeginCountingChanges(ChangeOrigin origin) {
  ReadSettings();
  CurrentOrigin = origin;
  Counted = 0;
}

void CountChange(const char* what, const char* object) {
  if (CurrentOrigin == CHANGES_NONE) return;
  ++Counted;
  if (CurrentOrigin == StopOrigin && Counted == StopAt) {
    LogChange("stop ", what, object);
    TerminateProcess(GetCurrentProcess(), CHANGE_STOP_EXIT_CODE);
  }
  LogChange("", what, object);
}
