// The payload stream's file access in the setup: one positioned read per refill.
#include <windows.h>

#include "install/payload_stream.h"

static_assert(sizeof(StreamHandle) == sizeof(HANDLE), "a stream handle is a file handle");

uint32_t StreamReadAt(StreamHandle file, uint32_t offset, uint8_t* buffer, uint32_t count) {
  HANDLE handle = static_cast<HANDLE>(file);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return 0;
  // Offsets of the own file fit in 32 bits; the high part is passed as 0 so that
  // offsets of 2 GB and more are not taken as negative distances.
  LONG high = 0;
  DWORD position = SetFilePointer(handle, static_cast<LONG>(offset), &high, FILE_BEGIN);
  if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
  DWORD obtained = 0;
  if (!ReadFile(handle, buffer, count, &obtained, nullptr)) return 0;
  return obtained;
}
