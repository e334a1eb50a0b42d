# Sourced by the pre-step of a scenario with real input: gives the test's prefix a Wine
# virtual desktop with a name of its own ("input-" and the test's name), so that the
# driver (driver_input.h) finds that desktop's X window among those of parallel tests.
set -eu
desktop="input-$(basename "$TEST_RUN_DIR" | tr -c 'A-Za-z0-9\n' '-')"
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d "$desktop" /f >/dev/null 2>&1
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop" /t REG_SZ /d 1280x1024 /f >/dev/null 2>&1
command -v xdotool >/dev/null || { echo "real_input_desktop: xdotool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
