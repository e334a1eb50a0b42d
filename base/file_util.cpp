#include "base/file_util.h"

#include "base/change_count.h"
#include "base/text_util.h"

namespace {

// The retries' wait; SetSharingRetryWait is its one writer.
SharingRetryWaitFunction SharingRetryWait = Sleep;

}  // namespace

void SetSharingRetryWait(SharingRetryWaitFunction wait) { SharingRetryWait = wait != nullptr ? wait : Sleep; }

namespace {

// The handle functions of Windows Vista and later, looked up at run time in the kernel
// (as base/system_library's LookUpFunction does; that module builds on this one).
typedef BOOL(WINAPI* SetFileInformationByHandleFn)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
typedef DWORD(WINAPI* GetFinalPathNameByHandleWFn)(HANDLE, LPWSTR, DWORD, DWORD);

template <typename Function>
Function KernelFunction(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

SetFileInformationByHandleFn SetInformationByHandle() {
  return KernelFunction<SetFileInformationByHandleFn>("SetFileInformationByHandle");
}

GetFinalPathNameByHandleWFn FinalPathNameByHandle() {
  return KernelFunction<GetFinalPathNameByHandleWFn>("GetFinalPathNameByHandleW");
}

// UTF-16 units of a final path: the longest path and the "\\?\UNC\" prefix.
constexpr DWORD FINAL_PATH_UNITS = PATH_CAPACITY + 8;

bool IsReparseHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The final path of the handle (VOLUME_NAME_DOS) into path; its length in units, 0 when
// the platform cannot tell or it does not fit.
DWORD FinalPath(GetFinalPathNameByHandleWFn finalPath, HANDLE handle, WCHAR* path) {
  DWORD units = finalPath(handle, path, FINAL_PATH_UNITS, 0);
  if (units == 0 || units >= FINAL_PATH_UNITS) return 0;
  // A folder's final path may end with a backslash (a drive root): without it, so that
  // a name can follow.
  if (path[units - 1] == L'\\') path[--units] = 0;
  return units;
}

// The offset of path's final component (after its last backslash; 0 when it has none).
uint32_t FinalComponentOffset(const char* path) {
  uint16_t length = TextLength(path);
  uint32_t slash = FindLastChar(length, path, '\\');
  return slash < length ? slash + 1 : 0;
}

// The folder part of path (up to its last backslash; a drive root keeps it) into
// folder (PATH_CAPACITY bytes); false when path has no folder part.
bool FolderOfPath(const char* path, char* folder) {
  uint32_t name = FinalComponentOffset(path);
  if (name == 0) return false;
  uint32_t length = name - 1;
  if (length == 2 && path[1] == ':') length = 3;  // "C:\\"
  if (length == 0 || length >= PATH_CAPACITY) return false;
  CopyBytes(length, path, folder);
  folder[length] = 0;
  return true;
}

// Opens the object at path itself for reading its attributes (a folder too); the
// handle or INVALID_HANDLE_VALUE.
HANDLE OpenObjectItself(const char* path) {
  return CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The refusal of an object that is not the setup's own to act on.
void RefuseLink() { SetLastError(ERROR_CANT_ACCESS_FILE); }

}  // namespace

bool LinkFreeHandle(HANDLE handle, const char* path) {
  if (IsReparseHandle(handle)) return false;
  GetFinalPathNameByHandleWFn finalPath = FinalPathNameByHandle();
  if (finalPath == nullptr) return true;  // the attributes are all the platform tells
  // A folder named with its trailing backslash: the name is the part before it.
  char named[PATH_CAPACITY];
  uint16_t length = TextLength(path);
  if (length == 0 || length >= PATH_CAPACITY) return true;
  CopyBytes(uint32_t(length) + 1, path, named);
  if (FinalComponentOffset(named) == length) named[length - 1] = 0;
  path = named;
  char folder[PATH_CAPACITY];
  if (!FolderOfPath(path, folder)) return true;  // a relative name or a root: nothing to compare with
  HANDLE folderHandle = OpenObjectItself(folder);
  if (folderHandle == INVALID_HANDLE_VALUE) return true;
  WCHAR expected[FINAL_PATH_UNITS + PATH_CAPACITY];
  DWORD folderUnits = FinalPath(finalPath, folderHandle, expected);
  CloseHandle(folderHandle);
  if (folderUnits == 0) return true;
  expected[folderUnits] = L'\\';
  int nameUnits = MultiByteToWideChar(CP_ACP, 0, path + FinalComponentOffset(path), -1, expected + folderUnits + 1,
                                      int(PATH_CAPACITY));
  if (nameUnits <= 0) return true;
  WCHAR actual[FINAL_PATH_UNITS];
  DWORD actualUnits = FinalPath(finalPath, handle, actual);
  if (actualUnits == 0) return true;
  // Letter case aside, unit for unit (no linguistic comparison).
  DWORD expectedUnits = folderUnits + 1 + DWORD(nameUnits - 1);
  if (actualUnits != expectedUnits) return false;
  CharUpperBuffW(actual, actualUnits);
  CharUpperBuffW(expected, expectedUnits);
  return CompareBytes(actualUnits * sizeof(WCHAR), actual, expected) == 0;
}

bool NoLinkAtPath(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  HANDLE handle = OpenObjectItself(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool free = LinkFreeHandle(handle, path);
  CloseHandle(handle);
  return free;
}

bool NoLinkInLevels(const char* path, uint32_t from) {
  uint16_t length = TextLength(path);
  if (length >= PATH_CAPACITY) return false;
  char level[PATH_CAPACITY];
  CopyBytes(uint32_t(length) + 1, path, level);
  uint32_t pos = from;
  while (pos < length) {
    uint32_t at = pos + FindChar(length - pos, level + pos, '\\');
    if (at >= length) return NoLinkAtPath(level);  // the last level has no backslash after it
    level[at] = 0;
    bool free = NoLinkAtPath(level);
    level[at] = '\\';
    if (!free) return false;
    pos = at + 1;
  }
  return true;
}

HANDLE OpenWithRetry(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                     DWORD disposition, DWORD flags, HANDLE templateFile) {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 1;; ++attempt) {
    h = CreateFileA(path, access, share, security, disposition, flags, templateFile);
    if (h != INVALID_HANDLE_VALUE) break;
    // The last attempt is not followed by a wait, so 17 attempts make 16 waits of 200 ms.
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == SHARING_RETRY_ATTEMPTS) break;
    SharingRetryWait(SHARING_RETRY_DELAY_MS);
    // The wait may run other code that changes the last error, so the violation is put back.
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
  // A new file first: CREATE_NEW fails on any name that is taken, a link whose target
  // is gone included, so that nothing is created through a link. (Under Wine, emptying a
  // file just created also made the Linux file system write the whole file back when it
  // was closed: 50 ms and more for a file of 240 MB, while the dialog waits.)
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileA(path, access, share, nullptr, CREATE_NEW, flags, nullptr);
  if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  // The name is taken: the object is opened as it is, checked, and only then emptied,
  // all through the one handle.
  h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (!LinkFreeHandle(h, path)) {
    CloseHandle(h);
    RefuseLink();
    return INVALID_HANDLE_VALUE;
  }
  if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(h)) {
    DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool DeleteWithRetry(const char* path) {
  CountChange("delete", path);
  SetFileInformationByHandleFn setInformation = SetInformationByHandle();
  if (setInformation == nullptr) {
    // Without deletion by handle: delete-on-close of the object at the path itself.
    HANDLE h = OpenWithRetry(path, DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }
  // The object opened, checked and deleted through one handle. A link opened itself
  // goes as it is; a handle that reached another object (the link's target) deletes
  // nothing.
  HANDLE h = OpenWithRetry(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!IsReparseHandle(h) && !LinkFreeHandle(h, path)) {
    CloseHandle(h);
    RefuseLink();
    return false;
  }
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  bool deleted = setInformation(h, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!deleted) SetLastError(error);
  return deleted;
}

// The NT form of a full path, "\\??\\" before it ("\\??\\UNC\\" for a share), in UTF-16
// (CP_ACP) into name; its length in units, 0 when it does not fit or does not convert.
// Renaming by handle is given this form: some platforms take a name without it as
// relative to the current directory.
static int NtPathName(const char* path, WCHAR* name, int capacity) {
  bool share = path[0] == '\\' && path[1] == '\\';
  const WCHAR* prefix = share ? L"\\??\\UNC" : L"\\??\\";
  int used = 0;
  while (prefix[used] != 0) {
    name[used] = prefix[used];
    ++used;
  }
  const char* rest = share ? path + 1 : path;  // "\\server\\share" keeps one backslash
  int units = MultiByteToWideChar(CP_ACP, 0, rest, -1, name + used, capacity - used);
  return units <= 1 ? 0 : used + units - 1;
}

bool MoveFileWithRetry(const char* from, const char* to) {
  CountChange("move", from);
  SetFileInformationByHandleFn setInformation = SetInformationByHandle();
  for (int attempt = 1;; ++attempt) {
    HANDLE h = CreateFileA(from, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool moved = false;
    if (h != INVALID_HANDLE_VALUE) {
      if (!LinkFreeHandle(h, from)) {
        CloseHandle(h);
        RefuseLink();
        return false;
      }
      if (setInformation != nullptr) {
        struct {
          FILE_RENAME_INFO info;
          WCHAR room[PATH_CAPACITY + 8];
        } rename;
        FillBytes(sizeof rename, &rename, 0);
        int units = NtPathName(to, rename.info.FileName, int(PATH_CAPACITY + 8));
        if (units == 0) {
          CloseHandle(h);
          SetLastError(ERROR_INVALID_NAME);
          return false;
        }
        rename.info.ReplaceIfExists = FALSE;
        rename.info.RootDirectory = nullptr;
        rename.info.FileNameLength = DWORD(units) * sizeof(WCHAR);
        moved = setInformation(h, FileRenameInfo, &rename, sizeof rename) != FALSE;
        DWORD error = GetLastError();
        CloseHandle(h);
        SetLastError(error);
      } else {
        // Checked, then moved by its path.
        CloseHandle(h);
        moved = MoveFileA(from, to) != FALSE;
      }
    }
    if (moved) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == SHARING_RETRY_ATTEMPTS) return false;
    SharingRetryWait(SHARING_RETRY_DELAY_MS);
    SetLastError(ERROR_SHARING_VIOLATION);
  }
}

uint32_t ReadBytes(HANDLE file, void* buffer, uint32_t count) {
  DWORD got = 0;
  // End of file also gives 0, so the result alone does not tell it from a failure.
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
  // 60 of 100 bytes gives -40; 0 of 3,000,000,000 wraps to a positive number and becomes -1.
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
  // File indexes are unique only within a volume, so the serial number must match too.
  return a.volumeSerial == b.volumeSerial && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}
