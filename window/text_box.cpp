#include "text_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringView>
#include <algorithm>

#include "accessible_factory.h"

namespace zirvo {
namespace {

// A stretch of a box's text, from start up to end; {-1, -1} is none.
struct Span {
    int start;
    int end;
};

constexpr Span kNoSpan{-1, -1};

bool IsBlank(QChar c) { return c.isSpace(); }

// The stretch of one boundary type that holds offset, in a single line of
// text: a character; a word, which is a run of blanks or of anything else;
// or, for sentences, lines, paragraphs and no boundary, the whole text.
// An offset at the end of the text belongs to the last stretch.
Span SpanAt(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const int count = static_cast<int>(text.size());
    if (offset < 0 || offset > count) return kNoSpan;
    switch (type) {
        case QAccessible::CharBoundary:
            return offset < count ? Span{offset, offset + 1} : Span{count, count};
        case QAccessible::WordBoundary: {
            if (count == 0) return Span{0, 0};
            const int inside = offset < count ? offset : count - 1;
            const bool blank = IsBlank(text[inside]);
            int start = inside;
            while (start > 0 && IsBlank(text[start - 1]) == blank) --start;
            int end = inside + 1;
            while (end < count && IsBlank(text[end]) == blank) ++end;
            return Span{start, end};
        }
        default:
            return Span{0, count};
    }
}

// The stretch just before or after the one that holds offset; an empty
// stretch at the text's start or end where there is none.
Span SpanBefore(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const Span at = SpanAt(text, offset, type);
    if (at.start < 0) return kNoSpan;
    if (at.start == 0) return Span{0, 0};
    return SpanAt(text, at.start - 1, type);
}

Span SpanAfter(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const Span at = SpanAt(text, offset, type);
    const int count = static_cast<int>(text.size());
    if (at.start < 0) return kNoSpan;
    if (at.end >= count) return Span{count, count};
    return SpanAt(text, at.end, type);
}

// At most room characters of the text an assistive tool sent for an
// insertion, read no further. Qt's own bridge hands the insertion the
// caller's text resized to the length the caller named: beyond the caller's
// own characters comes a U+0000 and then memory nobody wrote, up to any
// length. No text on the bus holds a U+0000, so the caller's ends at the
// first one. A pair of surrogates cut by the room goes whole.
QStringView CallersText(QStringView text, qsizetype room) {
    QStringView kept = text.first(std::clamp<qsizetype>(room, 0, text.size()));
    const qsizetype end = kept.indexOf(QChar(u'\0'));
    if (end >= 0) kept = kept.first(end);
    if (!kept.isEmpty() && kept.size() < text.size() && kept.back().isHighSurrogate()) {
        kept.chop(1);
    }
    return kept;
}

QString Answer(const QString& text, Span span, int* start, int* end) {
    *start = span.start;
    *end = span.end;
    return span.start < 0 ? QString() : text.mid(span.start, span.end - span.start);
}

class AccessibleTextBox final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit AccessibleTextBox(TextBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText),
          count_(static_cast<int>(box->text().size())) {
        QObject::connect(box, &QLineEdit::textChanged, box,
                         [this](const QString& text) { count_ = static_cast<int>(text.size()); });
    }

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
        if (index != 0) return;
        const Span span = Within(start, end);
        box().setSelection(span.start, span.end - span.start);
    }

    int cursorPosition() const override { return box().cursorPosition(); }
    void setCursorPosition(int position) override { box().setCursorPosition(position); }

    QString text(int start, int end) const override {
        const Span span = Within(start, end);
        return box().text().mid(span.start, span.end - span.start);
    }
    int characterCount() const override { return static_cast<int>(box().text().size()); }

    QRect characterRect(int offset) const override {
        // Qt's answer to the extents of a range asks for every offset in it,
        // however far outside the text: those have no rectangle, at once.
        if (offset < 0 || offset > count_) return QRect();
        const QString shown = box().text();
        // Where the box draws its text: its line, as high as the caret is
        // drawn, and each character as far from the caret as the text
        // between them is wide (the box's frame, margins and scrolling are
        // all in the caret's place).
        const QFontMetrics metrics(box().font());
        const QRect caret = box().CaretRect();
        const int left = caret.center().x() + metrics.horizontalAdvance(shown.left(offset)) -
                         metrics.horizontalAdvance(shown.left(box().cursorPosition()));
        const int width = metrics.horizontalAdvance(shown.mid(offset, 1));
        return QRect(box().mapToGlobal(QPoint(left, caret.top())), QSize(width, caret.height()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return box().cursorPositionAt(box().mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override {
        box().setCursorPosition(end);
        box().setCursorPosition(start);
    }

    // Qt's own answers here walk the text with a boundary finder that, on a
    // text of blanks alone, never finds the end of a word; the box's are
    // its own, for its one line.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        const QString shown = box().text();
        return Answer(shown, SpanBefore(shown, offset, type), start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        const QString shown = box().text();
        return Answer(shown, SpanAt(shown, offset, type), start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        const QString shown = box().text();
        return Answer(shown, SpanAfter(shown, offset, type), start, end);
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

    // Qt's bridge makes cutting a delete and pasting an insertion, and
    // setting the whole text a replacement: every edit comes here.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        if (box().isReadOnly() || !box().isEnabled()) return;  // the player cannot either
        const Span replaced = Within(start, end);
        const int kept = count_ - (replaced.end - replaced.start);
        const int capacity = std::min(box().maxLength(), TextBox::kAssistiveCapacity);
        const QStringView inserted = CallersText(text, capacity - kept);
        if (inserted.isEmpty() && replaced.start == replaced.end) return;
        const QString old = box().text();
        QString edited;
        edited.reserve(kept + inserted.size());
        edited.append(QStringView(old).first(replaced.start))
            .append(inserted)
            .append(QStringView(old).sliced(replaced.end));
        box().setText(edited);
    }

private:
    TextBox& box() const { return *static_cast<TextBox*>(widget()); }

    // Two offsets as a stretch of the text, however far outside it either
    // lies; an end before the start is the start.
    Span Within(int start, int end) const {
        const int from = std::clamp(start, 0, count_);
        return Span{from, std::clamp(end, from, count_)};
    }

    int count_;  // the length of the box's text, kept as it changes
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
