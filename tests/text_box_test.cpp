// An assistive tool edits a text box as the player can, whatever lengths,
// offsets and texts its calls carry.
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QString>
#include <QTest>
#include <limits>
#include <vector>

#include "text_box.h"

namespace zirvo {
namespace {

constexpr int kLargest = std::numeric_limits<int>::max();
constexpr int kSmallest = std::numeric_limits<int>::min();
constexpr int kCapacity = TextBox::kAssistiveCapacity;

QString Nines(qsizetype count) { return QString(count, QLatin1Char('9')); }

// The text Qt's bridge hands an insertion: the caller's, resized to the
// length the caller named.
QString AsTheBridgeHandsIt(const QString& text, int length) {
    // Growing a QString this way leaves the added characters uninitialized, so a test cannot
    // foretell them. A shorter length cuts the text, "abc" with 2 giving "ab", and a negative one
    // leaves it empty.
    QString resized(text);
    resized.resize(length);
    return resized;
}

enum class Edit { Insert, Delete, Replace };

// Lengths and offsets count UTF-16 units, so one character outside the basic plane takes two. The
// default maxLength leaves the box without a limit of its own.
struct EditCase {
    const char* name;
    QString before;
    Edit edit;
    int start;
    int end;  // unused for an insertion
    QString text;
    int length;  // the caller's length of an insertion
    QString after;
    int maxLength = kLargest;
};

// Room is what kCapacity leaves after the text that stays. Inserting into "150" leaves kCapacity -
// 3; replacing its middle character keeps two, so kCapacity - 2 nines fit. Offsets are brought
// into the text first: in the last case the start becomes 3 and the end 0, which removes nothing
// and inserts "7" at 3, giving "1507". With a limit of 4, "15" and "a" leave one unit free, too
// little for a surrogate pair, so the pair is dropped whole.
std::vector<EditCase> Cases() {
    const QString megabyte = Nines(1 << 20);
    const QString digitZero = QString::fromUtf8("\xF0\x9D\x9F\x98");  // a surrogate pair
    return {
        {"a length far past the text", "150", Edit::Insert, 0, 0, "9", 1 << 20, "9150"},
        {"a length past the text by one", "150", Edit::Insert, 3, 0, "9", 2, "1509"},
        {"no length", "150", Edit::Insert, 0, 0, Nines(100000), 0, "150"},
        {"a negative length", "150", Edit::Insert, 0, 0, "9", -1, "150"},
        {"a length inside the text", "150", Edit::Insert, 1, 0, "abc", 2, "1ab50"},
        {"the largest offset", "150", Edit::Insert, kLargest, 0, "7", 1, "1507"},
        {"the smallest offset", "150", Edit::Insert, kSmallest, 0, "7", 1, "7150"},
        {"a megabyte into the room left", "150", Edit::Insert, 0, 0, megabyte, 1 << 20,
         Nines(kCapacity - 3) + "150"},
        {"a megabyte past the text, far past", "150", Edit::Insert, 3, 0, megabyte, 1 << 24,
         "150" + Nines(kCapacity - 3)},
        {"a megabyte set", "150", Edit::Replace, 0, 3, megabyte, 0, Nines(kCapacity)},
        {"a megabyte set over part", "150", Edit::Replace, 1, 2, megabyte, 0,
         "1" + Nines(kCapacity - 2) + "0"},
        {"the box's own limit", "150", Edit::Insert, 0, 0, "123456", 6, "12150", 5},
        {"a box the player filled past the room", Nines(5000), Edit::Insert, 0, 0, "1", 1,
         Nines(5000)},
        {"a box the player filled, emptied", Nines(5000), Edit::Delete, 1, kLargest, {}, 0, "9"},
        {"a pair of surrogates cut by the limit", "15", Edit::Insert, 2, 0, "a" + digitZero, 3,
         "15a", 4},
        {"a pair of surrogates that fits", "15", Edit::Insert, 2, 0, "a" + digitZero, 3,
         "15a" + digitZero, 5},
        {"every offset", "150", Edit::Delete, kSmallest, kLargest, {}, 0, ""},
        {"an end before the start", "150", Edit::Delete, 2, 1, {}, 0, "150"},
        {"a replacement at both ends", "150", Edit::Replace, kLargest, kSmallest, "7", 0, "1507"},
    };
}

// Only the insertion goes through the resized text, because only that call carries a length; a
// replacement passes its text as it is.
void Apply(QAccessibleEditableTextInterface& edit, const EditCase& c) {
    switch (c.edit) {
        case Edit::Insert:
            edit.insertText(c.start, AsTheBridgeHandsIt(c.text, c.length));
            break;
        case Edit::Delete:
            edit.deleteText(c.start, c.end);
            break;
        case Edit::Replace:
            edit.replaceText(c.start, c.end, c.text);
            break;
    }
}

// qFatal ends the program, so the reference returned never comes from a null pointer. Qt keeps the
// interface for as long as the box lives: callers must not delete it or use it after the box is
// gone.
QAccessibleEditableTextInterface& EditingOf(TextBox& box) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
    if (accessible == nullptr || accessible->editableTextInterface() == nullptr) {
        qFatal("the text box has no editable text interface");
    }
    return *accessible->editableTextInterface();
}

class TextBoxTest : public QObject {
    Q_OBJECT

private slots:
    // The box holds what the call asked for, as far as it can hold it, and
    // never what Qt's bridge adds past the caller's text.
    void anEditHoldsWhatWasAskedWithinTheBoxsRoom() {
        for (const EditCase& c : Cases()) {
            TextBox box(c.before, nullptr);
            // Set before the edit, which has to respect it: with a limit of 5, "150" has room for
            // two characters, so "123456" adds only "12".
            box.setMaxLength(c.maxLength);
            Apply(EditingOf(box), c);
            // The report gives the size and the first 12 characters, since some of these texts run
            // to thousands.
            QVERIFY2(box.text() == c.after,
                     qPrintable(QStringLiteral("%1: %2 characters, \"%3\", not \"%4\"")
                                    .arg(QLatin1String(c.name))
                                    .arg(box.text().size())
                                    .arg(box.text().left(12), c.after.left(12))));
        }
    }

    // A box the player cannot edit refuses every edit of an assistive tool.
    void aBoxThePlayerCannotEditRefusesEveryEdit() {
        const auto readOnly = [](TextBox& box) { box.setReadOnly(true); };
        const auto disabled = [](TextBox& box) { box.setEnabled(false); };
        // The plus turns each lambda into a plain function pointer. Without it the two would have
        // different types and the braced list would not compile.
        for (const auto& lock : {+readOnly, +disabled}) {
            for (const EditCase& c : Cases()) {
                TextBox box(c.before, nullptr);
                lock(box);
                Apply(EditingOf(box), c);
                QVERIFY2(box.text() == c.before, c.name);
            }
        }
        TextBox box(QStringLiteral("0"), nullptr);
        box.setReadOnly(true);
        // A tool must also be told of the lock, not just have its edits refused, so the reported
        // state is checked too.
        const QAccessible::State state = QAccessible::queryAccessibleInterface(&box)->state();
        QVERIFY(state.readOnly);
        QVERIFY(!state.editable);
    }
};

}  // namespace
}  // namespace zirvo

// Creates the application object that widgets need and then runs the private slots as tests.
QTEST_MAIN(zirvo::TextBoxTest)
#include "text_box_test.moc"
