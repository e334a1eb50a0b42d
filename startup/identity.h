// Who the user is and with what rights this process runs. The facts are filled once per
// start-up pass by DetectIdentity and read-only afterwards.
#pragma once
#include <windows.h>
#include <cstdint>

struct SessionIdentity {
  wchar_t* InteractiveUser = nullptr;   // "domain\user" of the interactive logon (local memory), or null
  bool InteractiveUserKnown = false;    // name and security identifier of that user were both found
  bool RunsAsOtherUser = false;         // known, and this process's token user is another one
  DWORD TokenElevated = 0;              // TokenElevation of the process token; 0 when not reported
  DWORD ElevationType = 0;              // TokenElevationType: 1 default, 2 full, 3 limited; 0 unknown
  bool AdminMember = false;             // the token is a member of the built-in Administrators
  bool LaunchViaHelper = false;         // the publication is opened through a helper instance
  bool OfferScopeChoice = false;        // offer the all-users relaunch (scope dialog, Admin button)
  BSTR OwnPathWide = nullptr;           // own path, UNC form on a redirected drive; null until known
};

extern SessionIdentity Identity;

// Fills Identity for this start-up pass. For now it resets the facts to their defaults
// and detects nothing: the detection of the interactive user, the token facts, the
// Administrators membership and the policy check are a later piece of work. Until it
// lands, every instance runs as an ordinary user without scope choice and without
// helper.
void DetectIdentity();
