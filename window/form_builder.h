// Turns the layout table into widgets and pixels: the one place where twips
// meet Qt.
#pragma once

#include <QtCore/qcontainerfwd.h>
#include <string>
#include <vector>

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

// The families of the form's face: "MS Sans Serif" where the desktop has it,
// else the first of its metric-compatible substitutes that it has, else all
// of them, in that order, for the toolkit to choose from. Given, for each
// family of the face in turn, the name the desktop's font rules put first
// for it (FamilyAfterSubstitution), it looks those names up; else it asks the
// toolkit, which finds the same names itself.
QStringList LayoutFamilies(const std::vector<std::string>& afterSubstitution = {});

// The form's face in those families, bold, at a size in points.
QFont LayoutFont(double points, const QStringList& families);

// Builds the form and its twelve controls at the resolution of the form's
// screen, in the face of those families. Each control is named after its
// place in the table ("Frame1", "Label2"...).
Form1Controls BuildForm(QWidget& form, const QStringList& families);

// Gives the form the desktop's window colours; buttons keep their own look.
void ApplyWindowColours(QWidget& form);

// Makes the desktop's font, as its theme gives it now, the application's.
// Qt does this itself when the desktop's theme changes, unless the program
// has set a font of its own, and BuildForm sets the form's for a moment.
void UseDesktopFont();

}  // namespace zirvo
