/*
 * Hands the command line to runMain and returns its exit status.
 */
#include "app/server.h"

int main(int argc, char** argv) { return qmk::runMain(argc, argv); }
