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
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "form_colours.h"
#include "form_layout.h"
#include "form_style.h"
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

// Puts a control where the table says, at a resolution, its own font (if
// it has one) scale times its size.
void PlaceControl(QWidget& widget, const ControlLayout& c, double dotsPerInch, double fontScale,
                  const QStringList& families, int formLeft = 0) {
    const auto px = [dotsPerInch](int twips) { return TwipsToPixels(twips, dotsPerInch); };
    const int left = c.container == "Form1" ? formLeft : 0;
    widget.setGeometry(left + px(c.left), px(c.top), px(c.width), px(c.height));
    if (c.fontPoints != kForm1.fontPoints) {
        widget.setFont(LayoutFont(c.fontPoints * fontScale, families));
    }
}

// A label drawn after a text box that it overlaps would hide the box's
// edge there ("Guesses Taken:" runs a pixel into the count box): the label
// leaves the box's pixels to the box.
void KeepTextBoxesWhole(QWidget& form) {
    for (auto* label : form.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        QRegion shown(label->rect());
        for (auto* box : form.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect overlap = label->geometry().intersected(box->geometry());
            if (!overlap.isEmpty()) shown -= overlap.translated(-label->pos());
        }
        if (shown == QRegion(label->rect())) {
            label->clearMask();
        } else {
            label->setMask(shown);
        }
    }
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

void ApplyLook(QWidget& form, const DesktopLook& look, double scale) {
    const FormColours colours = ColoursFor(QApplication::palette(), look);
    form.setPalette(colours.form);
    form.setAutoFillBackground(true);
    FormStyle::Look lines;
    lines.lineWidth = std::max(1, static_cast<int>(std::lround(scale)));
    lines.highContrast = look.highContrast;
    lines.buttonEdge = colours.buttonEdge;
    lines.frameInFormText = colours.ownColours;
    auto* style = form.findChild<FormStyle*>(QString(), Qt::FindDirectChildrenOnly);
    if (style != nullptr) style->setLook(lines);
    // The controls and any box the form has open (the win box, a window of
    // its own, which takes no colours from the form by itself).
    const QPalette& buttons = colours.buttons;
    for (auto* button : form.findChildren<QPushButton*>()) button->setPalette(buttons);
    for (auto* box : form.findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        box->setPalette(colours.form);
        for (auto* button : box->findChildren<QPushButton*>()) {
            button->setPalette(buttons);
            if (style != nullptr && button->style() != style) button->setStyle(style);
        }
        // In the desktop's font, as large as the form is.
        QFont font = QApplication::font();
        if (scale != 1.0 && font.pointSizeF() > 0) {
            font.setPointSizeF(font.pointSizeF() * scale);
        } else if (scale != 1.0 && font.pixelSize() > 0) {
            font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * scale)));
        }
        if (box->font() != font) {
            box->setFont(font);
            box->adjustSize();
        }
    }
    form.update();
}

void UseDesktopFont() {
    QGuiApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

void PlaceForm(QWidget& form, double screenDotsPerInch, double scale, FormSizing sizing) {
    const double dotsPerInch = screenDotsPerInch * scale;
    const auto px = [dotsPerInch](int twips) { return TwipsToPixels(twips, dotsPerInch); };
    const QStringList families = form.font().families();
    form.setFont(LayoutFont(kForm1.fontPoints * scale, families));
    int left = 0;
    if (sizing == FormSizing::Fixed) {
        form.setFixedSize(px(kForm1.clientWidth), px(kForm1.clientHeight));
    } else {
        left = std::max(0, (form.width() - px(kForm1.clientWidth)) / 2);
    }
    for (const ControlLayout& c : kForm1Controls) {
        if (auto* widget = form.findChild<QWidget*>(ToQString(c.name))) {
            PlaceControl(*widget, c, dotsPerInch, scale, families, left);
        }
    }
    KeepTextBoxesWhole(form);
}

Form1Controls BuildForm(QWidget& form, const QStringList& families) {
    const QScreen* screen = form.screen();
    const double dotsPerInch = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    const auto px = [dotsPerInch](int twips) { return TwipsToPixels(twips, dotsPerInch); };

    form.setObjectName(QStringLiteral("Form1"));
    form.setWindowTitle(QString());
    form.setFont(LayoutFont(kForm1.fontPoints, families));
    form.setFixedSize(px(kForm1.clientWidth), px(kForm1.clientHeight));

    auto* style = new FormStyle;
    QHash<QString, QWidget*> built;
    built.insert(form.objectName(), &form);
    std::vector<const ControlLayout*> focusOrder;
    {
        const FormFaceWhileBuilding formFace(form.font());
        for (const ControlLayout& c : kForm1Controls) {
            QWidget* widget = CreateControl(c, built.value(ToQString(c.container)));
            widget->setObjectName(ToQString(c.name));
            PlaceControl(*widget, c, dotsPerInch, 1.0, families);
            widget->setStyle(style);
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

    KeepTextBoxesWhole(form);
    // Made a child of the form last, the style outlives the controls that use it.
    style->setParent(&form);
    ApplyLook(form, DesktopLook{}, 1.0);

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
