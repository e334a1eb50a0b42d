// The state of a scan for running instances; see inuse/instance_scan.h.
#include "inuse/instance_scan.h"

InstanceScanState InstanceScan = {{0, false}, false, nullptr, INVALID_HANDLE_VALUE};
