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
extern SharingRetryWaitFunction SharingRetryWait;

// CreateFileA with these arguments and the sharing-violation retry; the handle, or
// INVALID_HANDLE_VALUE.
HANDLE OpenWithRetry(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                     DWORD disposition, DWORD flags, HANDLE templateFile);
// Read access, shared for reading, existing file, sequential scan.
HANDLE OpenForReading(const char* path);
// Read and write access, no sharing, existing file (the files-in-use test).
HANDLE OpenExclusive(const char* path);
// Creates the file or empties an existing one; one attempt, no retry (a file that is
// not there is created with CREATE_NEW, an existing one emptied with CREATE_ALWAYS).
HANDLE CreateNewFile(const char* path);
// Deletes through delete-on-close: true when the open succeeded (the file goes when
// its last handle closes); false with the last error left for the caller.
bool DeleteWithRetry(const char* path);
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
