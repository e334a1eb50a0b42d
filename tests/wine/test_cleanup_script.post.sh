# The double-byte cases, under the ANSI and OEM code page 932.
bash "$(dirname "$0")/dbcs_rerun.sh" test_cleanup_script
