#include "win_box.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QShortcut>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QString>
#include <QWidget>
#include <QWindow>

#include "app_identity.h"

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

}  // namespace

void ShowWinBox(QWidget& window) {
    const QString title = QString::fromUtf8(kApplicationName);
    QMessageBox box(QMessageBox::NoIcon, title, QStringLiteral("You Win!"), QMessageBox::NoButton,
                    &window);
    // Not the standard OK, which the desktop's style may give an icon and
    // a mnemonic: the plain "OK" of the classic box.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // A screen reader says an alert's text as the alert appears: the Orca
    // of Qt 6.8's time (46 and later) its description, or only labels of
    // three words or more; Orca 43 reads its labels, and would say a
    // description as well.
    box.setAccessibleDescription(box.text());
#endif
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(
            new QSpacerItem(WidthForTitle(title), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A Wayland compositor knows nothing of the box's modality and lets the
    // player activate the game's window while the box is up, where Qt lets
    // no key in. The box's keys then close it all the same, wherever the
    // keys go, and the box asks for the activation back.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        auto* shortcut = new QShortcut(QKeySequence(key), &box);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, ok, &QPushButton::click);
    }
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
