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
#include <QInputMethod>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMargins>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QShortcut>
#include <QShowEvent>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "accessible_factory.h"
#include "app_identity.h"
#include "fixed_size.h"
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
//
// Over a window that fills a phone's screen (on Wayland) it gives the keys
// back to the game's window before it goes. A box that goes with the keys
// leaves an on-screen keyboard off for good: Qt 6.8 takes the text input as enabled on every
// surface the keys enter, the box's too, and is never told to disable it
// on a surface that is gone; the text input turned on again in the guess
// box is then no change to the desktop (phoc's relay to the keyboard), and
// the keyboard does not come back. Left with the keys first, the box's
// surface has its text input disabled, and the guess box's enabled anew.
class WinBox : public QMessageBox {
public:
    WinBox(const QString& title, const QString& text, QWidget& window)
        : QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, &window),
          window_(window) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &WinBox::followFocus);
        handBack_.setSingleShot(true);
        handBack_.setInterval(kHandBackMs);
        connect(&handBack_, &QTimer::timeout, this, &WinBox::finish);
    }

    void done(int result) override {
        result_ = result;
        if (handingBack_) return;
        if (!handsBackTheKeys()) {
            QMessageBox::done(result);
            return;
        }
        handingBack_ = true;
        handBack_.start();
        tellKeyboardOfTheWindow();
        window_.activateWindow();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        for (QAbstractButton* button : buttons()) {
            if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(false);
        }
        if (!event->spontaneous()) askedFor_ = pos();
    }

    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::WindowActivate:
            case QEvent::UpdateRequest:
                centreOverTheWindow();
                break;
            default:
                break;
        }
        return handled;
    }

private:
    // Where a desktop does not give the window the keys (it may refuse a
    // program's own request), the box goes all the same.
    static constexpr int kHandBackMs = 1000;

    // Where the game's window fills the screen, as on a phone whose shell
    // maximizes every window and whose keyboard is on the screen. A
    // desktop that keeps a box modal (GNOME's, KDE's) gives its parent no
    // keys while it is up, and the box would wait for nothing.
    bool handsBackTheKeys() const {
        return QGuiApplication::platformName() == QLatin1String("wayland") && isActiveWindow() &&
               window_.windowHandle() != nullptr && window_.isMaximized();
    }

    // Qt places the box over the middle of the game's window by its guess
    // of the frames, made before the box has one. An X11 window manager
    // that keeps the place a program asks for puts the box's frame there,
    // off the middle by what the guess missed (about a title bar). Once the
    // box's frame stands where it was asked to be, the box is moved over
    // the middle of the game's frame, once. A window manager that places
    // the box itself is left to it, and a Wayland compositor gives a
    // program's window no place of its own.
    void centreOverTheWindow() {
        if (!askedFor_ || QGuiApplication::platformName() != QLatin1String("xcb")) return;
        QWindow* handle = windowHandle();
        const QWindow* game = window_.windowHandle();
        if (handle == nullptr || game == nullptr || !handle->isExposed()) return;
        const QMargins frame = handle->frameMargins();
        if (frame.isNull() || game->frameMargins().isNull()) return;
        const QPoint askedFor = *askedFor_;
        askedFor_.reset();
        if (handle->framePosition() != askedFor && handle->position() != askedFor) return;
        const QRect box = handle->frameGeometry();
        const QPoint middle = game->frameGeometry().center() - (box.center() - box.topLeft());
        // Moved by its client area's place, which Qt hands the window
        // manager as it is; a frame's place it turns into a request by frame
        // margins it may not have read again yet.
        if (middle != box.topLeft())
            handle->setPosition(handle->position() + middle - box.topLeft());
    }

    void followFocus(QWindow* focus) {
        if (focus == nullptr || focus != window_.windowHandle() || !isVisible()) return;
        if (handingBack_) {
            finish();
            return;
        }
        // A Wayland compositor knows nothing of the box's modality and
        // lets the player activate the game's window while the box is up,
        // where Qt lets no key in: the box asks for the activation back.
        raise();
        activateWindow();
    }

    // Qt 6.8 tells the keyboard, as the text input is turned on again, only
    // what differs from what it told it last, though turning it on resets
    // it all: the keyboard would open on letters where the game's window
    // asks for digits. Qt reads the box's focused button as the text input
    // is turned on in the game's window: the button has the window's hints,
    // after Qt has told the keyboard another (whether to capitalize, which
    // digits do not heed).
    void tellKeyboardOfTheWindow() {
        QWidget* focus = window_.focusWidget();
        QWidget* button = focusWidget();
        if (focus == nullptr || button == nullptr) return;
        const Qt::InputMethodHints hints = focus->inputMethodHints();
        button->setInputMethodHints(hints ^ Qt::ImhNoAutoUppercase);
        if (QGuiApplication::focusObject() == button) {
            QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
        }
        button->setInputMethodHints(hints);
    }

    void finish() {
        if (!handingBack_) return;
        handingBack_ = false;
        handBack_.stop();
        QMessageBox::done(result_);
    }

    QWidget& window_;
    // Where Qt asked for the box's frame to be as it showed the box, until
    // the box is placed over the middle of the window.
    std::optional<QPoint> askedFor_;
    QTimer handBack_;
    bool handingBack_ = false;
    int result_ = 0;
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
    WinBox box(title, QStringLiteral("You Win!"), window);
    // Not the standard OK, which the desktop's style may give an icon and
    // a mnemonic: the plain "OK" of the classic box. It is not the box's
    // default button either: Qt names Enter as a default button's key, and
    // a screen reader says its last letter as a mnemonic ("OK button. r.").
    // The box's own keys below press it.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setAutoDefault(false);
    box.setEscapeButton(ok);
    box.setObjectName(QLatin1String(kWinBoxName));
    // phoc gives the box its frame only after its first configure, and
    // Qt 6.8 keeps the size it had before: all but the title cut off.
    new KeepsFixedSize(box);
    // Quietly: the box is yet to be shown, and a screen reader told of the
    // change now would say it once more after reading the button.
    DescribeQuietly(*ok, box.text());
    TakeBoxTextFromScreenReaders(box);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(
            new QSpacerItem(WidthForTitle(title), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Where the player has activated the game's window while the box is
    // up, the box's keys close it all the same, wherever the keys go.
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
    box.exec();
}

}  // namespace zirvo
