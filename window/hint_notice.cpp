#include "hint_notice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "accessible_factory.h"

namespace zirvo {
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
    text_->setObjectName(QString::fromLatin1(kNoticeName) + QLatin1String("Text"));
    text_->setGeometry(0, 0, 0, 0);
    notice_->hide();  // until the first hint; showing the window does not show it
}

void HintNotice::announce(const QString& hint) {
    notice_->hide();
    text_->setText(hint);
    notice_->show();
}

}  // namespace zirvo
