# Post-check of test_fault_disk_full: unmounts its disk as test_install_disk_full's does.
exec bash "$(dirname "${BASH_SOURCE[0]}")/test_install_disk_full.post.sh"
