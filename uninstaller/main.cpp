#include "uninstaller/uninstall.h"

int main() {
    qmk::uninstall::run(qmk::uninstall::systemDesktop());
    return 0;
}
