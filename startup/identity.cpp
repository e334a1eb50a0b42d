#include "startup/identity.h"

SessionIdentity Identity;

void DetectIdentity() {
  // Detection of the interactive user, the token facts, the Administrators membership
  // and the user-account-control policy is not built yet: every fact keeps its default.
  // The names stay allocated for the process's life once detection fills them, so a
  // new pass only resets the flags.
  Identity.InteractiveUserKnown = false;
  Identity.RunsAsOtherUser = false;
  Identity.TokenElevated = 0;
  Identity.ElevationType = 0;
  Identity.AdminMember = false;
  Identity.LaunchViaHelper = false;
  Identity.OfferScopeChoice = false;
}
