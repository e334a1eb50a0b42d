# Pre-step of test_fault_damaged: the watcher that cuts the running setup copy short,
# the same as test_install_damaged's.
exec bash "$(dirname "${BASH_SOURCE[0]}")/test_install_damaged.pre.sh"
