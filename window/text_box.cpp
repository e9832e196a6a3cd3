#include "text_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QString>
#include <algorithm>

#include "accessible_factory.h"

namespace zirvo {
namespace {

class AccessibleTextBox final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit AccessibleTextBox(QLineEdit* box)
        : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? box().text() : QAccessibleWidget::text(kind);
    }

    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind == QAccessible::Value) {
            box().setText(text);
        } else {
            QAccessibleWidget::setText(kind, text);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !box().isReadOnly();
        state.readOnly = box().isReadOnly();
        state.selectableText = true;
        return state;
    }

    // -- text -----------------------------------------------------------

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !box().hasSelectedText()) return;
        *start = box().selectionStart();
        *end = box().selectionEnd();
    }
    int selectionCount() const override { return box().hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) box().deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) box().setSelection(start, end - start);
    }

    int cursorPosition() const override { return box().cursorPosition(); }
    void setCursorPosition(int position) override { box().setCursorPosition(position); }

    QString text(int start, int end) const override { return box().text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(box().text().size()); }

    QRect characterRect(int offset) const override {
        // From the start of the text as the box shows it unscrolled.
        const QString shown = box().text();
        const QFontMetrics metrics(box().font());
        const QRect area = box().contentsRect().marginsRemoved(box().textMargins());
        const int left = area.left() + metrics.horizontalAdvance(shown.left(offset));
        const int width = metrics.horizontalAdvance(shown.mid(offset, 1));
        return QRect(box().mapToGlobal(QPoint(left, area.top())), QSize(width, area.height()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return box().cursorPositionAt(box().mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override {
        box().setCursorPosition(end);
        box().setCursorPosition(start);
    }

    QString attributes(int offset, int* start, int* end) const override {
        // A plain box: all of its text is one run, with no attributes.
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *start = *end = -1;
            return QString();
        }
        *start = 0;
        *end = count;
        return QString();
    }

    // -- editable text --------------------------------------------------

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        const QString old = box().text();
        const auto from = std::clamp<qsizetype>(start, 0, old.size());
        const auto to = std::clamp<qsizetype>(end, from, old.size());
        box().setText(old.left(from) + text + old.mid(to));
    }

private:
    QLineEdit& box() const { return *static_cast<QLineEdit*>(widget()); }
};

QAccessibleInterface* AccessibleTextBoxFor(const QString& className, QObject* object) {
    if (className == QLatin1String(TextBox::staticMetaObject.className())) {
        return new AccessibleTextBox(static_cast<TextBox*>(object));
    }
    return nullptr;
}

}  // namespace

TextBox::TextBox(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    InstallAccessibleFactoryOnce<&AccessibleTextBoxFor>();
}

}  // namespace zirvo
