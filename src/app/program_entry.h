// The program entry: banner, run log, option-name check, memory budget,
// option parsing and dispatch, finish lines.
#pragma once

int varn_main(int argc, char* argv[]);
