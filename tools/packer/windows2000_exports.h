// The functions that the oldest supported Windows (2000) exports, of those the shipped
// programs may import.
//
// The loader refuses to start a program one of whose imported functions the library
// does not export ("entry point not found"), before any of the program's code runs, and
// a compatibility layer that exports the functions of later versions never shows it.
// packer check-imports therefore refuses a shipped program that imports a function not
// listed here; what a program needs of a later version it looks up at run time
// (LookUpFunction, base/system_library.h). Where each entry comes from is given in
// windows2000_exports.cpp, per library.
#pragma once
#include <cstddef>
#include <string>

// The functions of one library, as its export table names them.
struct OldestExports {
  const char* library;  // compared without regard to case
  const char* const* functions;
  size_t count;
};
extern const OldestExports WINDOWS_2000_EXPORTS[];
extern const size_t WINDOWS_2000_EXPORT_LIBRARY_COUNT;

// Whether Windows 2000's `library` exports a function of exactly that name.
bool ExportedByWindows2000(const std::string& library, const std::string& function);
