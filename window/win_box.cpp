#include "win_box.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QString>
#include <QWidget>
#include <QWindow>

#include "accessible_factory.h"
#include "app_identity.h"
#include "quiet_description.h"

namespace zirvo {
namespace {

// Desktops draw a window's title in a bold face a little larger than the
// one programs use, beside the frame's buttons: the width that shows the
// whole title there.
int WidthForTitle(const QString& title) {
    QFont font = QApplication::font();
    font.setBold(true);
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * 1.2);
    } else {
        font.setPixelSize(font.pixelSize() * 6 / 5);
    }
    const QFontMetrics metrics(font);
    // The frame's close button and its margins on either side of the title.
    return metrics.horizontalAdvance(title) + 4 * metrics.height();
}

constexpr const char* kWinBoxName = "WinBox";
// The box's own label for its text (Qt's name for it).
constexpr const char* kBoxTextName = "qt_msgbox_label";

// The box's text as screen readers meet it: not as a label of its own but
// as the description of its one button, so that "You Win!" is said once as
// the box appears, with the button, and again on Where Am I in it.
class TextOfTheButton : public QAccessibleWidget {
public:
    explicit TextOfTheButton(QWidget* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* AccessibleBoxText(const QString&, QObject* object) {
    const auto* label = qobject_cast<QLabel*>(object);
    if (label != nullptr && label->objectName() == QLatin1String(kBoxTextName) &&
        label->parentWidget() != nullptr &&
        label->parentWidget()->objectName() == QLatin1String(kWinBoxName)) {
        return new TextOfTheButton(static_cast<QWidget*>(object));
    }
    return nullptr;
}

// The box's label had its accessible interface made with the box, before
// the box had its name: it is made again, by the factory above.
void TakeBoxTextFromScreenReaders(QMessageBox& box) {
    InstallAccessibleFactoryOnce<&AccessibleBoxText>();
    auto* label = box.findChild<QLabel*>(QLatin1String(kBoxTextName));
    if (label == nullptr) return;
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
    if (made != nullptr && dynamic_cast<TextOfTheButton*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

// The box, in which the OK button is not the default button even once the
// box is shown: as it shows, Qt makes it the default all the same (seen
// with Qt 6.4 and 6.8, with the button's automatic default turned off).
class WinBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        for (QAbstractButton* button : buttons()) {
            if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(false);
        }
    }
};

// Presses a button with Enter or Return as they come to it, where it is
// neither a dialog's default button nor its automatic default.
class EnterPresses : public QObject {
public:
    explicit EnterPresses(QPushButton& button) : button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Enter || key == Qt::Key_Return) {
                button_.click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton& button_;
};

}  // namespace

void ShowWinBox(QWidget& window) {
    const QString title = QString::fromUtf8(kApplicationName);
    WinBox box(QMessageBox::NoIcon, title, QStringLiteral("You Win!"), QMessageBox::NoButton,
               &window);
    // Not the standard OK, which the desktop's style may give an icon and
    // a mnemonic: the plain "OK" of the classic box. It is not the box's
    // default button either: Qt names Enter as a default button's key, and
    // a screen reader says its last letter as a mnemonic ("OK button. r.").
    // The box's own keys below press it.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setAutoDefault(false);
    box.setEscapeButton(ok);
    box.setObjectName(QLatin1String(kWinBoxName));
    // Quietly: the box is yet to be shown, and a screen reader told of the
    // change now would say it once more after reading the button.
    DescribeQuietly(*ok, box.text());
    TakeBoxTextFromScreenReaders(box);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(
            new QSpacerItem(WidthForTitle(title), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A Wayland compositor knows nothing of the box's modality and lets the
    // player activate the game's window while the box is up, where Qt lets
    // no key in. The box's keys then close it all the same, wherever the
    // keys go, and the box asks for the activation back.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        auto* shortcut = new QShortcut(QKeySequence(key), &box);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, ok, &QPushButton::click);
    }
    // Enter and Return as they come to the button, once the box has the
    // keys. The keypad's Enter is not a shortcut: it is a screen reader's
    // Where Am I, and a shortcut would take it before the screen reader
    // is asked.
    EnterPresses enterPresses(*ok);
    ok->installEventFilter(&enterPresses);
    QObject::connect(
        qGuiApp, &QGuiApplication::focusWindowChanged, &box, [&box, &window](QWindow* focus) {
            if (focus != nullptr && focus == window.windowHandle() && box.isVisible()) {
                box.raise();
                box.activateWindow();
            }
        });
    box.exec();
}

}  // namespace zirvo
