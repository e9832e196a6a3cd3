// The window's flat look, pixel for pixel: the form as the builder makes it,
// against the same form drawn by the style sheets that first described that
// look (kept here as the reference), in the states the player sees: as it
// opens, played (texts in every box, the focus in the guess box), with a long
// hint, and in a light and a dark palette. Run once at a device pixel ratio
// of 1 and once at 2.
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "form1.h"
#include "shown_form.h"

using namespace zirvo;

namespace {

// The flat look as style sheets: text boxes and the frame outlined with one
// thin line, the frame's caption on its top edge.
void ApplyReferenceStyleSheets(Form1& form) {
    const Form1Controls& c = form.controls();
    for (QLineEdit* box : {c.Text1, c.Text2, c.Text3}) {
        const QFont font = box->font();
        if (box->testAttribute(Qt::WA_SetStyle)) box->setStyle(nullptr);
        box->setStyleSheet(
            QStringLiteral("QLineEdit { border: 1px solid palette(text); background: palette(base);"
                           " color: palette(text); padding: 0px 1px; }"));
        // A sheet set on a shown control drops its font; the builder set
        // them on new controls, which kept theirs.
        box->setFont(font);
    }
    const QFont frameFont = c.Frame1->font();
    const QFont hintFont = c.Label2->font();
    if (c.Frame1->testAttribute(Qt::WA_SetStyle)) c.Frame1->setStyle(nullptr);
    const int halfCaption = QFontMetrics(form.font()).height() / 2;
    c.Frame1->setStyleSheet(
        QStringLiteral(
            "QGroupBox { border: 1px solid palette(window-text); margin-top: %1px; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            " left: 6px; padding: 0px 2px; }"
            "QLabel { background-color: palette(base); color: palette(text); }")
            .arg(halfCaption));
    c.Frame1->setFont(frameFont);
    c.Label2->setFont(hintFont);
}

using Step = std::function<void(Form1&)>;

// Where two pictures differ: the first differing pixel and how many do.
QString Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return QStringLiteral("sizes differ");
    int count = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (count++ == 0) first = QPoint(x, y);
            }
        }
    }
    if (count == 0) return {};
    return QStringLiteral("%1 pixels differ, the first at %2,%3 (%4 instead of %5)")
        .arg(count)
        .arg(first.x())
        .arg(first.y())
        .arg(QColor(a.pixel(first)).name(), QColor(b.pixel(first)).name());
}

}  // namespace

class FlatLookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The text cursor shown steadily, so that both pictures catch it alike.
        QApplication::setCursorFlashTime(0);
    }

    void theFormLooksAsTheStyleSheetsDrewIt_data() {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("windowText");
        QTest::addColumn<Step>("step");
        const Step opened = [](Form1&) {};
        const Step played = [](Form1& form) {
            const Form1Controls& c = form.controls();
            QTest::keyClicks(c.Text1, QStringLiteral("37"));
            form.enterGuess();
            QTest::keyClicks(c.Text1, QStringLiteral("12.5"));
            c.Text2->setText(QStringLiteral("typed over"));
        };
        const Step longHint = [](Form1& form) {
            QTest::keyClicks(form.controls().Text1, QStringLiteral("150"));
            form.enterGuess();
            form.controls().Text3->setFocus();
        };
        // The last palette's dialog text differs from its text: the window
        // takes its text colour from the text, wherever it is drawn.
        for (const auto& [name, base, text, windowText] :
             {std::tuple{"light", QColor(Qt::white), QColor(Qt::black), QColor(Qt::black)},
              std::tuple{"dark", QColor(0x20, 0x20, 0x24), QColor(0xe8, 0xe8, 0xe8),
                         QColor(0xe8, 0xe8, 0xe8)},
              std::tuple{"two text colours", QColor(Qt::white), QColor(0x20, 0x20, 0x80),
                         QColor(0x80, 0x20, 0x20)}}) {
            QTest::addRow("%s, as it opens", name) << base << text << windowText << opened;
            QTest::addRow("%s, played", name) << base << text << windowText << played;
            QTest::addRow("%s, a long hint", name) << base << text << windowText << longHint;
        }
    }

    void theFormLooksAsTheStyleSheetsDrewIt() {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        QFETCH(QColor, windowText);
        QFETCH(Step, step);
        const QPalette original = QApplication::palette();
        QPalette desktop = original;
        desktop.setColor(QPalette::Base, base);
        desktop.setColor(QPalette::Text, text);
        desktop.setColor(QPalette::WindowText, windowText);
        desktop.setColor(QPalette::Window, base.lighter(110));
        QApplication::setPalette(desktop);

        // One window at a time, so that each is the active one when taken.
        const auto take = [&](bool asReference) {
            auto form = ShownForm();
            if (asReference) ApplyReferenceStyleSheets(*form);
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form.get())) return QImage();
            step(*form);
            return form->grab().toImage();
        };
        const QImage builtShot = take(false);
        const QImage referenceShot = take(true);
        QApplication::setPalette(original);
        QVERIFY(!builtShot.isNull() && !referenceShot.isNull());

        QCOMPARE(builtShot.devicePixelRatio(), referenceShot.devicePixelRatio());
        const QString difference = Difference(builtShot, referenceShot);
        if (!difference.isEmpty()) {
            const QString name = QString::fromLatin1(QTest::currentDataTag())
                                     .replace(QRegularExpression(QStringLiteral("\\W+")), "-");
            builtShot.save(QDir::temp().filePath(QStringLiteral("flat-look-%1.png").arg(name)));
            referenceShot.save(
                QDir::temp().filePath(QStringLiteral("flat-look-%1-reference.png").arg(name)));
        }
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_MAIN(FlatLookTest)
#include "flat_look_test.moc"
