#include "quiet_description.h"

#include <QAccessible>
#include <QString>
#include <QWidget>

namespace zirvo {

void DescribeQuietly(QWidget& widget, const QString& description) {
    // Qt hands every accessibility event to the update handler where one is
    // installed, instead of to the platform's screen reader bridge.
    const QAccessible::UpdateHandler tell =
        QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    widget.setAccessibleDescription(description);
    QAccessible::installUpdateHandler(tell);
}

}  // namespace zirvo
