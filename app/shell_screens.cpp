#include "app/shell_screens.h"

KITShellScreens& KITShellScreens::shared() {
    static KITShellScreens screens;
    return screens;
}

void KITShellScreens::resetForTesting() { shared() = KITShellScreens{}; }
