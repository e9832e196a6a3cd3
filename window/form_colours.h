// The form's colours for the desktop's look.
#pragma once

#include <QColor>
#include <QPalette>

#include "desktop_look.h"

namespace zirvo {

struct FormColours {
    QPalette form;      // the window and everything in it but the buttons
    QPalette buttons;   // the push buttons, the win box's OK among them
    QColor buttonEdge;  // the line around each push button
    bool ownColours;    // the desktop's own colours do not give this look
};

// The form is in the window colours of the desktop's palette: the window
// background (what Qt calls Base) behind every text, the window text on
// it. Where the desktop asks for its dark style and its palette is light
// (GNOME's, to Qt), the colours are GNOME's dark ones. With high contrast
// the buttons are in the window's colours too, so that the form holds
// two colours. A button's edge stands out from the window at 3:1 or more
// (midway between the window and its text), with high contrast in the
// text colour itself.
FormColours ColoursFor(const QPalette& desktop, const DesktopLook& look);

// Whether a palette is dark: its text lighter than the background behind it.
bool IsDarkPalette(const QPalette& palette);

}  // namespace zirvo
