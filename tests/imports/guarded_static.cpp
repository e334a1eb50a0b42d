// A program with one guarded static object (a function-local static with a constructor
// that runs on first use): what any later change to a shipped program may bring in. The
// build links it with each thread variant of the toolchain, with the shipped programs'
// link options, for the import check's test (tests/imports/imports.cmake).
#include <windows.h>

namespace {

struct Counter {
  Counter() : value(GetCurrentProcessId()) {}
  DWORD value;
};

DWORD NextCount() {
  static Counter counter;
  return ++counter.value;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return int(NextCount() & 1); }
