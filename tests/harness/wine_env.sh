# Sourced by the suite scripts: the environment that every Wine process of a test run
# gets. $SUITE_DIR must be set (the run's state folder in the build tree).
#
# HOME and the XDG folders point into the build tree, so that Wine never writes to the
# real home; menu entries are switched off (winemenubuilder), Wine's debug output is
# off, and the prefix is a 32-bit one (make_template.sh and run_wine_test.sh set WINEARCH
# to win64 for the 64-bit template and its clones).

export HOME="$SUITE_DIR/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$HOME/.runtime"
export WINEARCH=win32
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export WINEDEBUG=${SETUP_WINEDEBUG:--all}
unset WINESERVER WINELOADER
if [ -f "$SUITE_DIR/display" ]; then
  DISPLAY=":$(cat "$SUITE_DIR/display")"
  export DISPLAY
fi
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
