// The values of the dialog's fields and of the recorded installation that the
// primitives below the sequences read: the Start Menu group as the field shows it, the
// group recorded when the dialog started, and the scope. The dialog writes the group
// texts through SetGroupText and TakeRecordedGroup; the install sequence chooses the
// scope (ReadRecordedScope, and as an installation begins or falls back to the
// current user) through SetAllUsersScope.
#pragma once
#include <cstdint>

constexpr unsigned GROUP_LIMIT = 64;  // characters of the Start Menu group

extern uint16_t AllUsersScope;        // non-zero: the installation is for all users
// AllUsersScope := allUsers.
void SetAllUsersScope(uint16_t allUsers);
// The Start Menu group as shown in field 999 (SetGroupText, TakeRecordedGroup).
extern char GroupText[GROUP_LIMIT + 1];
// The group that the recorded settings named when the dialog started (TakeRecordedGroup,
// once, before the group field can change). An installation cut off by a
// crash recorded its group there, so the journal looks for that run's shortcuts in it.
extern char RecordedGroupText[GROUP_LIMIT + 1];

// The group field's text (`length` bytes, no terminator needed), cut to GROUP_LIMIT
// bytes, as GroupText.
void SetGroupText(const char* text, uint32_t length);
// The group that the recorded settings name (terminated within GROUP_LIMIT + 1 bytes)
// as GroupText and as RecordedGroupText; called once, as the dialog starts.
void TakeRecordedGroup(const char* group);

// Bytes of one complete installation: the uninstaller image's length (from the
// captured layout) plus the output of every payload resource. The progress bar is full
// at this count.
uint32_t ProgressFullScaleTotal();
