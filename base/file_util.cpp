#include "base/file_util.h"

#include "base/change_count.h"

SharingRetryWaitFunction SharingRetryWait = Sleep;

HANDLE OpenWithRetry(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                     DWORD disposition, DWORD flags, HANDLE templateFile) {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 1;; ++attempt) {
    h = CreateFileA(path, access, share, security, disposition, flags, templateFile);
    if (h != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == SHARING_RETRY_ATTEMPTS) break;
    SharingRetryWait(SHARING_RETRY_DELAY_MS);
    SetLastError(ERROR_SHARING_VIOLATION);
  }
  return h;
}

HANDLE OpenForReading(const char* path) {
  return OpenWithRetry(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

HANDLE OpenExclusive(const char* path) {
  return OpenWithRetry(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

HANDLE CreateNewFile(const char* path) {
  CountChange("create", path);
  // A file that is not there is created as new; only an existing one is emptied. Under
  // Wine, CREATE_ALWAYS truncates even a file it has just created, and the Linux file
  // system then writes the whole file back when it is closed: closing a written file of
  // 240 MB took 50 ms and more, while the dialog waits. Both give the same file.
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
  HANDLE file = CreateFileA(path, access, sharing, nullptr, CREATE_NEW, flags, nullptr);
  if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  return CreateFileA(path, access, sharing, nullptr, CREATE_ALWAYS, flags, nullptr);
}

bool DeleteWithRetry(const char* path) {
  CountChange("delete", path);
  HANDLE h = OpenWithRetry(path, DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

uint32_t ReadBytes(HANDLE file, void* buffer, uint32_t count) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, count, &got, nullptr)) return 0;
  return got;
}

int32_t WriteBytes(HANDLE file, const void* buffer, uint32_t count) {
  CountChange("write", nullptr);
  DWORD written = 0;
  if (!WriteFile(file, buffer, count, &written, nullptr)) written = 0;
  if (written == count) return 0;
  // Never 0 for an incomplete write, even when count does not fit the sign.
  int32_t short_by = int32_t(int64_t(written) - int64_t(count));
  return short_by < 0 ? short_by : -1;
}

uint32_t SeekTo(HANDLE file, uint32_t offset) {
  return SetFilePointer(file, LONG(offset), nullptr, FILE_BEGIN);
}

uint32_t SeekToEnd(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_END); }

int CloseFile(HANDLE file) { return CloseHandle(file) ? 0 : 1; }

bool ReadFileIdentity(HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  identity->volumeSerial = information.dwVolumeSerialNumber;
  identity->indexHigh = information.nFileIndexHigh;
  identity->indexLow = information.nFileIndexLow;
  return true;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volumeSerial == b.volumeSerial && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}
