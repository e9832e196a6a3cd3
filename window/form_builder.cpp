#include "form_builder.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <algorithm>
#include <limits>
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

// The flat look: text boxes and the frame outlined with one thin line.
QString FlatTextBoxStyle() {
    return QStringLiteral(
        "QLineEdit { border: 1px solid palette(text); background: palette(base);"
        " color: palette(text); padding: 0px 1px; }");
}

QString FlatFrameStyle(const QFont& font) {
    const int halfCaption = QFontMetrics(font).height() / 2;
    return QStringLiteral(
               "QGroupBox { border: 1px solid palette(window-text); margin-top: %1px; }"
               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
               " left: 6px; padding: 0px 2px; }"
               // a style sheet drops the palette it inherits, so the hint
               // label is given the window's colours here again
               "QLabel { background-color: palette(base); color: palette(text); }")
        .arg(halfCaption);
}

template <typename T>
T* Named(const QHash<QString, QWidget*>& built, const char* name) {
    auto* widget = qobject_cast<T*>(built.value(QString::fromLatin1(name)));
    Q_ASSERT(widget != nullptr);
    return widget;
}

}  // namespace

QFont LayoutFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Helvetica")});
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

Form1Controls BuildForm(QWidget& form) {
    const QScreen* screen = form.screen();
    const double dotsPerInch = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    const auto px = [dotsPerInch](int twips) { return TwipsToPixels(twips, dotsPerInch); };

    form.setObjectName(QStringLiteral("Form1"));
    form.setWindowTitle(QString());
    form.setFont(LayoutFont(kForm1.fontPoints));
    form.setFixedSize(px(kForm1.clientWidth), px(kForm1.clientHeight));

    QHash<QString, QWidget*> built;
    built.insert(form.objectName(), &form);
    std::vector<const ControlLayout*> focusOrder;
    for (const ControlLayout& c : kForm1Controls) {
        QWidget* widget = CreateControl(c, built.value(ToQString(c.container)));
        widget->setObjectName(ToQString(c.name));
        widget->setGeometry(px(c.left), px(c.top), px(c.width), px(c.height));
        if (c.fontPoints != kForm1.fontPoints) widget->setFont(LayoutFont(c.fontPoints));
        if (c.kind == ControlKind::TextBox) widget->setStyleSheet(FlatTextBoxStyle());
        if (c.kind == ControlKind::Frame) widget->setStyleSheet(FlatFrameStyle(form.font()));
        built.insert(widget->objectName(), widget);
        if (TakesFocus(c.kind)) focusOrder.push_back(&c);
    }

    std::sort(
        focusOrder.begin(), focusOrder.end(),
        [](const ControlLayout* a, const ControlLayout* b) { return a->tabIndex < b->tabIndex; });
    for (std::size_t i = 1; i < focusOrder.size(); ++i) {
        QWidget::setTabOrder(built.value(ToQString(focusOrder[i - 1]->name)),
                             built.value(ToQString(focusOrder[i]->name)));
    }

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
