// The hint as a screen reader hears it where the player's focus stays put.
#pragma once

class QLabel;
class QString;
class QWidget;

namespace zirvo {

// An accessible notification inside the hint box, shown anew with each hint
// it is given: screen readers speak a notification as it appears. It has no
// size and draws nothing, so the window looks the same.
class HintNotice {
public:
    explicit HintNotice(QWidget& hintBox);

    void announce(const QString& hint);

private:
    QWidget* notice_;  // a child of the hint box, which owns it
    QLabel* text_;     // the hint, inside the notice, which owns it
};

}  // namespace zirvo
