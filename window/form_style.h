// How the form's controls are drawn: the flat look of the classic form, on
// the desktop's own style.
#pragma once

#include <QColor>
#include <QProxyStyle>

namespace zirvo {

// The text boxes and the frame outlined with one thin line in the text
// colour, the frame's caption on its top edge, near its left end; the push
// buttons in the desktop's style with an edge that stands out from the
// window. With high contrast the buttons are drawn in the window's two
// colours, outlined in the text colour, and the focus is a line twice as
// thick (a button with the focus also in the colours reversed).
// Everything else is the desktop's own style.
class FormStyle final : public QProxyStyle {
    Q_OBJECT

public:
    struct Look {
        int lineWidth = 1;  // pixels of each outline
        bool highContrast = false;
        QColor buttonEdge;             // invalid: the desktop style's own edge only
        bool frameInFormText = false;  // else the desktop's text colour for dialogs
    };

    void setLook(const Look& look) { look_ = look; }
    const Look& look() const { return look_; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;

private:
    Look look_;
};

}  // namespace zirvo
