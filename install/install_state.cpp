#include "install/install_state.h"

#include "base/text_util.h"
#include "install/image_layout.h"
#include "install/item_table.h"

uint16_t AllUsersScope;
char GroupText[GROUP_LIMIT + 1];
char RecordedGroupText[GROUP_LIMIT + 1];

void SetGroupText(const char* text, uint32_t length) {
  if (length > GROUP_LIMIT) length = GROUP_LIMIT;
  CopyBytes(length, text, GroupText);
  GroupText[length] = 0;
}

void TakeRecordedGroup(const char* group) {
  CopyBytes(sizeof GroupText, group, GroupText);
  CopyBytes(sizeof GroupText, GroupText, RecordedGroupText);
}

void SetAllUsersScope(uint16_t allUsers) { AllUsersScope = allUsers; }

// Computed at each call because the image length comes from OwnImageLayout, which must be captured
// first.
uint32_t ProgressFullScaleTotal() { return ImageLength(OwnImageLayout) + PAYLOAD_OUTPUT_TOTAL; }
