// The self-deleting clean-up script; see rollback/cleanup_script.h.
#include "rollback/cleanup_script.h"

#include "base/change_count.h"
#include "base/file_util.h"
#include "install/folder_path.h"
#include "install/item_table.h"
#include "base/text_util.h"

bool UninstallerLeftBehind = false;

const char FILE_NOT_DELETED_MESSAGE[] = "File not deleted";

void MarkUninstallerLeftBehind() { UninstallerLeftBehind = true; }

// The attempts: the inner counter i grows a letter per failed attempt and ends its
// cycle at 11 letters (10 attempts); the outer counter i2 grows a letter per cycle, and
// the tenth cycle ends the loop: at most 100 attempts.
const char CLEANUP_SCRIPT_ATTEMPTS[] =
    "set i=z\r\n"
    "set i2=z\r\n"
    ":A\r\n"
    "del \"%s\"\r\n"
    "if not exist \"%s\" goto R\r\n"
    "set i=%%i%%z\r\n"
    "if not %%i%%==zzzzzzzzzzz goto A\r\n"
    "set i=z\r\n"
    "set i2=%%i2%%z\r\n"
    "if not %%i2%%==zzzzzzzzzzz goto A\r\n"
    ":R\r\n";
const char CLEANUP_SCRIPT_RMDIR[] = "rmdir \"%s\"\r\n";
// "%~f0" is the script's own full path without quotation marks (from Windows 2000 on);
// "%0" would already carry them, and quoted again a path with a space would split.
const char CLEANUP_SCRIPT_SELF_DELETE[] = "del \"%~f0\"\r\n";

namespace {

constexpr char SCRIPT_NAME_FORMAT[] = "qrl%03u%c.bat";
constexpr unsigned SCRIPT_NAME_LENGTH = 11;  // qrl, three digits, a letter, ".bat"
constexpr int SCRIPT_NAME_LETTERS = 26;
constexpr DWORD STARTUPINFO_SIZE = 68;
static_assert(sizeof(STARTUPINFOA) == STARTUPINFO_SIZE, "STARTUPINFOA layout");

DWORD SystemTempPath(DWORD size, char* buffer) { return GetTempPathA(size, buffer); }

unsigned LocalMilliseconds() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now.wMilliseconds;
}

bool StartHiddenBelowNormal(const char* scriptPath, const char* folder) {
  char interpreter[PATH_CAPACITY];
  char commandLine[CLEANUP_COMMAND_LINE_CAPACITY];
  if (!CleanupScriptInterpreter(interpreter) || !CleanupScriptCommandLine(interpreter, scriptPath, commandLine)) {
    return false;
  }
  STARTUPINFOA startup;
  FillBytes(sizeof startup, &startup, 0);
  startup.cb = STARTUPINFO_SIZE;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process;
  FillBytes(sizeof process, &process, 0);
  if (!CreateProcessA(interpreter, commandLine, nullptr, nullptr, FALSE, BELOW_NORMAL_PRIORITY_CLASS, nullptr,
                      folder, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

// The ANSI text of length bytes in the OEM code page, its percent signs doubled, into
// out (capacity bytes). False when it has no exact OEM form or does not fit. Percent is
// 0x25 in every OEM code page and never the trail byte of a double-byte character
// (those begin at 0x40).
bool OemScriptArgument(const char* text, uint32_t length, char* out, uint32_t capacity) {
  char oem[PATH_CAPACITY];
  if (!ExactOemText(CP_ACP, CP_OEMCP, text, length, oem, sizeof oem)) return false;
  return DoublePercentSigns(oem, out, capacity) >= 0;
}

// Appends the expansion of format with argument at text + *used (capacity bytes in all).
bool AppendExpanded(char* text, uint32_t capacity, uint32_t* used, const char* format, const char* argument) {
  int32_t n = ExpandScriptFormat(format, argument, text + *used, capacity - *used);
  if (n < 0) return false;
  *used += uint32_t(n);
  return true;
}

}  // namespace

bool ExactOemText(UINT ansiCodePage, UINT oemCodePage, const char* text, uint32_t length, char* out,
                  uint32_t capacity) {
  if (capacity > 0) out[0] = 0;
  if (length == 0 || capacity == 0) return length == 0 && capacity > 0;
  if (length >= PATH_CAPACITY) return false;
  WCHAR wide[PATH_CAPACITY];
  int units = MultiByteToWideChar(ansiCodePage, MB_ERR_INVALID_CHARS, text, int(length), wide, int(PATH_CAPACITY));
  if (units <= 0) return false;
  BOOL usedDefault = FALSE;
  int bytes = WideCharToMultiByte(oemCodePage, WC_NO_BEST_FIT_CHARS, wide, units, out, int(capacity - 1), nullptr,
                                  &usedDefault);
  if (bytes <= 0 || usedDefault) {
    out[0] = 0;
    return false;
  }
  out[bytes] = 0;
  // The OEM text read back must be the path itself, character for character.
  WCHAR back[PATH_CAPACITY];
  int backUnits = MultiByteToWideChar(oemCodePage, MB_ERR_INVALID_CHARS, out, bytes, back, int(PATH_CAPACITY));
  if (backUnits != units || CompareBytes(uint32_t(units) * sizeof(WCHAR), wide, back) != 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool CleanupScriptInterpreter(char* path) {
  UINT length = GetSystemDirectoryA(path, PATH_CAPACITY);
  if (length == 0 || length + TextLength(CLEANUP_INTERPRETER_NAME) + 1 >= PATH_CAPACITY) {
    path[0] = 0;
    return false;
  }
  if (path[length - 1] != '\\') AppendText(path, "\\");
  AppendText(path, CLEANUP_INTERPRETER_NAME);
  return true;
}

bool CleanupScriptCommandLine(const char* interpreter, const char* scriptPath, char* commandLine) {
  commandLine[0] = 0;
  uint32_t length = 1 + TextLength(interpreter) + 1 + TextLength(CLEANUP_INTERPRETER_SWITCHES) + 2 +
                    TextLength(scriptPath) + 2;
  if (length >= CLEANUP_COMMAND_LINE_CAPACITY) return false;
  AppendText(commandLine, "\"");
  AppendText(commandLine, interpreter);
  AppendText(commandLine, "\"");
  AppendText(commandLine, CLEANUP_INTERPRETER_SWITCHES);
  AppendText(commandLine, "\"\"");
  AppendText(commandLine, scriptPath);
  AppendText(commandLine, "\"\"");
  return true;
}

bool TempPathUsableForScript(const char* tempPath) {
  uint16_t length = TextLength(tempPath);
  return FindChar(length, tempPath, '%') >= length && FindChar(length, tempPath, '"') >= length;
}

int32_t ExpandScriptFormat(const char* format, const char* argument, char* out, uint32_t capacity) {
  uint32_t used = 0;
  uint16_t argumentLength = TextLength(argument);
  for (const char* p = format; *p != 0; ++p) {
    const char* piece = p;
    uint32_t pieceLength = 1;
    if (p[0] == '%' && p[1] == '%') {
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      piece = argument;
      pieceLength = argumentLength;
      ++p;
    }
    if (used + pieceLength >= capacity) {
      if (capacity > 0) out[0] = 0;
      return -1;
    }
    CopyBytes(pieceLength, piece, out + used);
    used += pieceLength;
  }
  out[used] = 0;
  return int32_t(used);
}

int32_t DoublePercentSigns(const char* text, char* out, uint32_t capacity) {
  uint32_t used = 0;
  for (const char* p = text; *p != 0; ++p) {
    uint32_t n = *p == '%' ? 2 : 1;
    if (used + n >= capacity) {
      if (capacity > 0) out[0] = 0;
      return -1;
    }
    out[used++] = *p;
    if (n == 2) out[used++] = '%';
  }
  out[used] = 0;
  return int32_t(used);
}

char* BuildCleanupScript(const char* folderPath, uint32_t folderLength, uint32_t rootLength,
                         const char* uninstallerName, uint32_t* length) {
  *length = 0;
  if (folderLength == 0 || folderLength >= PATH_CAPACITY) return nullptr;
  uint32_t nameLength = TextLength(uninstallerName);
  if (folderLength + nameLength >= PATH_CAPACITY) return nullptr;
  char uninstaller[PATH_CAPACITY];
  CopyBytes(folderLength, folderPath, uninstaller);
  CopyBytes(nameLength + 1, uninstallerName, uninstaller + folderLength);
  char argument[2 * PATH_CAPACITY];
  if (!OemScriptArgument(uninstaller, folderLength + nameLength, argument, sizeof argument)) return nullptr;

  // Room for part 1 with two doubled paths, one rmdir line per level (at most one per
  // backslash) and the last line.
  uint32_t levels = 0;
  for (uint32_t i = 0; i < folderLength; ++i) levels += folderPath[i] == '\\';
  uint32_t capacity = TextLength(CLEANUP_SCRIPT_ATTEMPTS) + 2 * sizeof argument +
                      levels * (TextLength(CLEANUP_SCRIPT_RMDIR) + sizeof argument) +
                      TextLength(CLEANUP_SCRIPT_SELF_DELETE) + 1;
  char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, capacity));
  if (text == nullptr) return nullptr;
  uint32_t used = 0;
  bool ok = AppendExpanded(text, capacity, &used, CLEANUP_SCRIPT_ATTEMPTS, argument);

  // The levels as RemoveFolderChain walks them: the folder itself, then each parent
  // cut at the last backslash after the root prefix. Cut positions are found in the
  // ANSI path, where the characters are stepped; the OEM text has the same bytes per
  // character.
  if (ok && folderLength > rootLength) {
    uint32_t cut = folderLength - 1;
    for (;;) {
      ok = OemScriptArgument(folderPath, cut, argument, sizeof argument) &&
           AppendExpanded(text, capacity, &used, CLEANUP_SCRIPT_RMDIR, argument);
      if (!ok) break;
      uint32_t parent = FindLastChar(cut - rootLength, folderPath + rootLength, '\\');
      if (parent >= cut - rootLength) break;
      cut = rootLength + parent;
    }
  }
  // The last line is appended as it stands: "%~f0" is the script's own full path.
  uint16_t last = TextLength(CLEANUP_SCRIPT_SELF_DELETE);
  if (ok && used + last < capacity) {
    CopyBytes(uint32_t(last) + 1, CLEANUP_SCRIPT_SELF_DELETE, text + used);
    used += last;
  } else {
    ok = false;
  }
  if (!ok) {
    HeapFree(GetProcessHeap(), 0, text);
    return nullptr;
  }
  *length = used;
  return text;
}

CleanupScriptFacts ProductCleanupScriptFacts() {
  CleanupScriptFacts facts;
  facts.tempPath = SystemTempPath;
  facts.milliseconds = LocalMilliseconds;
  facts.startScript = StartHiddenBelowNormal;
  return facts;
}

bool StartCleanupScriptWith(const CleanupScriptFacts& facts, char* scriptPath) {
  if (scriptPath != nullptr) scriptPath[0] = 0;
  char path[PATH_CAPACITY];
  DWORD tempLength = facts.tempPath(PATH_CAPACITY, path);
  if (tempLength == 0 || tempLength + SCRIPT_NAME_LENGTH + 1 >= PATH_CAPACITY) return false;
  if (!TempPathUsableForScript(path)) return false;
  uint32_t scriptLength = 0;
  char* script = BuildCleanupScript(InstallFolder.FolderPath, InstallFolder.FolderPathLength, InstallFolder.RootLength, FirstFileItem()->name, &scriptLength);
  if (script == nullptr) return false;  // a path without an exact OEM form: no script
  // The interpreter's del takes a link's target on some platforms: a link at the
  // uninstaller's path, or in the folder, is no file of the installation's.
  char uninstaller[PATH_CAPACITY];
  if (!ItemPath(FirstFileItem()->name, uninstaller) || !NoLinkInLevels(uninstaller, InstallFolder.RootLength)) {
    HeapFree(GetProcessHeap(), 0, script);
    return false;
  }

  unsigned milliseconds = facts.milliseconds() % 1000;  // read once; only the letter changes
  bool started = false;
  for (int letter = 0; letter < SCRIPT_NAME_LETTERS; ++letter) {
    wsprintfA(path + tempLength, SCRIPT_NAME_FORMAT, milliseconds, 'a' + letter);
    CountChange("create", path);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;  // taken, or not creatable: the next letter
    bool written = WriteBytes(file, script, scriptLength) == 0;
    CloseFile(file);
    if (!written) continue;  // the incomplete file stays
    // The script runs in the temporary folder: a folder that is a process's current
    // directory cannot be removed, and the uninstaller's may be the installation folder.
    char folder[PATH_CAPACITY];
    CopyBytes(tempLength, path, folder);
    folder[tempLength] = 0;
    started = facts.startScript(path, folder);
    if (started) {
      UninstallerLeftBehind = false;
      if (scriptPath != nullptr) CopyBytes(uint32_t(TextLength(path)) + 1, path, scriptPath);
    } else {
      DeleteWithRetry(path);
    }
    break;
  }
  HeapFree(GetProcessHeap(), 0, script);
  return started;
}

void RunCleanupScript() {
  StartCleanupScriptWith(ProductCleanupScriptFacts(), nullptr);
  if (!UninstallerLeftBehind) return;
  char uninstaller[PATH_CAPACITY];
  if (!ItemPath(FirstFileItem()->name, uninstaller)) return;
  MessageBoxA(nullptr, FILE_NOT_DELETED_MESSAGE, uninstaller, MB_OK);
}
