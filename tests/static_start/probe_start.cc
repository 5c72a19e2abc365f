// The start of static_start_probe: Norl_init runs from this source's static
// initialisation, before main and before (or after) the library's own static
// objects are built, on the command line "probe --norl 4.4.4.8".
#include "Norl_init.h"

namespace {

struct StartFromStaticInitialisation {
  StartFromStaticInitialisation() {
    static char name[] = "probe", option[] = "--norl", payload[] = "4.4.4.8";
    static char* args[] = {name, option, payload, nullptr};
    int argc = 3;
    char** argv = args;
    Norl::Norl_init(&argc, &argv);
  }
};

const StartFromStaticInitialisation start;

}  // namespace
