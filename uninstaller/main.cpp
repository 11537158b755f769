#include "uninstaller/uninstall.h"

int main() {
    qmk::uninstall::run();
    return 0;
}
