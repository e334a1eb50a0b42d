#include "install/install_state.h"

#include "install/image_layout.h"
#include "install/item_table.h"

uint16_t AllUsersScope;
char GroupText[GROUP_LIMIT + 1];
char RecordedGroupText[GROUP_LIMIT + 1];

void SetAllUsersScope(uint16_t allUsers) { AllUsersScope = allUsers; }

uint32_t ProgressFullScaleTotal() { return ImageLength(OwnImageLayout) + PAYLOAD_OUTPUT_TOTAL; }
