// The libraries a shipped program may import.
//
// The Windows loader resolves an executable's imports before any of its code runs, and
// it takes a library from the folder the program was started from unless the system
// maps that name itself: from its known-DLL list (the KnownDLLs key under
// HKLM\System\CurrentControlSet\Control\Session Manager, whose libraries and their own
// imports are always taken from the system folder). The setup is started from wherever
// it was downloaded to, and its elevated relaunch starts the same file from the same
// folder; so its import table, and the uninstaller's, may name only libraries that every
// supported Windows (2000 to 11) maps itself. Every other library is loaded at run time
// by its system-directory path (LoadSystemLibrary, base/system_library.h).
#pragma once
#include <string>
#include <vector>

#include "tools/packer/pe_file.h"

// One library that every supported Windows maps itself, and where that comes from.
struct SystemMappedLibrary {
  const char* name;    // as the import table names it, compared without regard to case
  const char* source;  // why the loader never takes it from the program's folder
};
extern const SystemMappedLibrary SYSTEM_MAPPED_LIBRARIES[];
extern const size_t SYSTEM_MAPPED_LIBRARY_COUNT;

// The names of the libraries that the file's import directory and its delay-load import
// directory name, in table order (imports first). False with a message when a directory
// or a name lies outside the file's sections or a name is not terminated.
bool ReadImportedLibraries(const Bytes& file, std::vector<std::string>& names, std::string& error);

// Whether `name` is one of SYSTEM_MAPPED_LIBRARIES (without regard to case).
bool IsSystemMappedLibrary(const std::string& name);

// One imported function: by name, or by ordinal when `name` is empty.
struct ImportedFunction {
  std::string library;
  std::string name;
  uint16_t ordinal;
};

// Every function that the file's import directory and its delay-load import directory
// import, in table order (the import descriptor's lookup table, or its address table
// when the lookup table is absent). False with a message when a table or a name lies
// outside the file's sections or a name is not terminated.
bool ReadImportedFunctions(const Bytes& file, std::vector<ImportedFunction>& functions, std::string& error);

// Checks that every imported function is one that Windows 2000's library exports
// (tools/packer/windows2000_exports.h). False with a message that names every other
// function, and every import by ordinal (ordinals are not the same in every version);
// `count` receives the number of imported functions.
bool CheckImportedFunctions(const Bytes& file, size_t& count, std::string& error);

// Checks that the file imports only system-mapped libraries. False with a message that
// names every other library it imports; `names` receives every imported name.
bool CheckImportedLibraries(const Bytes& file, std::vector<std::string>& names, std::string& error);
