// A stand-in for WNetGetUniversalNameA (ShellCalls::getUniversalName) for the tests of
// the launch and relaunch paths: one drive letter is a redirected drive of a share,
// every other path is local.
#pragma once
#include <windows.h>
#include <winnetwk.h>

#include <cstring>

#include "startup/shell_open.h"

// The universal name of `path` when it lies on `drive` ("N:\"): `share` (with its
// trailing backslash) followed by the rest of the path, as the network provider
// answers; ERROR_NOT_CONNECTED for any other path, and ERROR_MORE_DATA when the call
// asks for another level or gives less than UNIVERSAL_NAME_BYTES.
inline DWORD RedirectedDriveName(const char* drive, const char* share, LPCSTR path, DWORD level, LPVOID buffer,
                                 LPDWORD size) {
  if (level != UNIVERSAL_NAME_INFO_LEVEL || *size < UNIVERSAL_NAME_BYTES) return ERROR_MORE_DATA;
  if (std::strncmp(path, drive, 3) != 0) return ERROR_NOT_CONNECTED;
  auto* info = static_cast<UNIVERSAL_NAME_INFOA*>(buffer);
  char* text = static_cast<char*>(buffer) + sizeof(UNIVERSAL_NAME_INFOA);
  std::strcpy(text, share);
  std::strcat(text, path + 3);
  info->lpUniversalName = text;
  return NO_ERROR;
}
