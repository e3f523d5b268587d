#include "app/option.h"

// Placeholder until the option tables land: parses nothing, runs nothing.
void option(int, char*[]) {}
