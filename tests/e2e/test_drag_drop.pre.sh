# Pre-step: a virtual desktop of its own for the real pointer input.
. "$(dirname "$0")/real_input_desktop.sh"
