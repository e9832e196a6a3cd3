// Turns the layout table into widgets and pixels: the one place where twips
// meet Qt.
#pragma once

class QFont;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zirvo {

struct Form1Controls {
    QGroupBox* Frame1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
};

// The face of the form, "MS Sans Serif" where the desktop has it and the
// nearest metric-compatible sans-serif elsewhere, bold, at a size in points.
QFont LayoutFont(double points);

// Builds the form and its twelve controls at the resolution of the form's
// screen. Each control is named after its place in the table ("Frame1",
// "Label2"...).
Form1Controls BuildForm(QWidget& form);

// Gives the form the desktop's window colours; buttons keep their own look.
void ApplyWindowColours(QWidget& form);

}  // namespace zirvo
