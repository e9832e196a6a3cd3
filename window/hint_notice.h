// The hint as a screen reader hears it where the player's focus stays put.
#pragma once

#include <QtGlobal>

class QLabel;
class QString;
class QWidget;

namespace zirvo {

// Tells a screen reader the hint it is given, once each time, without
// moving the focus. With Qt 6.8 and later it is an announcement of the
// hint box, which a screen reader speaks and shows on the braille line.
// Before, it is an accessible notification inside the hint box, shown anew
// with each hint: screen readers speak a notification as it appears, show
// its text on the braille line and keep it in their history. It has no
// size and draws nothing, so the window looks the same.
class HintNotice {
public:
    explicit HintNotice(QWidget& hintBox);

    void announce(const QString& hint);

private:
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QWidget* hintBox_;  // the announcement's source
#else
    QWidget* notice_;  // a child of the hint box, which owns it
    QLabel* text_;     // the hint, inside the notice, which owns it
#endif
};

}  // namespace zirvo
