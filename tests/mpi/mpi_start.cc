// Linked into every single-process test program of the multi-process build:
// fields there need the message passing started before the first test, as
// every program starts it in main.
#include "norl_test_init.h"
