# Pre-step of test_uninstaller_mode: derives the uninstaller image from the built setup
# with the packer (the same image code the setup runs when it installs) into
# C:\uninstaller-image, where the scenarios copy it from.
set -eu
out="$DRIVE_C/uninstaller-image"
mkdir -p "$out"
"$BUILD_DIR/packer" derive --in "$SETUP_EXE_HOST" --out "$out/Qa[Atlas-2013]set.exe"
