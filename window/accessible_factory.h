// Accessible interfaces of the game's own widgets, made by factories that Qt
// asks before its own.
#pragma once

#include <QAccessible>

namespace zirvo {

// Installs Factory for the whole program the first time any widget that
// needs it is made; later calls do nothing.
template <QAccessible::InterfaceFactory Factory>
void InstallAccessibleFactoryOnce() {
    static const bool installed = (QAccessible::installFactory(Factory), true);
    (void)installed;
}

}  // namespace zirvo
