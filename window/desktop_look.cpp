/*
 * Compares the resolution with multiples of the scaled 96 dpi, within one dpi.
 */
#include "desktop_look.h"

#include <cmath>

namespace zirvo {

double FormScale(double textScale, bool resolutionFromX11, double screenDotsPerInch) {
    if (!std::isfinite(textScale) || textScale <= 0) return 1.0;
    if (!resolutionFromX11 || textScale == 1.0) return textScale;
    // At text size 1.25, 240 dpi gives 2, so 1.0 is returned; 96 dpi gives 0.8, 24 dpi off, so
    // 1.25 is.
    const double screens = screenDotsPerInch / (96.0 * textScale);
    const double whole = std::round(screens);
    // Xft.dpi is a whole number: 96 × 1.15 is written 110.
    const bool carried = whole >= 1 && std::abs(screens - whole) * 96.0 * textScale < 1.0;
    return carried ? 1.0 : textScale;
}

}  // namespace zirvo
