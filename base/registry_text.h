// Reading a text value of the registry: the one form every REG_SZ read of the program
// takes.
#pragma once
#include <windows.h>

// Queries the REG_SZ value `name` of the open key into buffer (size bytes) and makes
// sure it is terminated: a value stored without its terminator is terminated when there
// is room, and refused when there is not. True when buffer now holds the value's
// terminated text; false for a missing value, another type, no data at all, or a value
// that does not fit (the buffer's content is then undefined).
bool QueryRegistryText(HKEY key, const char* name, char* buffer, unsigned size);
