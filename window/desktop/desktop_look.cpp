/*
 * Judges whether a theme is dark by comparing the luminance of its base and its text, and works
 * out how much larger than the screen's resolution the form is drawn. That scale leaves out the
 * part of the text size that X's resolution already holds; the caller keeps CarriedTextScale
 * between calls.
 */
#include "desktop_look.h"

#include <cmath>

namespace zirvo {
namespace {

// Whether a resolution is 96 dpi times the text size, times a whole screen
// scale. Xft.dpi is a whole number: 96 × 1.15 is written 110.
bool Carries(double dotsPerInch, double textScale) {
    const double screens = dotsPerInch / (96.0 * textScale);
    const double whole = std::round(screens);
    // At 110 dpi and 1.15, 110 / 110.4 rounds to 1 and misses by 0.4 dpi: carried. At 96 and 1.25
    // it misses by 24.
    return whole >= 1 && std::abs(screens - whole) * 96.0 * textScale < 1.0;
}

}  // namespace

double RelativeLuminance(std::uint32_t rgb) {
    const auto channel = [](std::uint32_t value) {
        const double c = static_cast<double>(value & 0xffu) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

bool IsDark(const ThemeColours& colours) {
    return RelativeLuminance(colours.base) < RelativeLuminance(colours.text);
}

double FormScale(double textScale, bool resolutionFromX11, double screenDotsPerInch,
                 CarriedTextScale& carried, double textDotsPerInch) {
    if (!std::isfinite(textScale) || textScale <= 0) textScale = 1.0;
    if (!resolutionFromX11) return textScale;
    if (std::isfinite(textDotsPerInch) && textDotsPerInch > 0 && screenDotsPerInch > 0) {
        return textDotsPerInch / screenDotsPerInch;
    }
    if (Carries(screenDotsPerInch, textScale)) {
        carried = CarriedTextScale{screenDotsPerInch, textScale};
        return 1.0;
    }
    // Carried 1.25 at 120 dpi, now 1.5: the form grows by 1.5 / 1.25 = 1.2.
    if (carried.dotsPerInch == screenDotsPerInch) return textScale / carried.textScale;
    return textScale;
}

}  // namespace zirvo
