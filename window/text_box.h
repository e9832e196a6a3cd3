// The game's text box, as a player and a screen reader read it.
#pragma once

#include <QLineEdit>

namespace zirvo {

// A plain single-line text box. To a screen reader its whole text is one
// run: Qt's own interface for a line edit reports each offset as a run of
// text attributes that ends where it starts, and a screen reader that reads
// a line run by run then reads "2" as nothing and "80" as "8".
//
// An assistive tool edits the box as the player can: not at all where the
// box is read-only or disabled, and never to more than it holds (its
// maxLength, and kAssistiveCapacity), whatever lengths and offsets the
// tool's call carries.
class TextBox final : public QLineEdit {
    Q_OBJECT

public:
    // The most text an assistive tool's edit leaves in a box: a box this
    // long is laid out and drawn again within a frame.
    static constexpr int kAssistiveCapacity = 4096;

    TextBox(const QString& text, QWidget* parent);

    // The rectangle around the caret as the box draws it, in the box's
    // coordinates: the caret in its middle, as high as the line of text.
    QRect CaretRect() const { return cursorRect(); }
};

}  // namespace zirvo
