// The shared facts of the main dialog; see ui/dialog_facts.h.
#include "ui/dialog_facts.h"

HWND MainDialog;
