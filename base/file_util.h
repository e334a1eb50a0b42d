// Thin wrappers of the platform's file functions. Opens and deletes retry only on
// ERROR_SHARING_VIOLATION: 17 attempts, 200 ms apart (a file that an indexer, a
// scanner or the closing publication holds gets about 3.2 s to become free); any
// other error ends the attempts at once and stays as the last error for the caller.
#pragma once
#include <windows.h>
#include <cstdint>

// Bytes of every path buffer: at most 259 characters and the terminator. An operation
// whose path would not fit fails without change.
constexpr unsigned PATH_CAPACITY = 260;

constexpr int SHARING_RETRY_ATTEMPTS = 17;
constexpr DWORD SHARING_RETRY_DELAY_MS = 200;

// How a retried open, move or delete waits between two attempts: called with
// SHARING_RETRY_DELAY_MS, it returns once that much wall time has passed. Sleep, until
// a window installs a wait that lets its messages through meanwhile (the main dialog
// does for as long as it exists, and puts Sleep back when it goes).
typedef void(WINAPI* SharingRetryWaitFunction)(DWORD milliseconds);
// Makes `wait` the retries' wait; null puts Sleep back.
void SetSharingRetryWait(SharingRetryWaitFunction wait);

// CreateFileA with these arguments and the sharing-violation retry; the handle, or
// INVALID_HANDLE_VALUE.
HANDLE OpenWithRetry(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
// Read access, shared for reading, existing file, sequential scan.
HANDLE OpenForReading(const char* path);
// Read and write access, no sharing, existing file (the files-in-use test).
HANDLE OpenExclusive(const char* path);
// Creates the file or empties an existing one; one attempt, no retry (a file that is not
// there is created with CREATE_NEW). An existing object is emptied only when it is a
// file at the path itself: a link there (a symbolic link, a junction, a mount point) is
// refused with ERROR_CANT_ACCESS_FILE and neither it nor what it points to changes.
HANDLE CreateNewFile(const char* path);
// Deletes the object at the path itself: a link there goes, never what it points to.
// True when it was deleted (or, where the platform deletes on close, when the open
// succeeded); false with the last error left for the caller, ERROR_CANT_ACCESS_FILE
// when the platform opened another object than the one at the path (LinkFreeHandle).
bool DeleteWithRetry(const char* path);
// Renames the object at `from` (a full path) to `to` (a full path on the same volume;
// an existing `to` is not replaced), with the sharing-violation retry; MoveFileA's
// result and last error. A link at `from` is refused with ERROR_CANT_ACCESS_FILE: the
// setup moves only objects of its own. Where the platform renames by handle the check and the rename are one
// open; elsewhere MoveFileA follows the check.
bool MoveFileWithRetry(const char* from, const char* to);

// Links. A handle opened with FILE_FLAG_OPEN_REPARSE_POINT is the link itself on
// Windows, and its attributes say so; a platform may still open the link's target
// instead (Wine does for a symbolic link of its host), and then the handle's final path
// is not the folder's final path followed by the name.
//
// True when the handle (opened from path) is the object at path itself and no link:
// not a reparse point and, where the platform tells a handle's final path
// (GetFinalPathNameByHandleW), its final path is that of path's folder followed by
// path's final component (letter case aside).
bool LinkFreeHandle(HANDLE handle, const char* path);
// True when nothing is at path (not found) or the object there is no link
// (LinkFreeHandle, and its attributes carry no FILE_ATTRIBUTE_REPARSE_POINT). False
// also when an object is there and cannot be opened to tell.
bool NoLinkAtPath(const char* path);
// True when no level of path from offset `from` on (each folder that ends at a
// backslash, then the whole path) is a link (NoLinkAtPath).
bool NoLinkInLevels(const char* path, uint32_t from);
// Bytes read, or 0 when the call fails.
uint32_t ReadBytes(HANDLE file, void* buffer, uint32_t count);
// Bytes written minus count: 0 when everything was written, negative otherwise.
int32_t WriteBytes(HANDLE file, const void* buffer, uint32_t count);
// SetFilePointer from the beginning; the new position.
uint32_t SeekTo(HANDLE file, uint32_t offset);
// SetFilePointer to the end; the file's size (low 32 bits).
uint32_t SeekToEnd(HANDLE file);
// CloseHandle: 0 when it succeeded, 1 when it failed.
int CloseFile(HANDLE file);

// What makes two files the same file: the three fields of BY_HANDLE_FILE_INFORMATION
// dwVolumeSerialNumber, nFileIndexHigh and nFileIndexLow. Nothing else takes part.
struct FileIdentity {
  uint32_t volumeSerial;
  uint32_t indexHigh;
  uint32_t indexLow;
};

// The identity of an open file; false (identity unchanged) when the system cannot tell.
bool ReadFileIdentity(HANDLE file, FileIdentity* identity);
// True when all three fields are equal.
bool SameFile(const FileIdentity& a, const FileIdentity& b);
