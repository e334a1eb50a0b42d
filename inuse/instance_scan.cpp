// The state of a scan for running instances; see inuse/instance_scan.h.
#include "inuse/instance_scan.h"

RunningInstanceRecord RunningInstance = {0, false};
bool CloseAllInstances = false;
InstanceScanHandles InstanceScan = {nullptr, INVALID_HANDLE_VALUE};
