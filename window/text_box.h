// The game's text box, as a player and a screen reader read it.
#pragma once

#include <QLineEdit>

namespace zirvo {

// A plain single-line text box. To a screen reader its whole text is one
// run: Qt's own interface for a line edit reports each offset as a run of
// text attributes that ends where it starts, and a screen reader that reads
// a line run by run then reads "2" as nothing and "80" as "8".
class TextBox final : public QLineEdit {
    Q_OBJECT

public:
    TextBox(const QString& text, QWidget* parent);
};

}  // namespace zirvo
