# The double-byte cases, under the ANSI code page 932.
bash "$(dirname "$0")/dbcs_rerun.sh" test_drag_drop_objects
