/*
 * Measures, copies, compares and searches texts and byte blocks with plain loops, using the
 * platform only to step over double-byte characters. BoundedLength supplies the lengths that
 * appending needs, and the search for a last character repeats the search for a first one. No
 * routine checks the room in a destination.
 */
#include "base/text_util.h"

#include <windows.h>

uint16_t BoundedLength(uint16_t limit, const char* data, char value) {
  uint16_t i = 0;
  while (i < limit && data[i] != value) ++i;
  return i;
}

uint16_t TextLength(const char* text) { return BoundedLength(65535, text, 0); }

void AppendText(char* destination, const char* source) {
  CopyBytes(uint32_t(TextLength(source)) + 1, source, destination + TextLength(destination));
}

void CopyBytes(uint32_t count, const void* source, void* destination) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) d[i] = s[i];
}

void FillBytes(uint32_t count, void* buffer, uint8_t value) {
  uint8_t* b = static_cast<uint8_t*>(buffer);
  while (count > 0) b[--count] = value;
}

int CompareBytes(uint32_t count, const void* a, const void* b) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (uint32_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : -1;
  }
  return 0;
}

uint32_t FindChar(uint32_t count, const char* text, char character) {
  const char* end = text + count;
  const char* p = text;
  while (p < end && *p != character) {
    // The second byte of a double-byte character can equal a backslash, so a plain byte scan could
    // report a false hit.
    const char* next = CharNextA(p);
    // CharNextA does not move at a terminator; FindChar counts bytes, not text.
    p = (next == p) ? p + 1 : next;
  }
  return uint32_t(p - text);
}

uint32_t FindLastChar(uint32_t count, const char* text, char character) {
  uint32_t last = count;
  uint32_t from = 0;
  while (from < count) {
    // Searching forwards keeps from on a character boundary: for the backslash in a\b\c the hits
    // are 1 and 3, then 5 ends the loop.
    uint32_t hit = from + FindChar(count - from, text + from, character);
    if (hit >= count) break;
    last = hit;
    from = hit + 1;
  }
  return last;
}
