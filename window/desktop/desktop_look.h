// What the desktop's settings ask of every program's look: the player's
// choices of style, contrast and text size.
#pragma once

#include <cstdint>
#include <optional>

namespace zirvo {

// A desktop theme's own colours, each 0xRRGGBB: those of its text boxes
// (base and text), of its windows and buttons, and of a selection.
struct ThemeColours {
    std::uint32_t base = 0xffffff;
    std::uint32_t text = 0x000000;
    std::uint32_t window = 0xefefef;
    std::uint32_t windowText = 0x000000;
    std::uint32_t selection = 0x3584e4;
    std::uint32_t selectionText = 0xffffff;
    bool operator==(const ThemeColours&) const = default;
};

// WCAG's relative luminance of a colour 0xRRGGBB, 0 for black to 1 for white.
double RelativeLuminance(std::uint32_t rgb);

// Whether the colours are dark: their text lighter than the base behind it.
bool IsDark(const ThemeColours& colours);

struct DesktopLook {
    bool dark = false;          // the desktop's dark style
    bool highContrast = false;  // the desktop's high contrast
    double textScale = 1.0;     // the desktop's text size: 1 as designed, 1.25 large
    // The resolution an X desktop gives its programs' text (XSETTINGS'
    // Xft/DPI, the text size in it), followed while the game runs; 0 where
    // none is published.
    double textDotsPerInch = 0;
    // The colours of the desktop's own theme, where it publishes them.
    std::optional<ThemeColours> colours;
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
// for the desktop's text size, so that the text size counts once. Where an
// X desktop publishes its resolution for text (textDotsPerInch), the form is
// drawn at that resolution, whatever the toolkit read at start. Where the
// resolution comes from X and is a whole multiple of 96 dpi times the text
// size, it carries the text size (which carried remembers for it); a
// resolution carried was seen to carry before still carries what it did.
double FormScale(double textScale, bool resolutionFromX11, double screenDotsPerInch,
                 CarriedTextScale& carried, double textDotsPerInch = 0);

}  // namespace zirvo
