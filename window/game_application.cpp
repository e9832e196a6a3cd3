#include "game_application.h"

#include <QCoreApplication>
#include <QEvent>
#include <exception>
#include <string>

#include "form_builder.h"
#include "startup_messages.h"

namespace zirvo {

bool GameApplication::notify(QObject* receiver, QEvent* event) {
    // The desktop's theme has changed (each window is told): Qt has read its
    // colours again, and the game reads its font again, as Qt would have.
    if (event->type() == QEvent::ThemeChange && receiver->isWindowType()) UseDesktopFont();
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Report(std::string("a control operation failed: ") + e.what());
    } catch (...) {
        Report("a control operation failed");
    }
    QCoreApplication::exit(1);
    return true;
}

}  // namespace zirvo
