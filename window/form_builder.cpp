#include "form_builder.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "form_layout.h"
#include "text_box.h"

namespace zirvo {
namespace {

QString ToQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A label that keeps its rectangle: a caption too wide for it breaks at word
// boundaries, and only the lines that fit whole are drawn, never the tops of
// the next one.
class CaptionLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const int lineHeight = fontMetrics().lineSpacing();
        const int wholeLines = std::max(1, area.height() / lineHeight);
        painter.setClipRect(area.x(), area.y(), area.width(),
                            std::min(area.height(), wholeLines * lineHeight));
        style()->drawItemText(&painter, area, int(alignment()) | Qt::TextWordWrap, palette(),
                              isEnabled(), text(), foregroundRole());
    }
};

QWidget* CreateControl(const ControlLayout& c, QWidget* container) {
    const QString caption = ToQString(c.caption);
    switch (c.kind) {
        case ControlKind::Frame:
            return new QGroupBox(caption, container);
        case ControlKind::Label: {
            auto* label = new CaptionLabel(caption, container);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            label->setAutoFillBackground(true);
            label->setTextFormat(Qt::PlainText);
            return label;
        }
        case ControlKind::TextBox: {
            auto* box = new TextBox(caption, container);
            box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            box->setMaxLength(std::numeric_limits<int>::max());
            return box;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(caption, container);
            button->setAutoDefault(false);
            button->setDefault(false);
            // Tab reaches it; a click leaves the focus where it was, and the
            // handlers put it into the guess box.
            button->setFocusPolicy(Qt::TabFocus);
            return button;
        }
    }
    return nullptr;
}

bool TakesFocus(ControlKind kind) {
    return kind == ControlKind::TextBox || kind == ControlKind::PushButton;
}

// The flat look: the text boxes and the frame outlined with one thin line in
// the text colour, the frame's caption on its top edge, near its left end.
// Everything else is the desktop's own style.
class FlatStyle final : public QProxyStyle {
public:
    // The frame's top edge runs through the middle of its caption, which is
    // this many pixels high.
    explicit FlatStyle(int captionHeight) : frameTop_(captionHeight / 2) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelLineEdit) {
            painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
            Outline(*painter, option->rect, option->palette.color(QPalette::Text));
            return;
        }
        if (element == PE_FrameGroupBox) {
            Outline(*painter, option->rect, option->palette.color(QPalette::WindowText));
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        // Inside the outline, a pixel of room left and right.
        if (element == SE_LineEditContents) return option->rect.adjusted(2, 1, -2, -1);
        return QProxyStyle::subElementRect(element, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || box == nullptr) {
            return QProxyStyle::subControlRect(control, option, part, widget);
        }
        const QRect frame = option->rect.adjusted(0, frameTop_, 0, 0);
        switch (part) {
            case SC_GroupBoxFrame:
                return frame;
            case SC_GroupBoxContents:
                return frame.adjusted(1, 1, -1, -1);
            case SC_GroupBoxLabel:
                return QRect(option->rect.left() + kCaptionLeft + kCaptionPadding,
                             option->rect.top(), option->fontMetrics.horizontalAdvance(box->text),
                             option->fontMetrics.height());
            default:
                return QProxyStyle::subControlRect(control, option, part, widget);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control != CC_GroupBox || box == nullptr) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The caption keeps at least the width the desktop's style gives it,
        // centred in it, and the outline stops short of it on both sides.
        QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
        caption.setWidth(std::max(
            caption.width(),
            QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget).width()));
        const QRect gap = caption.adjusted(-kCaptionPadding, 0, kCaptionPadding, 0);

        // The outline is in the desktop's own text colour for dialogs, as the
        // frames of other applications are; the caption in the window's text.
        QPalette desktop = QApplication::palette(widget);
        desktop.setCurrentColorGroup(box->palette.currentColorGroup());

        painter->save();
        painter->setClipRegion(QRegion(option->rect).subtracted(QRegion(gap)));
        QStyleOptionFrame frame;
        frame.QStyleOption::operator=(*box);
        frame.palette = desktop;
        frame.rect = subControlRect(control, option, SC_GroupBoxFrame, widget);
        drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
        painter->restore();

        QPalette palette = box->palette;
        if (box->textColor.isValid()) palette.setColor(QPalette::WindowText, box->textColor);
        int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
        if (!styleHint(SH_UnderlineShortcut, option, widget)) alignment |= Qt::TextHideMnemonic;
        drawItemText(painter, caption, alignment, palette, (box->state & State_Enabled) != 0,
                     box->text, QPalette::WindowText);
    }

private:
    static constexpr int kCaptionLeft = 6;     // from the frame's left edge
    static constexpr int kCaptionPadding = 2;  // clear of the outline on each side

    static void Outline(QPainter& painter, const QRect& r, const QColor& colour) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
        painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), colour);
        painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), colour);
    }

    int frameTop_;
};

// A text box lays its text out once while it is made, in the application's
// font, before it takes the form's. The application's font is the desktop's,
// which the window shows nowhere, and finding its face (the match, the
// fallbacks, the font file) costs as much as one of the form's own. While the
// controls are made, the application's font is the form's face, and then the
// desktop's again. It differs from the form's font in kerning, which chooses
// no face: were it the form's very font, Qt would record that the controls
// inherit nothing from the form, and a style sheet set on one of them later
// would draw it in the desktop's font.
class FormFaceWhileBuilding {
public:
    explicit FormFaceWhileBuilding(const QFont& form) : desktop_(QGuiApplication::font()) {
        QFont face = form;
        face.setKerning(!form.kerning());
        QGuiApplication::setFont(face);
    }
    ~FormFaceWhileBuilding() { QGuiApplication::setFont(desktop_); }
    FormFaceWhileBuilding(const FormFaceWhileBuilding&) = delete;
    FormFaceWhileBuilding& operator=(const FormFaceWhileBuilding&) = delete;

private:
    const QFont desktop_;
};

template <typename T>
T* Named(const QHash<QString, QWidget*>& built, const char* name) {
    auto* widget = qobject_cast<T*>(built.value(QString::fromLatin1(name)));
    Q_ASSERT(widget != nullptr);
    return widget;
}

}  // namespace

QStringList LayoutFamilies(const std::vector<std::string>& afterSubstitution) {
    QStringList preferred;
    for (const std::string_view family : kFaceFamilies) preferred.append(ToQString(family));
    // The first of them that the desktop has is the face the toolkit would
    // settle on for the whole list; naming it alone spares matching the
    // missing ones again for every size. A family counts as the desktop's
    // where the name its font rules put first for it is installed, as the
    // toolkit counts it.
    if (afterSubstitution.size() == kFaceFamilies.size()) {
        const QStringList installed = QFontDatabase::families();
        for (std::size_t i = 0; i < kFaceFamilies.size(); ++i) {
            if (installed.contains(ToQString(afterSubstitution[i]), Qt::CaseInsensitive)) {
                return {ToQString(kFaceFamilies[i])};
            }
        }
        return preferred;
    }
    for (const QString& family : preferred) {
        if (QFontDatabase::hasFamily(family)) return {family};
    }
    return preferred;
}

QFont LayoutFont(double points, const QStringList& families) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setPointSizeF(points);
    return font;
}

void ApplyWindowColours(QWidget& form) {
    // The desktop's window-background colour is what Qt calls Base (white in
    // a light theme); its Window role is the grey of dialogs and buttons.
    const QPalette desktop = QApplication::palette();
    QPalette palette = desktop;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, desktop.color(group, QPalette::Base));
        palette.setColor(group, QPalette::WindowText, desktop.color(group, QPalette::Text));
    }
    form.setPalette(palette);
    form.setAutoFillBackground(true);
    for (auto* button : form.findChildren<QPushButton*>()) {
        button->setPalette(QApplication::palette(button));
    }
}

void UseDesktopFont() {
    QGuiApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

Form1Controls BuildForm(QWidget& form, const QStringList& families) {
    const QScreen* screen = form.screen();
    const double dotsPerInch = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    const auto px = [dotsPerInch](int twips) { return TwipsToPixels(twips, dotsPerInch); };

    form.setObjectName(QStringLiteral("Form1"));
    form.setWindowTitle(QString());
    form.setFont(LayoutFont(kForm1.fontPoints, families));
    form.setFixedSize(px(kForm1.clientWidth), px(kForm1.clientHeight));

    auto* flat = new FlatStyle(QFontMetrics(form.font()).height());
    QHash<QString, QWidget*> built;
    built.insert(form.objectName(), &form);
    std::vector<const ControlLayout*> focusOrder;
    {
        const FormFaceWhileBuilding formFace(form.font());
        for (const ControlLayout& c : kForm1Controls) {
            QWidget* widget = CreateControl(c, built.value(ToQString(c.container)));
            widget->setObjectName(ToQString(c.name));
            widget->setGeometry(px(c.left), px(c.top), px(c.width), px(c.height));
            if (c.fontPoints != kForm1.fontPoints) {
                widget->setFont(LayoutFont(c.fontPoints, families));
            }
            if (c.kind == ControlKind::TextBox || c.kind == ControlKind::Frame) {
                widget->setStyle(flat);
            }
            built.insert(widget->objectName(), widget);
            if (TakesFocus(c.kind)) focusOrder.push_back(&c);
        }
    }

    std::sort(
        focusOrder.begin(), focusOrder.end(),
        [](const ControlLayout* a, const ControlLayout* b) { return a->tabIndex < b->tabIndex; });
    for (std::size_t i = 1; i < focusOrder.size(); ++i) {
        QWidget::setTabOrder(built.value(ToQString(focusOrder[i - 1]->name)),
                             built.value(ToQString(focusOrder[i]->name)));
    }

    // Made a child of the form last, the style outlives the controls that use it.
    flat->setParent(&form);
    ApplyWindowColours(form);

    return Form1Controls{
        Named<QGroupBox>(built, "Frame1"),     Named<QLabel>(built, "Label1"),
        Named<QLabel>(built, "Label2"),        Named<QLabel>(built, "Label3"),
        Named<QLabel>(built, "Label4"),        Named<QLabel>(built, "Label5"),
        Named<QLineEdit>(built, "Text1"),      Named<QLineEdit>(built, "Text2"),
        Named<QLineEdit>(built, "Text3"),      Named<QPushButton>(built, "Command1"),
        Named<QPushButton>(built, "Command2"), Named<QPushButton>(built, "Command3"),
    };
}

}  // namespace zirvo
