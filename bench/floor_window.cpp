// The toolkit's floor for the start-up benchmark: a bare Qt Widgets window
// with the game's twelve controls, drawn exactly as the game draws them (the
// same layout table, fonts, palette and style sheets), and nothing else: no
// game, no handlers, no icon, no application names, no accessibility names.

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <limits>
#include <map>
#include <string_view>

#include "form_layout.h"

using namespace zirvo;

namespace {

QFont Font(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setPointSizeF(points);
    return font;
}

QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget form;
    const double dpi = form.screen() != nullptr ? form.screen()->logicalDotsPerInch() : 96.0;
    const auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
    form.setFont(Font(kForm1.fontPoints));
    form.setFixedSize(px(kForm1.clientWidth), px(kForm1.clientHeight));

    std::map<std::string_view, QWidget*> containers{{"Form1", &form}};
    QLineEdit* guessBox = nullptr;
    for (const ControlLayout& c : kForm1Controls) {
        QWidget* parent = containers.at(c.container);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::Frame: {
                const int halfCaption = QFontMetrics(form.font()).height() / 2;
                widget = new QGroupBox(Text(c.caption), parent);
                widget->setStyleSheet(
                    QStringLiteral(
                        "QGroupBox { border: 1px solid palette(window-text); margin-top: %1px; }"
                        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top "
                        "left; left: 6px; padding: 0px 2px; }"
                        "QLabel { background-color: palette(base); color: palette(text); }")
                        .arg(halfCaption));
                containers.emplace(c.name, widget);
                break;
            }
            case ControlKind::Label: {
                auto* label = new QLabel(Text(c.caption), parent);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(true);
                label->setAutoFillBackground(true);
                label->setTextFormat(Qt::PlainText);
                widget = label;
                break;
            }
            case ControlKind::TextBox: {
                auto* box = new QLineEdit(Text(c.caption), parent);
                box->setMaxLength(std::numeric_limits<int>::max());
                box->setStyleSheet(QStringLiteral(
                    "QLineEdit { border: 1px solid palette(text); background: palette(base);"
                    " color: palette(text); padding: 0px 1px; }"));
                if (c.name == "Text1") guessBox = box;
                widget = box;
                break;
            }
            case ControlKind::PushButton: {
                auto* button = new QPushButton(Text(c.caption), parent);
                button->setAutoDefault(false);
                widget = button;
                break;
            }
        }
        widget->setGeometry(px(c.left), px(c.top), px(c.width), px(c.height));
        if (c.fontPoints != kForm1.fontPoints) widget->setFont(Font(c.fontPoints));
    }

    // The window's colours: the desktop's window background and text.
    QPalette palette = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Base));
        palette.setColor(group, QPalette::WindowText, palette.color(group, QPalette::Text));
    }
    form.setPalette(palette);
    form.setAutoFillBackground(true);
    for (auto* button : form.findChildren<QPushButton*>()) {
        button->setPalette(QApplication::palette(button));
    }

    form.show();
    guessBox->setFocus();
    return QApplication::exec();
}
