// Text and memory routines of the engine: 8-bit, zero-terminated texts in the ANSI
// code page with 16-bit lengths; character scanning steps with CharNextA so that a
// double-byte character is never split.
#pragma once
#include <cstdint>

// Index of the first `value` byte in data, or limit when it does not occur before;
// 0 without reading when limit is 0.
uint16_t BoundedLength(uint16_t limit, const char* data, char value);
// Length of a zero-terminated text, at most 65535.
uint16_t TextLength(const char* text);
// Appends source with its terminator at the end of destination; the caller
// guarantees the room.
void AppendText(char* destination, const char* source);
// Copies count bytes forwards (first to last).
void CopyBytes(uint32_t count, const void* source, void* destination);
// Sets count bytes to value, from the last to the first.
void FillBytes(uint32_t count, void* buffer, uint8_t value);
// Compares exactly count bytes as unsigned: -1, 0 or +1.
int CompareBytes(uint32_t count, const void* a, const void* b);
// Offset of the first `character` in text, stepping with CharNextA; count (or
// count + 1 when a double-byte character straddles the end) when it is absent.
uint32_t FindChar(uint32_t count, const char* text, char character);
// Offset of the last `character` within the first count bytes; count when absent.
uint32_t FindLastChar(uint32_t count, const char* text, char character);
