/*
 * Hands the program's arguments to run() and returns its exit code.
 */
#include "platform/process.h"
#include "uninstaller/uninstall.h"

int main(int argc, char** argv) { return qmk::uninstall::run(qmk::platform::programArguments(argc, argv)); }
