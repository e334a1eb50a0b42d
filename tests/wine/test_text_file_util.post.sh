# The character-stepping cases, under the ANSI code page 932.
bash "$(dirname "$0")/dbcs_rerun.sh" test_text_file_util
