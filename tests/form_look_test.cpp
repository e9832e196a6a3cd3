// The form in each look the desktop may ask for, measured as a player sees
// it: the pixels of the window as drawn give the background, the contrast
// of every text with what is behind it, and of every control's edge with
// the window; the size follows the desktop's text size; and a change of the
// look while the game runs leaves the game as it was.
#include <QApplication>
#include <QColor>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fixed_source.h"
#include "form1.h"
#include "form_layout.h"
#include "win_box.h"

using namespace zirvo;

namespace {

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor& c) {
    // Undoes the sRGB curve, since luminance is a sum of linear light: values up to 0.04045 lie on
    // its straight part, the rest on the power part. Black gives 0 and white 1, as the three
    // weights below add up to 1.
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the two colours does not matter. Equal colours give 1 and black on white gives (1 +
// 0.05) / (0 + 0.05) = 21, so each result lies between 1 and 21.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel of an area that stands out most from a colour: a text's own
// colour, where its strokes fill whole pixels (the form's face is bold).
double MostContrast(const QImage& image, const QRect& area, const QColor& against) {
    // 1 is the contrast of a colour with itself, so a blank area, or one wholly outside the image,
    // yields 1 and fails any limit above that.
    double most = 1.0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            most = std::max(most, Contrast(image.pixelColor(x, y), against));
        }
    }
    return most;
}

// The colour most pixels of an area have.
QColor CommonColour(const QImage& image, const QRect& area) {
    // Counted by exact value, so each blended shade at the rim of a letter is a colour of its own
    // and the flat background wins.
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    }
    QRgb common = 0;
    // Below any count, so the first entry is always taken. An area outside the image has no
    // entries and comes out as black.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    return QColor(common);
}

// How well each of a control's sides stands out from the window: at the
// middle of each side, the most contrasting of the two outermost pixels;
// the weakest side counts.
double EdgeContrast(const QImage& image, const QRect& r, const QColor& window, bool topToo) {
    const QPoint middle = r.center();
    // QRect::right() and bottom() are the last pixels inside the rectangle, so the second point of
    // each pair steps inwards by one. Two pixels are tried so that a line drawn one pixel in still
    // counts.
    std::vector<std::vector<QPoint>> sides = {
        {{r.left(), middle.y()}, {r.left() + 1, middle.y()}},
        {{r.right(), middle.y()}, {r.right() - 1, middle.y()}},
        {{middle.x(), r.bottom()}, {middle.x(), r.bottom() - 1}}};
    // The top is optional because a group box has its caption there, which can interrupt or lower
    // the line.
    if (topToo) sides.push_back({{middle.x(), r.top()}, {middle.x(), r.top() + 1}});
    // The highest ratio there is, so the first side measured can only lower it or leave it equal.
    double weakest = 21.0;
    for (const auto& side : sides) {
        double best = 1.0;
        for (const QPoint& p : side) best = std::max(best, Contrast(image.pixelColor(p), window));
        weakest = std::min(weakest, best);
    }
    return weakest;
}

// Goes through mapTo because a control may sit inside another one, where its own position is
// relative to that parent. The result is used to index the grabbed image, which needs one image
// pixel for each widget pixel.
QRect InForm(const QWidget& form, const QWidget& control) {
    return QRect(control.mapTo(&form, QPoint(0, 0)), control.size());
}

// The single draw fixes the number to guess at 50, so the tests below know that 37 is too low and
// 50 wins. Unless a test passes its own announcer, a win opens no box that would wait for an
// answer.
std::unique_ptr<Form1> ShownForm(Form1::WinAnnouncer announce = [](QWidget&) {}) {
    auto form = std::make_unique<Form1>(std::make_unique<FixedSource>(std::vector{DrawFor(50)}),
                                        std::move(announce));
    form->load();
    return form;
}

DesktopLook Look(bool dark, bool highContrast, double textScale = 1.0) {
    DesktopLook look;
    look.dark = dark;
    look.highContrast = highContrast;
    look.textScale = textScale;
    return look;
}

}  // namespace

// Each test builds its own form, but the palettes of QApplication are shared by all of them, so a
// test that changes one puts it back after its form is gone. A slot ending in _data supplies the
// rows for the test of the same name.
class FormLookTest : public QObject {
    Q_OBJECT

private slots:
    // The large text rows matter for the edges too: line thickness follows the form's scale, so
    // the pixels measured shift with it.
    void everyTextAndEdgeStandsOut_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("highContrast");
        QTest::addColumn<double>("textScale");
        QTest::newRow("light") << false << false << 1.0;
        QTest::newRow("dark") << true << false << 1.0;
        QTest::newRow("high contrast") << false << true << 1.0;
        QTest::newRow("dark, high contrast") << true << true << 1.0;
        QTest::newRow("dark, large text") << true << false << 1.5;
        QTest::newRow("high contrast, large text") << false << true << 2.0;
    }

    void everyTextAndEdgeStandsOut() {
        QFETCH(bool, dark);
        QFETCH(bool, highContrast);
        QFETCH(double, textScale);
        auto form = ShownForm();
        form->activateWindow();
        // The guess box only has the keyboard focus once the window is active, and the focus line
        // is measured from the picture taken below, so the wait has to come first.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->followDesktop(Look(dark, highContrast, textScale));
        const Form1Controls& c = form->controls();
        const QImage shot = form->grab().toImage();

        // The window's background, in a corner no control covers.
        const QColor window = shot.pixelColor(1, shot.height() - 2);
        // The window is expected in the desktop's Base colour, the one for text fields, and not in
        // its Window colour.
        const QColor desktopBase = QApplication::palette().color(QPalette::Base);
        // This is for a desktop whose palette is not dark itself; aDarkDesktopPaletteStands has
        // the other case.
        if (dark) {
            QCOMPARE(window, QColor(0x24, 0x24, 0x24));  // GNOME's dark window
        } else {
            QCOMPARE(window, desktopBase);
        }

        // WCAG's enhanced level for text is 7:1, and its minimum for the outline of a control is
        // 3:1. High contrast raises the edges to 4.5:1, the ratio WCAG asks of ordinary text.
        const double textLeast = 7.0;
        const double edgeLeast = highContrast ? 4.5 : 3.0;
        for (const QLabel* label : {c.Label1, c.Label2, c.Label3, c.Label4, c.Label5}) {
            const QRect area = InForm(*form, *label);
            // Shows that the label has no background of its own, which is what makes the window's
            // colour the right one to measure its text against. A label without visible text would
            // fail the next check with a contrast of 1.
            QCOMPARE(CommonColour(shot, area), window);
            const double contrast = MostContrast(shot, area, window);
            QVERIFY2(
                contrast >= textLeast,
                qPrintable(QStringLiteral("%1: %2:1").arg(label->text()).arg(contrast, 0, 'f', 2)));
        }
        const QRect frame = InForm(*form, *c.Frame1);
        // Only the top quarter of the frame is searched, so the texts further down do not count:
        // at a height of 100 the bottom edge moves up by 75 and 25 rows remain. The 8 pixels on
        // the left leave out the frame's left line.
        QVERIFY(MostContrast(shot, frame.adjusted(8, 0, 0, -frame.height() * 3 / 4), window) >=
                textLeast);  // its caption
        QVERIFY2(EdgeContrast(shot, frame, window, false) >= edgeLeast, "the hint box's edge");

        const std::vector<QWidget*> boxesAndButtons = {c.Text1,    c.Text2,    c.Text3,
                                                       c.Command1, c.Command2, c.Command3};
        // The text boxes in the window's colours, whatever they hold.
        for (QLineEdit* box : {c.Text1, c.Text2, c.Text3}) {
            // Three pixels are taken off each side to keep the box's edge out of the count.
            QCOMPARE(CommonColour(shot, InForm(*form, *box).adjusted(3, 3, -3, -3)), window);
        }
        for (QWidget* control : boxesAndButtons) {
            const QRect area = InForm(*form, *control);
            const double edge = EdgeContrast(shot, area, window, true);
            QVERIFY2(edge >= edgeLeast, qPrintable(QStringLiteral("the edge of %1: %2:1")
                                                       .arg(control->objectName())
                                                       .arg(edge, 0, 'f', 2)));
        }
        for (QPushButton* button : {c.Command1, c.Command2, c.Command3}) {
            const QRect inner = InForm(*form, *button).adjusted(4, 4, -4, -4);
            // The fill is read from the picture because outside high contrast a button may differ
            // from the window, and its text has to stand out from the button.
            const QColor fill = CommonColour(shot, inner);
            // With high contrast a button is in the window's two colours.
            if (highContrast) QCOMPARE(fill, window);
            const double contrast = MostContrast(shot, inner, fill);
            QVERIFY2(contrast >= textLeast,
                     qPrintable(
                         QStringLiteral("%1: %2:1").arg(button->text()).arg(contrast, 0, 'f', 2)));
        }
        // Gives the count box something to measure. The first picture was taken before this, so a
        // second one is needed.
        c.Text2->setText(QStringLiteral("12"));
        const QImage typed = form->grab().toImage();
        const QRect count = InForm(*form, *c.Text2).adjusted(3, 3, -3, -3);
        QVERIFY(MostContrast(typed, count, window) >= textLeast);

        // With high contrast the focus is a line twice as thick: the guess
        // box, which has it, against the count box, which has not.
        const int line = std::max(1, static_cast<int>(std::lround(form->scale())));
        const QRect guessBox = InForm(*form, *c.Text1);
        const QRect countBox = InForm(*form, *c.Text2);
        const QColor text = form->palette().color(QPalette::WindowText);
        // Without the focus the comparison below would say nothing about the focus line.
        QCOMPARE(c.Text1->hasFocus(), true);
        // Checks both ways: with high contrast the pixel must have the text colour, and without it
        // must not.
        QCOMPARE(shot.pixelColor(guessBox.left() + line, guessBox.center().y()) == text,
                 highContrast);
        QCOMPARE(shot.pixelColor(countBox.left() + line, countBox.center().y()), window);
    }

    void aDarkDesktopPaletteStands() {
        // As KDE's Breeze Dark gives Qt its own dark colours.
        const QPalette before = QApplication::palette();
        // This constructor takes the button colour first and the window colour second. Base is
        // then set to a third colour, so the picture shows which of them the form uses for its
        // background.
        QPalette breezeDark(QColor(0x29, 0x2c, 0x30), QColor(0x20, 0x23, 0x26));
        breezeDark.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
        breezeDark.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
        breezeDark.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
        QApplication::setPalette(breezeDark);
        {
            auto form = ShownForm();
            form->followDesktop(Look(true, false));
            const QImage shot = form->grab().toImage();
            // Base of the palette above, not the 0x24 grey: a palette that is already dark is
            // kept, and so is its button colour in the next check.
            QCOMPARE(shot.pixelColor(1, shot.height() - 2), QColor(0x14, 0x16, 0x18));
            QCOMPARE(form->controls().Command1->palette().color(QPalette::Button),
                     QColor(0x29, 0x2c, 0x30));
        }
        QApplication::setPalette(before);
    }

    void theTextBoxesAreInTheWindowsColours() {
        // As GNOME's theme gives text boxes a shade of their own (Qt 6.8).
        QPalette shaded = QApplication::palette();
        shaded.setColor(QPalette::Base, QColor(0xf6, 0xf5, 0xf4));
        // The class name limits this palette to line edits. The general palette keeps its Base, so
        // a box that took the shade would differ from the window around it.
        QApplication::setPalette(shaded, "QLineEdit");
        {
            auto form = ShownForm();
            form->followDesktop(DesktopLook{});
            const QImage shot = form->grab().toImage();
            const QColor window = shot.pixelColor(1, shot.height() - 2);
            for (QLineEdit* box :
                 {form->controls().Text1, form->controls().Text2, form->controls().Text3}) {
                QCOMPARE(CommonColour(shot, InForm(*form, *box).adjusted(3, 3, -3, -3)), window);
            }
        }
        // Called without a class, palette() returns the general palette, which has not been
        // shaded, so line edits get the ordinary colours again.
        QApplication::setPalette(QApplication::palette(), "QLineEdit");
    }

    void theFormGrowsWithTheTextSize_data() {
        QTest::addColumn<double>("textScale");
        QTest::newRow("1.25") << 1.25;
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
    }

    void theFormGrowsWithTheTextSize() {
        QFETCH(double, textScale);
        auto form = ShownForm();
        const double dpi = form->screen()->logicalDotsPerInch();
        form->followDesktop(Look(false, false, textScale));
        // Text size acts as a higher resolution: at 96 dpi and a text scale of 1.5, lengths are
        // converted at 144 dpi. Each length is converted from twips by itself, so rounding does
        // not build up from an already rounded pixel size.
        const auto px = [&](int twips) { return TwipsToPixels(twips, dpi * textScale); };
        QCOMPARE(form->size(), QSize(px(kForm1.clientWidth), px(kForm1.clientHeight)));
        for (const ControlLayout& layout : kForm1Controls) {
            // The layout's name has to match the widget's object name. Its length is passed along
            // because the name is given as data and size, with no reliance on a closing zero.
            const auto* control = form->findChild<QWidget*>(
                QString::fromUtf8(layout.name.data(), static_cast<qsizetype>(layout.name.size())));
            QVERIFY(control != nullptr);
            // geometry() is relative to the parent, so the left and top of a control inside the
            // frame are measured from the frame.
            QCOMPARE(control->geometry(),
                     QRect(px(layout.left), px(layout.top), px(layout.width), px(layout.height)));
            QCOMPARE(control->font().pointSizeF(), layout.fontPoints * textScale);
        }
        // Nothing cut that is whole as designed: the hint and the texts fit.
        const Form1Controls& c = form->controls();
        // Label2 is left out: it shows the answer to a guess, so its text is not a fixed part of
        // the design.
        for (const QLabel* label : {c.Label1, c.Label3, c.Label4, c.Label5}) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
        }
        // Going back from a larger size must give the designed size exactly, which holds only if
        // sizes come from the layout and not from the present size.
        form->followDesktop(DesktopLook{});
        QCOMPARE(form->size(), QSize(TwipsToPixels(kForm1.clientWidth, dpi),
                                     TwipsToPixels(kForm1.clientHeight, dpi)));
    }

    void aChangeOfLookKeepsTheGameAsItWas() {
        auto form = ShownForm();
        const Form1Controls& c = form->controls();
        QTest::keyClicks(c.Text1, QStringLiteral("37"));
        QTest::mouseClick(c.Command1, Qt::LeftButton);
        QTest::keyClicks(c.Text1, QStringLiteral("8"));  // typed, not entered
        // Reads the controls afresh at each call, so one list can be compared with another taken
        // after a change of look.
        const auto game = [&] {
            return QStringList{c.Label2->text(), c.Text1->text(), c.Text2->text(), c.Text3->text(),
                               QString::number(c.Text1->cursorPosition())};
        };
        const QStringList before = game();
        // 37 is below 50, hence "Higher", one guess counted and 37 in the third box. The 8 stands
        // alone in the guess box with the cursor behind it, so a look that set the text again or
        // moved the cursor would show.
        QCOMPARE(before, (QStringList{"Higher", "8", "1", "37", "1"}));
        QCOMPARE(form->focusWidget(), c.Text1);
        // The looks follow one another on the same form, each starting from the last, and end with
        // the default one.
        for (const DesktopLook& look :
             {Look(true, false), Look(true, true, 1.5), Look(false, true, 1.25), DesktopLook{}}) {
            form->followDesktop(look);
            QCOMPARE(game(), before);
            QCOMPARE(form->focusWidget(), c.Text1);
            // A change of look must neither enter the 8 as a guess nor start the game again.
            QCOMPARE(form->state().GuessCount, 1);
        }
    }

    void anOpenWinBoxTakesTheNewLook() {
        QMessageBox* seen = nullptr;
        QColor background;
        double points = 0;
        // Declared before it is filled because the announcer refers to it; the announcer only runs
        // on a win, when the form is already in place.
        std::unique_ptr<Form1> form;
        form = ShownForm([&](QWidget& window) {
            // Queued before the box opens, because ShowWinBox holds up this function while the box
            // is open. The timer then fires from the box's own event loop, when there is a box to
            // find.
            QTimer::singleShot(0, [&] {
                seen = form->findChild<QMessageBox*>();
                if (seen == nullptr) return;
                form->followDesktop(Look(true, false, 1.5));
                // Colour and font are copied while the box is open, as it may be gone once
                // accept() has closed it. After that, seen is only compared with null.
                background = seen->palette().color(QPalette::Window);
                points = seen->font().pointSizeF();
                seen->accept();
            });
            ShowWinBox(window);
        });
        QTest::keyClicks(form->controls().Text1, QStringLiteral("50"));
        // Entering 50 wins, and the click returns after the box has been shown, restyled and
        // closed, so the results can be checked straight away.
        QTest::mouseClick(form->controls().Command1, Qt::LeftButton);
        QVERIFY(seen != nullptr);
        QCOMPARE(background, QColor(0x24, 0x24, 0x24));
        // The size comes from the application's font times the text scale, not from the fonts in
        // the form's layout.
        QCOMPARE(points, QApplication::font().pointSizeF() * 1.5);
        QCOMPARE(form->controls().Text2->text(), QStringLiteral("1"));
    }
};

// Supplies a main that creates the QApplication, which widgets and palettes need, and runs the
// slots. The moc output is included below because the class with Q_OBJECT is defined in this
// source file.
QTEST_MAIN(FormLookTest)
#include "form_look_test.moc"
