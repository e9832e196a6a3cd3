/*
 * Works out the two palettes and the edge colour that ApplyLook hands to the form, its buttons and
 * its style. ColoursFor first settles on one base palette, the desktop's or the built-in dark one,
 * then derives the form's and the buttons' palettes from separate copies of it. High contrast is
 * laid over both copies last, because it reads the window colours already written into the form's.
 * Nothing is kept between calls, so a changed desktop look needs a new call.
 */
#include "form_colours.h"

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

constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive,
                                            QPalette::Disabled};

}  // namespace

// Equal lightness counts as light, since the comparison is strict.
bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Base).lightnessF() <
           palette.color(QPalette::Active, QPalette::Text).lightnessF();
}

FormColours ColoursFor(const QPalette& desktop, const DesktopLook& look) {
    // A desktop palette that is already dark is kept, so its own shades survive; the built-in one
    // steps in only when dark is asked for and the palette is still light.
    const bool ownDark = look.dark && !IsDarkPalette(desktop);
    const QPalette base = ownDark ? GnomeDarkPalette() : desktop;

    // Every role of the window colours set on the form, so that the text
    // boxes take them too, and not the colours a desktop's theme may give
    // text boxes of their own (GNOME's, through Qt 6.8, a shade darker).
    QPalette form = base;
    // Going group by group keeps disabled text in its own fainter colour instead of the active
    // one.
    for (const auto group : kGroups) {
        const QColor background = base.color(group, QPalette::Base);
        const QColor text = base.color(group, QPalette::Text);
        form.setColor(group, QPalette::Window, background);
        form.setColor(group, QPalette::Base, background);
        form.setColor(group, QPalette::WindowText, text);
        form.setColor(group, QPalette::Text, text);
    }
    QPalette buttons = base;
    // The active background serves all three groups under high contrast, while the text is still
    // read per group.
    const QColor background = form.color(QPalette::Active, QPalette::Window);
    const QColor text = form.color(QPalette::Active, QPalette::WindowText);
    if (look.highContrast) {
        for (const auto group : kGroups) {
            const QColor groupText = form.color(group, QPalette::WindowText);
            for (QPalette* palette : {&form, &buttons}) {
                palette->setColor(group, QPalette::Button, background);
                palette->setColor(group, QPalette::ButtonText, groupText);
                // Selected text swaps the two colours, so a selection adds no third one.
                palette->setColor(group, QPalette::Highlight, groupText);
                palette->setColor(group, QPalette::HighlightedText, background);
            }
        }
    }
    // The last field is true under high contrast even when the base is the desktop's palette;
    // ApplyLook passes it on, and the frame is then outlined in the form's text colour.
    return FormColours{form, buttons, look.highContrast ? text : Midway(background, text),
                       ownDark || look.highContrast};
}

}  // namespace zirvo
