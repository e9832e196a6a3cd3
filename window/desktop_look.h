// What the desktop's settings ask of every program's look: the player's
// choices of style, contrast and text size.
#pragma once

namespace zirvo {

struct DesktopLook {
    bool dark = false;          // the desktop's dark style
    bool highContrast = false;  // the desktop's high contrast
    double textScale = 1.0;     // the desktop's text size: 1 as designed, 1.25 large
    bool operator==(const DesktopLook&) const = default;
};

// How many times larger than at the screen's resolution the form is drawn
// for the desktop's text size. On X11 a desktop's settings daemon carries
// the text size in the resolution it gives X programs (Xft.dpi: 96 dpi
// times the text size, times the screen's own scale), which the toolkit
// follows already. So where the resolution comes from X and already is a
// whole multiple of 96 dpi times the text size, the text size counts once,
// and the form is drawn at the resolution alone.
double FormScale(double textScale, bool resolutionFromX11, double screenDotsPerInch);

}  // namespace zirvo
