// The intro takes no arguments and no settings.
#include "intro.h"

int main() { return run_intro(); }
