// The application object of the game.
#pragma once

#include <QApplication>

namespace zirvo {

// Qt's event loop cannot carry an exception through, so a handler that fails
// (a control operation that throws) is reported on standard error here and
// ends the program with status 1.
class GameApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace zirvo
