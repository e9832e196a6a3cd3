// The toolkit's floor for the start-up benchmark: a bare Qt Widgets window
// with the game's twelve controls, built by the game's own builder (the same
// layout table, fonts, palette and style sheets), and nothing else: no game,
// no handlers, no icon, no application names, no accessibility names.

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "form_builder.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget form;
    const zirvo::Form1Controls controls = zirvo::BuildForm(form);
    form.show();
    controls.Text1->setFocus();
    return QApplication::exec();
}
