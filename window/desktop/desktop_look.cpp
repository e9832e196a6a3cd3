#include "desktop_look.h"

#include <cmath>

namespace zirvo {
namespace {

// Whether a resolution is 96 dpi times the text size, times a whole screen
// scale. Xft.dpi is a whole number: 96 × 1.15 is written 110.
bool Carries(double dotsPerInch, double textScale) {
    const double screens = dotsPerInch / (96.0 * textScale);
    const double whole = std::round(screens);
    return whole >= 1 && std::abs(screens - whole) * 96.0 * textScale < 1.0;
}

}  // namespace

double FormScale(double textScale, bool resolutionFromX11, double screenDotsPerInch,
                 CarriedTextScale& carried) {
    if (!std::isfinite(textScale) || textScale <= 0) textScale = 1.0;
    if (!resolutionFromX11) return textScale;
    if (Carries(screenDotsPerInch, textScale)) {
        carried = CarriedTextScale{screenDotsPerInch, textScale};
        return 1.0;
    }
    if (carried.dotsPerInch == screenDotsPerInch) return textScale / carried.textScale;
    return textScale;
}

}  // namespace zirvo
