// An accessible description given without a word to screen readers.
#pragma once

class QString;
class QWidget;

namespace zirvo {

// Gives widget its accessible description without telling screen readers
// of the change: they read it the next time they read the widget. Told,
// they would say a focused widget's new description as news, in an order
// of their own (Orca handles a focus before what came just before it).
void DescribeQuietly(QWidget& widget, const QString& description);

}  // namespace zirvo
