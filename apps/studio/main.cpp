// velmoria-studio: the desktop application (see studio_shell.h).
#include "studio_shell.h"

int main(int argc, char** argv) { return velmoria::studio::run_studio(argc, argv); }
