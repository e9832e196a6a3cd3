#include "form_colours.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zirvo {
namespace {

// GNOME's dark style, as its own programs draw it.
QPalette GnomeDarkPalette() {
    const QColor window(0x24, 0x24, 0x24);
    const QColor text(0xff, 0xff, 0xff);
    const QColor button(0x3a, 0x3a, 0x3a);
    const QColor accent(0x35, 0x84, 0xe4);
    // This constructor derives a full palette from the two colours, so roles not set below, and
    // the disabled group, still hold a value.
    QPalette palette(button, window);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, window);
        palette.setColor(group, QPalette::AlternateBase, button);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
        palette.setColor(group, QPalette::Midlight, QColor(0x42, 0x42, 0x42));
        palette.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x30));
        palette.setColor(group, QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
        palette.setColor(group, QPalette::Shadow, QColor(0x00, 0x00, 0x00));
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, text);
        palette.setColor(group, QPalette::Link, QColor(0x78, 0xae, 0xed));
        palette.setColor(group, QPalette::ToolTipBase, QColor(0x38, 0x38, 0x38));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x91, 0x91, 0x91));
    }
    // Has to follow the loop, which gives the accent to both groups: selections turn grey when the
    // window is inactive.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x4a, 0x4a, 0x4a));
    const QColor faded(0x91, 0x91, 0x91);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, faded);
    }
    for (const auto role : {QPalette::Window, QPalette::Base}) {
        palette.setColor(QPalette::Disabled, role, window);
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    return palette;
}

// Averages each channel, rounding down, and leaves the result opaque: 0x24 (36) and 0xff (255)
// give 291 / 2 = 145.
QColor Midway(const QColor& a, const QColor& b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

QColor Mix(const QColor& a, const QColor& b, double towardB) {
    const auto channel = [towardB](int from, int to) {
        return static_cast<int>(std::lround(from + (to - from) * towardB));
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a.rgb() & 0xffffffu);
    const double lb = RelativeLuminance(b.rgb() & 0xffffffu);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text colour that stands out from its background at 7:1 or more: the
// theme's own where it does, else black or white, whichever stands out more.
QColor Readable(const QColor& text, const QColor& background) {
    constexpr double kTextContrast = 7.0;
    if (Contrast(text, background) >= kTextContrast) return text;
    const QColor black(Qt::black), white(Qt::white);
    return Contrast(black, background) >= Contrast(white, background) ? black : white;
}

// A control's edge: midway between the window and its text, or nearer the
// text where midway stands out from the window at less than 3:1.
QColor Edge(const QColor& window, const QColor& text) {
    constexpr double kEdgeContrast = 3.0;
    QColor edge = Midway(window, text);
    for (double towardText = 0.6; Contrast(edge, window) < kEdgeContrast && towardText <= 1.0;
         towardText += 0.1) {
        edge = Mix(window, text, towardText);
    }
    return edge;
}

// What the style draws behind a button's caption: a face a little lighter
// than the button's colour and less saturated, darker ones lightened more.
QColor ButtonFace(const QColor& button) {
    const int gray = qGray(button.rgb());
    QColor face = button.lighter(100 + std::max(1, (180 - gray) / 6));
    face.setHsv(face.hue(), face.saturation() * 3 / 4, face.value());
    return face.lighter(113);
}

// A button's colours from a theme's window colours: the caption in the
// theme's window text where it stands out at 7:1 or more from the face the
// style draws (as from the colour itself), else in black or white; where
// neither does, the button a shade further from its caption.
std::pair<QColor, QColor> ButtonColours(QColor button, const QColor& themeText) {
    constexpr double kTextContrast = 7.0;
    const auto legible = [&](const QColor& text, const QColor& colour) {
        return std::min(Contrast(text, colour), Contrast(text, ButtonFace(colour)));
    };
    const QColor black(Qt::black), white(Qt::white);
    for (int step = 0; step < 20; ++step) {
        for (const QColor& text : {themeText, black, white}) {
            if (legible(text, button) >= kTextContrast) return {button, text};
        }
        const bool lightCaption = legible(white, button) > legible(black, button);
        button = lightCaption ? button.darker(110) : button.lighter(110);
    }
    return {button, legible(white, button) > legible(black, button) ? white : black};
}

// The palette of a desktop theme's own colours: text boxes in its base and
// text colours, windows and buttons in its window colours.
QPalette ThemePalette(const ThemeColours& theme, const QPalette& desktop) {
    const QColor base = QColor::fromRgb(theme.base);
    const QColor text = Readable(QColor::fromRgb(theme.text), base);
    const QColor window = QColor::fromRgb(theme.window);
    const QColor windowText = Readable(QColor::fromRgb(theme.windowText), window);
    const QColor selection = QColor::fromRgb(theme.selection);
    const QColor selectionText = Readable(QColor::fromRgb(theme.selectionText), selection);
    const auto [button, buttonText] = ButtonColours(window, QColor::fromRgb(theme.windowText));
    QPalette palette(button, window);
    const bool dark = base.lightnessF() < text.lightnessF();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, windowText);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, buttonText);
        palette.setColor(group, QPalette::BrightText, text);
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, selectionText);
        palette.setColor(group, QPalette::ToolTipBase, window);
        palette.setColor(group, QPalette::ToolTipText, windowText);
        palette.setColor(group, QPalette::Link, desktop.color(group, QPalette::Link));
        palette.setColor(group, QPalette::Light, dark ? window.lighter(130) : window.lighter(150));
        palette.setColor(group, QPalette::Midlight, window.lighter(115));
        palette.setColor(group, QPalette::Mid, window.darker(130));
        palette.setColor(group, QPalette::Dark, window.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        const QColor shown = palette.color(QPalette::Active, role);
        const QColor behind = palette.color(
            QPalette::Active, role == QPalette::Text ? QPalette::Base : QPalette::Window);
        palette.setColor(QPalette::Disabled, role, Midway(shown, behind));
    }
    return palette;
}

constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive,
                                            QPalette::Disabled};

}  // namespace

// Equal lightness counts as light, since the comparison is strict.
bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Base).lightnessF() <
           palette.color(QPalette::Active, QPalette::Text).lightnessF();
}

FormColours ColoursFor(const QPalette& desktop, const DesktopLook& look) {
    // The desktop theme's own colours where it publishes them; where they
    // (or the toolkit's palette) are light while the desktop asks for its
    // dark style, GNOME's dark ones.
    const bool themeDark = look.colours.has_value() && IsDark(*look.colours);
    const bool lightPalette = look.colours.has_value() ? !themeDark : !IsDarkPalette(desktop);
    const bool ownDark = look.dark && lightPalette;
    const bool themeColours = look.colours.has_value() && !ownDark;
    const QPalette base = ownDark        ? GnomeDarkPalette()
                          : themeColours ? ThemePalette(*look.colours, desktop)
                                         : desktop;

    // Every role of the window colours set on the form, so that the text
    // boxes take them too, and not the colours a desktop's theme may give
    // text boxes of their own (GNOME's, through Qt 6.8, a shade darker).
    QPalette form = base;
    for (const auto group : kGroups) {
        const QColor background = base.color(group, QPalette::Base);
        const QColor text = base.color(group, QPalette::Text);
        form.setColor(group, QPalette::Window, background);
        form.setColor(group, QPalette::Base, background);
        form.setColor(group, QPalette::WindowText, text);
        form.setColor(group, QPalette::Text, text);
    }
    QPalette buttons = base;
    const QColor background = form.color(QPalette::Active, QPalette::Window);
    const QColor text = form.color(QPalette::Active, QPalette::WindowText);
    if (look.highContrast) {
        for (const auto group : kGroups) {
            const QColor groupText = form.color(group, QPalette::WindowText);
            for (QPalette* palette : {&form, &buttons}) {
                palette->setColor(group, QPalette::Button, background);
                palette->setColor(group, QPalette::ButtonText, groupText);
                palette->setColor(group, QPalette::Highlight, groupText);
                palette->setColor(group, QPalette::HighlightedText, background);
            }
        }
    }
    return FormColours{form, buttons, look.highContrast ? text : Edge(background, text),
                       ownDark || themeColours || look.highContrast};
}

}  // namespace zirvo
