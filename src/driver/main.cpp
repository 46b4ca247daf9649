// Program entry: the start-up in its fixed order, then the options window
// and the run loop.
#include "driver/run_loop.h"

int main() { return brevant::run_program(); }
