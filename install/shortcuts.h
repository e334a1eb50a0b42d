// The three shortcut operations of the installation and the uninstall: create, resolve
// and delete a shortcut of a given name in a given folder (without a trailing
// backslash; the callers' folders come from rollback/group.h). Creating
// and reading go through the shell's link object; each of them initialises COM for
// the thread and uninitialises it again, so no COM state outlives a call. Deleting is
// a plain file delete. A path fits when the folder, a backslash, the name and the
// suffix are at most 259 characters; an operation whose path would not fit fails
// without touching the disk and without initialising COM.
#pragma once
#include <windows.h>

#include "base/file_util.h"

constexpr unsigned SHORTCUT_PATH_UNITS = PATH_CAPACITY;  // UTF-16 code units of the wide path
constexpr char SHORTCUT_SUFFIX_LNK[] = ".lnk";

// Converts folder, a backslash, name and suffix to UTF-16 (CP_ACP) into widePath
// (SHORTCUT_PATH_UNITS units), the path the link object is given. False, nothing
// changed, when the path would be 260 characters or more; false also when the
// conversion produced nothing.
bool BuildShortcutPath(const char* folder, const char* name, const char* suffix, WCHAR* widePath);

// Saves folder\name.lnk pointing at target, with no arguments, working folder,
// description or hot key; the "run in separate memory space" flag is added where the
// link object supports it. iconIndex non-zero stores that icon of the target; 0 stores
// no icon location (the shell shows the target's first icon). An existing file of that
// name is overwritten. True when the save succeeded.
bool CreateShortcut(const char* folder, const char* name, const char* target, int iconIndex);

// Reads folder\linkFileName (the name includes its ".lnk") and writes the target
// path stored in it into target (260 bytes) and the target's data stored in it into
// record. The link is not resolved, so a target that moved or is gone is returned as
// stored. linkFileName may point into record (it is read before record is written).
// True when the link was loaded and gave a path.
bool ResolveShortcut(const char* folder, const char* linkFileName, char* target, WIN32_FIND_DATAA* record);

// Deletes folder\name.lnk with the sharing-violation retry; false when the path
// would not fit, the file is missing or cannot be deleted.
bool DeleteShortcut(const char* folder, const char* name);
