// rndqvr: makes a fresh desktop wallpaper, interactively or from a seed on the command line.
#include "startup/startup.h"

int main(int argc, char** argv) { return app::RNDQVR(argc, argv); }
