// The shipped setup counts nothing (base/change_count.h). This file holds only
// these two definitions: a program that links its own before the engine library (the
// test variant of the setup) never pulls this object from the library.
#include "base/change_count.h"

void BeginCountingChanges(ChangeOrigin) {}

void CountChange(const char*, const char*) {}
