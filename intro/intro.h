// The intro from start to end; returns the exit status.
#pragma once

int run_intro();
