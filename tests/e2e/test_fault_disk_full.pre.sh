# Pre-step of test_fault_disk_full: a disk of 8 MB as drive E:, made and unmounted as
# for test_install_disk_full; the program fills it up to the point it wants.
DISK_SIZE=8m exec bash "$(dirname "${BASH_SOURCE[0]}")/test_install_disk_full.pre.sh"
