/*
 * Hands a hint to assistive technology by one of two routes fixed at compile time: an event sent
 * for the hint box, or a zero-sized child widget whose accessible role comes from a factory.
 */
#include "hint_notice.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#include <QAccessibleWidget>
#include <QLabel>

#include "accessible_factory.h"
#endif

namespace zirvo {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

HintNotice::HintNotice(QWidget& hintBox) : hintBox_(&hintBox) {}

void HintNotice::announce(const QString& hint) {
    QAccessibleAnnouncementEvent event(hintBox_, hint);
    QAccessible::updateAccessibility(&event);
}

#else

namespace {

constexpr const char* kNoticeName = "HintNotice";

QAccessibleInterface* AccessibleNotice(const QString&, QObject* object) {
    if (object->isWidgetType() && object->objectName() == QLatin1String(kNoticeName)) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    }
    return nullptr;
}

}  // namespace

HintNotice::HintNotice(QWidget& hintBox)
    : notice_(new QWidget(&hintBox)), text_(new QLabel(notice_)) {
    InstallAccessibleFactoryOnce<&AccessibleNotice>();
    notice_->setObjectName(QString::fromLatin1(kNoticeName));
    notice_->setGeometry(0, 0, 0, 0);
    notice_->setFocusPolicy(Qt::NoFocus);
    // The suffix keeps the factory's exact name match from taking the label for a notice too.
    text_->setObjectName(QString::fromLatin1(kNoticeName) + QLatin1String("Text"));
    text_->setGeometry(0, 0, 0, 0);
    notice_->hide();  // until the first hint; showing the window does not show it
}

void HintNotice::announce(const QString& hint) {
    // Hiding first makes each show() a new appearance, even for a repeated hint; the text is set
    // in between so it is there when the notice appears.
    notice_->hide();
    text_->setText(hint);
    notice_->show();
}

#endif

}  // namespace zirvo
