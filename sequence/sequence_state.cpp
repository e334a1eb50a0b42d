#include "sequence/sequence_state.h"

uint16_t InstallRunning;
uint16_t PublicationInstalled;
uint16_t InstallationPresent;
uint8_t OpenOffered;
uint16_t InstallLocked;
uint32_t BytesDone = 0;
