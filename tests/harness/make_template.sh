# Sourced by suite_setup.sh and suite_setup64.sh, after wine_env.sh: make_template DIR ARCH
# makes a template prefix in DIR for WINEARCH=ARCH (win32 or win64): wineboot -i, then
# the X11 driver's Managed=N (hiding or destroying a window otherwise costs about 2 s)
# and a virtual desktop for each prefix (below); then it waits for the wineserver to
# end, so that the registry files are written before anything copies them, and marks
# the prefix ready with its architecture (run_wine_test.sh reads it).
make_template() {
  local dir=$1 arch=$2 start log
  export WINEPREFIX="$dir" WINEARCH="$arch"
  log="$dir.wineboot.log"
  start=$(date +%s)
  rm -rf "$dir"
  timeout 180 wineboot -i >"$log" 2>&1 || { tail -20 "$log" >&2; fail "wineboot -i failed ($arch)"; }
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >>"$log" 2>&1 || fail "could not set the X11 driver's Managed value"
  # Each prefix shows its windows inside a virtual desktop of its own. The tests share one
  # X server, and without a desktop of their own one test's window activation takes the X
  # input focus from another test's windows, which Wine then deactivates: focus checks
  # failed at random under parallel runs.
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f \
    >>"$log" 2>&1 || fail "could not set the virtual desktop"
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x1024 /f \
    >>"$log" 2>&1 || fail "could not set the virtual desktop's size"
  timeout 120 wineserver -w || { wineserver -k; fail "the template's wineserver did not end"; }
  grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" || fail "Managed=N is missing from the template's registry"
  grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg" || fail "the virtual desktop is missing from the template's registry"
  if [ "$arch" = win64 ]; then
    [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || fail "$dir is not a 64-bit prefix"
  fi
  echo "$arch" > "$WINEPREFIX/.harness-ready"
  echo "suite_setup: $arch template prefix $WINEPREFIX ready in $(( $(date +%s) - start )) s"
}
