#include "sequence/sequence_state.h"

DialogFlags Flags = {};
uint32_t BytesDone = 0;
