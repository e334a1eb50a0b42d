#!/usr/bin/env bash
# The import check on real links of one program with a guarded static object
# (tests/imports): linked with the posix thread variant it imports functions that
# Windows 2000 lacks, and packer check-imports refuses it naming them; linked with the
# win32 variant that the shipped programs use it passes.
#
#   test_thread_variants.sh PACKER FIXTURE_DIR
set -u
packer=$1
dir=$2
status=0

out=$("$packer" check-imports --in "$dir/guarded-static-posix.exe" 2>&1)
code=$?
echo "posix variant (status $code): $out"
if [ $code -ne 1 ]; then
  echo "FAIL: the posix variant's link was not refused"
  status=1
fi
for name in 'KERNEL32.dll!GetTickCount64' 'KERNEL32.dll!AddVectoredExceptionHandler'; do
  case $out in
    *"$name"*) ;;
    *) echo "FAIL: the refusal does not name $name"; status=1 ;;
  esac
done
case $out in
  *"not on the list of what Windows 2000 exports"*) ;;
  *) echo "FAIL: the refusal does not say why"; status=1 ;;
esac

out=$("$packer" check-imports --in "$dir/guarded-static-win32.exe" 2>&1)
code=$?
echo "win32 variant (status $code): $out"
if [ $code -ne 0 ]; then
  echo "FAIL: the win32 variant's link was refused"
  status=1
fi
exit $status
