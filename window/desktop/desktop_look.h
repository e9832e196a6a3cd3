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

// The text size that a screen's resolution already carries: on X11 a
// desktop's settings daemon gives X programs the text size in their
// resolution (Xft.dpi: 96 dpi times the text size, times the screen's own
// scale), which the toolkit follows. The toolkit reads it once, at start:
// a text size changed later leaves the resolution as it was.
struct CarriedTextScale {
    double dotsPerInch = 0;  // the resolution last seen to carry it
    double textScale = 1.0;
};

// How many times larger than at the screen's resolution the form is drawn
// for the desktop's text size, so that the text size counts once. Where the
// resolution comes from X and is a whole multiple of 96 dpi times the text
// size, it carries the text size (which carried remembers for it); a
// resolution carried was seen to carry before still carries what it did.
double FormScale(double textScale, bool resolutionFromX11, double screenDotsPerInch,
                 CarriedTextScale& carried);

}  // namespace zirvo
