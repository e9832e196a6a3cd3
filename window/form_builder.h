// Turns the layout table into widgets and pixels: the one place where twips
// meet Qt.
#pragma once

#include <QtCore/qcontainerfwd.h>
#include <string>
#include <vector>

#include "desktop_look.h"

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

// How the form's size comes about: fixed, as the layout gives it, or the
// size of the window it fills, which the desktop chooses.
enum class FormSizing { Fixed, FillsWindow };

// Places the form's controls and sizes its fonts as BuildForm does at the
// screen's resolution, scale times as large; the controls keep what they
// hold. A form that fills its window keeps the window's size, and its
// controls are centred across it.
void PlaceForm(QWidget& form, double screenDotsPerInch, double scale,
               FormSizing sizing = FormSizing::Fixed);

// Gives the form, and the boxes it has open, the colours and outlines of a
// desktop's look, with lines for a form drawn scale times its size at 96 dpi:
// the window colours of the desktop's palette (or of its dark style), the
// buttons in the desktop's own look with an edge that stands out.
void ApplyLook(QWidget& form, const DesktopLook& look, double scale);

// Makes the desktop's font, as its theme gives it now, the application's.
// Qt does this itself when the desktop's theme changes, unless the program
// has set a font of its own, and BuildForm sets the form's for a moment.
void UseDesktopFont();

}  // namespace zirvo
