// The self-deleting clean-up script. An uninstall run from the uninstaller copy in the
// installation folder cannot delete that copy, which is the running program; just
// before the program ends, the script takes the deletion over. It is written into the
// user's temporary folder under a new name and started hidden at below-normal priority,
// with that folder as its current directory; the program does not wait for it.
//
//   <temp>\qrl<ms:3 digits><letter a..z>.bat    (CREATE_NEW: the first free letter)
//
//   set i=z / set i2=z / :A                    two counters of letters "z"
//   del "<uninstaller>"                        one attempt
//   if not exist "<uninstaller>" goto R        gone: on to the folders
//   ... i grows a letter per attempt, i2 per ten; 100 attempts in all, no pause
//   :R
//   rmdir "<installation folder>"              one line per level, the deepest first,
//   rmdir "<parent>" ...                       down to the first level below the root
//   del "%~f0"                                 the script itself, by its full path
//
// The text is in the OEM code page, every line ended by CR LF. Every percent sign of a
// path is written doubled, so that the command interpreter reads it as the character
// and not as the start of a variable; every path stands within quotation marks, where
// ^ & ( ) < > | are plain characters. A path that has no exact OEM form (a character
// the OEM code page lacks would become a look-alike or "?", and the script would name
// another file) gives no script.
//
// The script is started as
//   "<system folder>\cmd.exe" /d /v:off /c ""<temp>\qrl....bat""
// AutoRun commands off (/d) and delayed expansion off (/v:off), so that neither the
// user's settings of the interpreter nor a "!" in a path change what a line does. The
// interpreter expands %...% in its own command line: a temporary folder whose path holds
// a percent sign gives no script.
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/file_util.h"

// Set when the uninstall could not delete the uninstaller row's file (it is the running
// program); cleared once the script has been started. False at start-up.
extern bool UninstallerLeftBehind;
// Sets UninstallerLeftBehind: the uninstall's record of the file it had to leave.
void MarkUninstallerLeftBehind();
// The text of the warning for a file that stays (the uninstall's, and the script's when
// it could not be started).
extern const char FILE_NOT_DELETED_MESSAGE[];

// The three held parts: part 1 (both "%s" take the uninstaller's path), the rmdir line
// (its "%s" takes one folder level) and the last line, appended as it stands.
extern const char CLEANUP_SCRIPT_ATTEMPTS[];
extern const char CLEANUP_SCRIPT_RMDIR[];
extern const char CLEANUP_SCRIPT_SELF_DELETE[];

// The ANSI text (length bytes in ansiCodePage) in oemCodePage into out (capacity bytes,
// terminated), converted without best fit: true only when every character has its own
// OEM form and the OEM text read back is the text itself; otherwise out is empty.
bool ExactOemText(UINT ansiCodePage, UINT oemCodePage, const char* text, uint32_t length, char* out,
                  uint32_t capacity);

// The interpreter's file name in the system folder, and its switches (before "/c").
constexpr char CLEANUP_INTERPRETER_NAME[] = "cmd.exe";
constexpr char CLEANUP_INTERPRETER_SWITCHES[] = " /d /v:off /c ";
constexpr unsigned CLEANUP_COMMAND_LINE_CAPACITY = 2 * PATH_CAPACITY + 32;
// The interpreter's full path (the system folder's cmd.exe) into path (PATH_CAPACITY
// bytes); false when it does not fit.
bool CleanupScriptInterpreter(char* path);
// The command line that runs the script into commandLine
// (CLEANUP_COMMAND_LINE_CAPACITY bytes); false when it does not fit.
bool CleanupScriptCommandLine(const char* interpreter, const char* scriptPath, char* commandLine);
// True when the temporary folder's path can stand in that command line: no percent
// sign (the interpreter would expand it) and no quotation mark.
bool TempPathUsableForScript(const char* tempPath);

// Expands format into out (capacity bytes, terminated): "%%" gives "%", every "%s" the
// argument; nothing else is special. The length written, or -1 (out empty) when it
// does not fit.
int32_t ExpandScriptFormat(const char* format, const char* argument, char* out, uint32_t capacity);
// Writes into out (capacity bytes, terminated) the text with every "%" doubled. The
// length, or -1 (out empty) when it does not fit.
int32_t DoublePercentSigns(const char* text, char* out, uint32_t capacity);

// The script for the installation folder folderPath (ANSI, with its trailing
// backslash; folderLength bytes) whose root prefix is rootLength bytes, and the
// uninstaller's file name in it: the OEM text into a heap block that the caller frees
// with HeapFree(GetProcessHeap()). Null when it cannot be built. *length: its bytes.
char* BuildCleanupScript(const char* folderPath, uint32_t folderLength, uint32_t rootLength,
                         const char* uninstallerName, uint32_t* length);

// What writing and starting the script needs from the system; tests give their own.
struct CleanupScriptFacts {
  // GetTempPathA's contract: the length written (with the trailing backslash), 0 on failure.
  DWORD (*tempPath)(DWORD size, char* buffer);
  // The millisecond field of the local time, 0 to 999.
  unsigned (*milliseconds)();
  // Starts the script hidden at below-normal priority with folder (the temporary folder)
  // as its current directory and lets go of it; true when it started.
  bool (*startScript)(const char* scriptPath, const char* folder);
};
CleanupScriptFacts ProductCleanupScriptFacts();

// Writes the script for FolderPath, FolderPathLength, RootLength and the uninstaller
// row and starts it: the first name of the 26 letters that can be created new is
// taken. A script that cannot be written completely leaves its file and the next letter
// is tried; one that cannot be started is deleted and no other is tried. When the
// script started, UninstallerLeftBehind is cleared and scriptPath (PATH_CAPACITY bytes,
// may be null) holds its path. True when it started.
bool StartCleanupScriptWith(const CleanupScriptFacts& facts, char* scriptPath);

// After the main dialog: StartCleanupScriptWith the system's facts; if the uninstaller
// is still left behind, "File not deleted" with its path, without an owner window.
void RunCleanupScript();
