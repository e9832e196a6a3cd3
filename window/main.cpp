#include "desktop.h"

int main(int argc, char* argv[]) { return zirvo::RunGame(argc, argv); }
