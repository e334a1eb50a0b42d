#!/bin/sh
# Compiler and linker launcher of the shipped programs: runs the command that CMake
# gives ("DRIVER ARGS...", DRIVER being the toolchain's posix thread variant) with the
# win32 thread variant of the same driver. That variant's runtime takes its threads
# support from the Win32 functions that every supported Windows has; the posix
# variant's pulls in a threads library that imports functions of later versions
# (GetTickCount64, AddVectoredExceptionHandler) as soon as the program has a guarded
# static object, a throw or a growing std::vector.
driver=$1
shift
case $driver in
  *-posix) exec "${driver%-posix}-win32" "$@" ;;
esac
echo "win32_threads.sh: $driver is not the posix variant of a mingw-w64 driver" >&2
exit 1
