// travik: the agent's entry point.
#include "edr/service/command_line.h"

int main(int argc, char** argv) { return travik::ProgramMain(argc, argv); }
