// The plain Qt floor for the start-up benchmark: a Qt Widgets window with the
// game's twelve controls, the same classes, captions and pixel rectangles at
// 96 dpi, in Qt's default look, font and palette, and nothing else. What it
// costs to start is what any Qt Widgets window of this size costs.

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(208, 272);

    auto* frame = new QGroupBox(QStringLiteral("Hint Box"), &window);
    frame->setGeometry(8, 160, 193, 57);
    (new QLabel(QStringLiteral("Welcome!"), frame))->setGeometry(8, 16, 177, 33);
    (new QLineEdit(&window))->setGeometry(136, 134, 41, 19);
    (new QLineEdit(QStringLiteral("0"), &window))->setGeometry(136, 112, 41, 19);
    (new QPushButton(QStringLiteral("New Game"), &window))->setGeometry(24, 224, 81, 33);
    auto* guess = new QLineEdit(&window);
    guess->setGeometry(24, 56, 57, 41);
    (new QPushButton(QStringLiteral("Exit"), &window))->setGeometry(120, 224, 65, 33);
    (new QPushButton(QStringLiteral("Enter"), &window))->setGeometry(88, 56, 97, 41);
    (new QLabel(QStringLiteral("Last Guess:"), &window))->setGeometry(40, 136, 81, 25);
    (new QLabel(QStringLiteral("Guesses Taken:"), &window))->setGeometry(40, 112, 97, 17);
    (new QLabel(QStringLiteral("The Zirvo Game"), &window))->setGeometry(24, 8, 169, 25);
    (new QLabel(QStringLiteral("Pick a number from 1 to 100:"), &window))
        ->setGeometry(24, 32, 169, 17);

    window.show();
    guess->setFocus();
    return QApplication::exec();
}
