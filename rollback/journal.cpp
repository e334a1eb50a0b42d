#include "rollback/journal.h"

#include "install/file_util.h"
#include "install/text_util.h"

JournalPhase RollbackPhase = JournalPhase::None;
bool JournalPassRunning = false;

// ---------------------------------------------------------------------------------
// Marked names

bool MarkedFileNameInCodePage(UINT codePage, const char* path, char mark, char* marked) {
  marked[0] = 0;
  uint16_t length = TextLength(path);
  if (length >= MAX_PATH) return false;
  // One walk over the path: the last full stop and the last space seen since the
  // last backslash belong to the final component.
  const char* lastDot = nullptr;
  const char* lastSpace = nullptr;
  for (const char* p = path; *p != 0; p = CharNextExA(codePage, p, 0)) {
    if (*p == '\\') {
      lastDot = nullptr;
      lastSpace = nullptr;
    } else if (*p == '.') {
      lastDot = p;
    } else if (*p == ' ') {
      lastSpace = p;
    }
  }
  const char* replaced = lastDot ? lastDot : lastSpace;
  if (replaced == nullptr && length > MAX_PATH - 2) return false;
  CopyBytes(uint32_t(length) + 1, path, marked);
  if (replaced != nullptr) {
    marked[replaced - path] = mark;
  } else {
    marked[length] = mark;
    marked[length + 1] = 0;
  }
  return true;
}

bool MarkedFileName(const char* path, char mark, char* marked) {
  return MarkedFileNameInCodePage(CP_ACP, path, mark, marked);
}

bool MarkedValueName(const char* name, char mark, char* marked) {
  marked[0] = 0;
  uint16_t length = BoundedLength(MARKED_VALUE_NAME_LIMIT + 1, name, 0);
  if (length > MARKED_VALUE_NAME_LIMIT) return false;
  CopyBytes(length, name, marked);
  marked[length] = mark;
  marked[length + 1] = 0;
  return true;
}

// ---------------------------------------------------------------------------------
// Files

bool MoveFileWithRetry(const char* from, const char* to) {
  for (int attempt = 1;; ++attempt) {
    if (MoveFileA(from, to)) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == SHARING_RETRY_ATTEMPTS) return false;
    Sleep(SHARING_RETRY_DELAY_MS);
    SetLastError(ERROR_SHARING_VIOLATION);
  }
}

// True when a search for the exact name finds it.
static bool ObjectExists(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// True when the file was deleted or was not there to delete.
static bool DeletedOrAbsent(const char* path) {
  if (DeleteWithRetry(path)) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

static bool CreateAbsenceMarker(const char* marker) {
  HANDLE file = CreateNewFile(marker);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseFile(file);
  return true;
}

static bool PreserveFile(const char* path, const char* backup, const char* marker) {
  // The oldest prior state wins: an object recorded once stays as recorded.
  if (ObjectExists(backup) || ObjectExists(marker)) return true;
  if (ObjectExists(path)) return MoveFileWithRetry(path, backup);
  return CreateAbsenceMarker(marker);
}

static bool RestoreFile(const char* path, const char* backup, const char* marker) {
  bool ok = true;
  if (ObjectExists(marker)) {
    // The file did not exist before: remove what the installation made. The marker
    // goes only once the file is gone, so that a restore that could not delete the
    // file (held open) can still be completed by a later one.
    if (!DeletedOrAbsent(path)) {
      ok = false;
    } else if (!DeleteWithRetry(marker)) {
      ok = false;
    }
  }
  if (ObjectExists(backup)) {
    DeleteWithRetry(path);
    return MoveFileWithRetry(backup, path);
  }
  return ok;
}

static bool DiscardFile(const char* backup, const char* marker) {
  bool markerGone = DeletedOrAbsent(marker);
  bool backupGone = DeletedOrAbsent(backup);
  return markerGone && backupGone;
}

bool JournalFile(JournalPhase phase, const char* path) {
  if (phase == JournalPhase::None) return DeletedOrAbsent(path);
  char backup[MAX_PATH];
  char marker[MAX_PATH];
  if (!MarkedFileName(path, BACKUP_MARK, backup) || !MarkedFileName(path, ABSENCE_MARK, marker)) {
    return false;
  }
  switch (phase) {
    case JournalPhase::Preserve:
      return PreserveFile(path, backup, marker);
    case JournalPhase::Restore:
      return RestoreFile(path, backup, marker);
    default:
      return DiscardFile(backup, marker);
  }
}

// ---------------------------------------------------------------------------------
// Registry values

// Values up to this size are copied without a heap block.
constexpr DWORD VALUE_BUFFER_SIZE = 260;
// A value that keeps growing between the size query and the read is given up after
// this many reads.
constexpr int VALUE_READ_ATTEMPTS = 4;

// One value's type and whole data. data points at inlineData or at a heap block
// owned by the copy (FreeValueCopy).
struct ValueCopy {
  DWORD type;
  DWORD size;
  BYTE* data;
  BYTE inlineData[VALUE_BUFFER_SIZE];
};

static void FreeValueCopy(ValueCopy* copy) {
  if (copy->data != copy->inlineData) HeapFree(GetProcessHeap(), 0, copy->data);
  copy->data = copy->inlineData;
}

// Reads the whole value, growing the buffer to the size the registry reports.
// ERROR_SUCCESS with the copy filled, ERROR_FILE_NOT_FOUND when the value does not
// exist, another error when it exists but could not be read.
static LONG ReadValueCopy(HKEY key, const char* name, ValueCopy* copy) {
  copy->type = REG_NONE;
  copy->size = 0;
  copy->data = copy->inlineData;
  DWORD capacity = VALUE_BUFFER_SIZE;
  for (int attempt = 0; attempt < VALUE_READ_ATTEMPTS; ++attempt) {
    DWORD size = capacity;
    LONG status = RegQueryValueExA(key, name, nullptr, &copy->type, copy->data, &size);
    if (status == ERROR_SUCCESS) {
      copy->size = size;
      return status;
    }
    if (status != ERROR_MORE_DATA || size <= capacity) return status;
    FreeValueCopy(copy);
    BYTE* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    copy->data = block;
    capacity = size;
  }
  return ERROR_MORE_DATA;
}

static bool ValueExists(HKEY key, const char* name) {
  return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

static void PreserveValue(HKEY key, const char* name, const char* backup, const char* marker) {
  if (ValueExists(key, backup) || ValueExists(key, marker)) return;
  ValueCopy prior;
  LONG status = ReadValueCopy(key, name, &prior);
  if (status == ERROR_FILE_NOT_FOUND) {
    static const BYTE EMPTY_TEXT[1] = {0};
    RegSetValueExA(key, marker, 0, REG_SZ, EMPTY_TEXT, sizeof EMPTY_TEXT);
  } else if (status == ERROR_SUCCESS) {
    if (RegSetValueExA(key, backup, 0, prior.type, prior.data, prior.size) == ERROR_SUCCESS) {
      RegDeleteValueA(key, name);
    }
  }
  // Any other failure: the value exists but could not be copied; recording it as
  // absent would make the restore delete it, so nothing is recorded.
  FreeValueCopy(&prior);
}

static void RestoreValue(HKEY key, const char* name, const char* backup, const char* marker) {
  if (ValueExists(key, marker)) {
    // As for files: the marker goes only once the installed value is gone.
    LONG status = RegDeleteValueA(key, name);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) RegDeleteValueA(key, marker);
  }
  ValueCopy prior;
  if (ReadValueCopy(key, backup, &prior) == ERROR_SUCCESS) {
    if (RegSetValueExA(key, name, 0, prior.type, prior.data, prior.size) == ERROR_SUCCESS) {
      RegDeleteValueA(key, backup);
    }
  }
  FreeValueCopy(&prior);
}

void JournalValue(HKEY key, const char* name) {
  if (RollbackPhase == JournalPhase::None) return;
  char backup[MARKED_VALUE_NAME_SIZE];
  char marker[MARKED_VALUE_NAME_SIZE];
  if (!MarkedValueName(name, BACKUP_MARK, backup) || !MarkedValueName(name, ABSENCE_MARK, marker)) {
    return;
  }
  switch (RollbackPhase) {
    case JournalPhase::Preserve:
      PreserveValue(key, name, backup, marker);
      break;
    case JournalPhase::Restore:
      RestoreValue(key, name, backup, marker);
      break;
    default:
      RegDeleteValueA(key, marker);
      RegDeleteValueA(key, backup);
      break;
  }
}
