// The game program.
#include "game/app/app.h"

int main(int argc, char** argv) { return MorunMain(argc, argv); }
