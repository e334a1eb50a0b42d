// Reading a text value of the registry; see base/registry_text.h.
#include "base/registry_text.h"

bool QueryRegistryText(HKEY key, const char* name, char* buffer, unsigned size) {
  if (size == 0) return false;
  DWORD type = 0;
  DWORD got = size;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (got == 0 || type != REG_SZ || got > size) return false;
  // got includes a stored terminator: "abc" gives 4 with it and 3 without, and then buffer[3] must
  // still lie inside the buffer.
  if (buffer[got - 1] == 0) return true;
  if (got == size) return false;
  buffer[got] = 0;
  return true;
}
