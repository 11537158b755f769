#include "uninstaller/uninstall.h"

int main() {
    return qmk::uninstall::run();
}
