#include "form_style.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QStyleOption>
#include <algorithm>

namespace zirvo {
namespace {

constexpr int kCaptionLeft = 6;     // from the frame's left edge
constexpr int kCaptionPadding = 2;  // clear of the outline on each side

void Outline(QPainter& painter, const QRect& r, const QColor& colour, int width) {
    const int w = std::max(1, std::min({width, r.width() / 2, r.height() / 2}));
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), colour);
    painter.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), colour);
}

bool HasFocus(const QStyleOption& option) { return (option.state & QStyle::State_HasFocus) != 0; }

}  // namespace

void FormStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    const int line = look_.lineWidth;
    switch (element) {
        case PE_PanelLineEdit: {
            painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
            const bool focusRing = look_.highContrast && HasFocus(*option);
            Outline(*painter, option->rect, option->palette.color(QPalette::Text),
                    focusRing ? 2 * line : line);
            return;
        }
        case PE_FrameGroupBox:
            Outline(*painter, option->rect, option->palette.color(QPalette::WindowText), line);
            return;
        case PE_FrameFocusRect:
            // The button's own colours show its focus.
            if (look_.highContrast) return;
            break;
        default:
            break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FormStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // The whole button, as a push button asks its style to draw it: some
    // styles draw its parts without asking the proxy again.
    if (element != CE_PushButton || button == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const int line = look_.lineWidth;
    if (!look_.highContrast) {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (look_.buttonEdge.isValid()) Outline(*painter, option->rect, look_.buttonEdge, line);
        return;
    }
    // The button's own two colours, which the desktop's style may have
    // shaded for the pointer over it.
    const QPalette& own = widget != nullptr ? widget->palette() : option->palette;
    const auto group = option->palette.currentColorGroup();
    const QColor background = own.color(group, QPalette::Button);
    const QColor text = own.color(group, QPalette::ButtonText);
    const bool focus = HasFocus(*option);
    const bool down = (option->state & (State_Sunken | State_On)) != 0;
    QColor fill = focus ? text : background;
    if (down) {
        // Pressed: a quarter of the way to the other colour.
        const QColor other = focus ? background : text;
        fill = QColor((3 * fill.red() + other.red()) / 4, (3 * fill.green() + other.green()) / 4,
                      (3 * fill.blue() + other.blue()) / 4);
    }
    painter->fillRect(option->rect, fill);
    Outline(*painter, option->rect, text, focus ? 2 * line : line);
    QStyleOptionButton label = *button;
    label.palette.setColor(QPalette::ButtonText, focus ? background : text);
    label.state &= ~(State_HasFocus | State_MouseOver);
    label.rect = subElementRect(SE_PushButtonContents, button, widget);
    QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
}

QRect FormStyle::subElementRect(SubElement element, const QStyleOption* option,
                                const QWidget* widget) const {
    // Inside the outline, at its thickest, a pixel of room left and right.
    if (element == SE_LineEditContents) {
        const int m = look_.highContrast ? 2 * look_.lineWidth : look_.lineWidth;
        return option->rect.adjusted(m + 1, m, -m - 1, -m);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect FormStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                SubControl part, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
    // The frame's top edge runs through the middle of its caption.
    const QRect frame = option->rect.adjusted(0, option->fontMetrics.height() / 2, 0, 0);
    const int line = look_.lineWidth;
    switch (part) {
        case SC_GroupBoxFrame:
            return frame;
        case SC_GroupBoxContents:
            return frame.adjusted(line, line, -line, -line);
        case SC_GroupBoxLabel:
            return QRect(option->rect.left() + kCaptionLeft + kCaptionPadding, option->rect.top(),
                         option->fontMetrics.horizontalAdvance(box->text),
                         option->fontMetrics.height());
        default:
            return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

void FormStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The caption keeps at least the width the desktop's style gives it,
    // centred in it, and the outline stops short of it on both sides.
    QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
    caption.setWidth(
        std::max(caption.width(),
                 QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget).width()));
    const QRect gap = caption.adjusted(-kCaptionPadding, 0, kCaptionPadding, 0);

    // The outline is in the desktop's own text colour for dialogs, as the
    // frames of other applications are, where the form is in the desktop's
    // colours; else in the form's text colour. The caption is in the
    // window's text.
    QPalette outline = look_.frameInFormText ? box->palette : QApplication::palette(widget);
    outline.setCurrentColorGroup(box->palette.currentColorGroup());

    painter->save();
    painter->setClipRegion(QRegion(option->rect).subtracted(QRegion(gap)));
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(*box);
    frame.palette = outline;
    frame.rect = subControlRect(control, option, SC_GroupBoxFrame, widget);
    drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
    painter->restore();

    QPalette palette = box->palette;
    if (box->textColor.isValid()) palette.setColor(QPalette::WindowText, box->textColor);
    int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!styleHint(SH_UnderlineShortcut, option, widget)) alignment |= Qt::TextHideMnemonic;
    drawItemText(painter, caption, alignment, palette, (box->state & State_Enabled) != 0, box->text,
                 QPalette::WindowText);
}

}  // namespace zirvo
