// The built window held against its layout table: every control where the
// table puts it, with its caption and font, and every caption readable.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app_identity.h"
#include "font_configuration.h"
#include "form1.h"
#include "form_layout.h"
#include "shown_form.h"

using namespace zirvo;

namespace {

// A string_view need not end in a null character, so the length is passed along.
QString ToQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Tries each kind of control in turn, as QWidget has no caption of its own. Any other widget gives
// a null string, which QCOMPARE takes as equal to an empty caption; the kind is therefore checked
// separately by IsKind.
QString CaptionOf(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* box = qobject_cast<const QLineEdit*>(w)) return box->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) return button->text();
    if (auto* frame = qobject_cast<const QGroupBox*>(w)) return frame->title();
    return {};
}

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a kind is added. The return after it covers a value outside the enumeration.
bool IsKind(const QWidget* w, ControlKind kind) {
    switch (kind) {
        case ControlKind::Frame:
            return qobject_cast<const QGroupBox*>(w) != nullptr;
        case ControlKind::Label:
            return qobject_cast<const QLabel*>(w) != nullptr;
        case ControlKind::TextBox:
            return qobject_cast<const QLineEdit*>(w) != nullptr;
        case ControlKind::PushButton:
            return qobject_cast<const QPushButton*>(w) != nullptr;
    }
    return false;
}

}  // namespace

// Qt Test runs every private slot as a test of its own. A slot ending in _data fills a table for
// the slot of the same name, which then runs once per row and reads its columns with QFETCH;
// column names and types must match in both. The tests that need a window get a new one from
// ShownForm, so what one test does to its form can't reach the next.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void twipsBecomePixelsAtTheScreensResolution_data() {
        QTest::addColumn<int>("twips");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("width at 96") << 3120 << 96.0 << 208;
        QTest::newRow("height at 96") << 4080 << 96.0 << 272;
        QTest::newRow("width at 192") << 3120 << 192.0 << 416;
        QTest::newRow("height at 192") << 4080 << 192.0 << 544;
        QTest::newRow("one pixel") << 15 << 96.0 << 1;
        // A twip is 1/1440 inch, so pixels are twips * dpi / 1440. 2655 at 120 dpi is 221.25 and
        // goes down to 221; 855 at 144 dpi is 85.5 and must go up to 86, which plain truncation
        // would miss.
        QTest::newRow("at 120 dpi") << 2655 << 120.0 << 221;
        QTest::newRow("at 144 dpi") << 855 << 144.0 << 86;
    }

    void twipsBecomePixelsAtTheScreensResolution() {
        QFETCH(int, twips);
        QFETCH(double, dpi);
        QFETCH(int, pixels);
        QCOMPARE(TwipsToPixels(twips, dpi), pixels);
    }

    void everyControlStandsWhereTheTablePutsIt() {
        auto form = ShownForm();
        const double dpi = form->screen()->logicalDotsPerInch();
        // The sizes below are written for 96 dpi. On a screen with another resolution the test
        // stops here instead of reporting every control as misplaced.
        QCOMPARE(dpi, 96.0);
        QCOMPARE(form->size(), QSize(208, 272));
        QCOMPARE(form->objectName(), QStringLiteral("Form1"));

        const auto children = form->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively);
        int built = 0;
        for (const ControlLayout& c : kForm1Controls) {
            const QString name = ToQString(c.name);
            auto* w = form->findChild<QWidget*>(name);
            QVERIFY2(w != nullptr, qPrintable(name));
            QVERIFY2(IsKind(w, c.kind), qPrintable(name));
            // A widget's geometry is relative to its parent, so the parent has to be the right one
            // before the comparison of positions means anything.
            QCOMPARE(w->parentWidget()->objectName(), ToQString(c.container));
            // At 96 dpi one pixel is 1440 / 96 = 15 twips. The division drops any remainder,
            // whereas TwipsToPixels rounds, so table values that are multiples of 15 keep the two
            // in step.
            QCOMPARE(w->geometry(), QRect(c.left / 15, c.top / 15, c.width / 15, c.height / 15));
            QCOMPARE(CaptionOf(w), ToQString(c.caption));
            QCOMPARE(w->font().pointSizeF(), c.fontPoints);
            QCOMPARE(w->font().weight(), QFont::Bold);
            QVERIFY(!w->font().italic() && !w->font().underline() && !w->font().strikeOut());
            ++built;
        }
        // The loop only visits what the table lists, so a row lost from the table would go
        // unnoticed without this count. It has to change along with the table.
        QCOMPARE(built, 12);
        // Nothing else is a widget of the form but what the controls hold inside.
        for (QWidget* w : children) {
            // Widgets without a name are those Qt makes for itself, and they are accepted only
            // directly inside a control whose name starts with "Text".
            if (w->objectName().isEmpty()) {
                QVERIFY2(w->parentWidget()->objectName().startsWith("Text"),
                         qPrintable(w->metaObject()->className()));
            }
        }
    }

    void theWindowKeepsItsSizeAndItsControlsTheirPlaces() {
        auto form = ShownForm();
        const QRect hint = form->controls().Label2->geometry();
        // Equal minimum and maximum sizes make Qt cut this request back to 208 by 272.
        form->resize(500, 500);
        QCOMPARE(form->size(), QSize(208, 272));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->controls().Label2->geometry(), hint);
    }

    // Where the desktop maximizes the window all the same (a phone's shell
    // maximizes every window), the form fills the room it is given: scaled
    // as at a higher resolution, as large as it shows whole, centred across;
    // the game goes on as it was.
    void aMaximizedWindowIsFilledByTheForm_data() {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<bool>("forFingers");  // every box and button 44 px or more across
        QTest::newRow("a phone, upright") << QSize(360, 650) << true;
        // The height is the tighter side here: 425 / 272 = 1.5625 against 360 / 208, about 1.73.
        // In the upright row the width decides instead.
        QTest::newRow("a phone with its keyboard up") << QSize(360, 425) << true;
        // The scale is only 290 / 272, about 1.07, so the controls hardly grow and the size for
        // fingers is not asked for.
        QTest::newRow("a phone on its side") << QSize(720, 290) << false;
        QTest::newRow("a large screen") << QSize(1900, 1000) << true;
    }

    void aMaximizedWindowIsFilledByTheForm() {
        QFETCH(QSize, room);
        QFETCH(bool, forFingers);
        auto form = ShownForm();
        const Form1Controls& c = form->controls();
        c.Text1->setText(QStringLiteral("42"));
        form->enterGuess();
        // Leaves one guess entered and another typed but not entered. After the resize the count
        // must still be 1 and the 7 must still stand in its box, which shows that the controls
        // were moved and not built anew.
        c.Text1->setText(QStringLiteral("7"));
        const QString hint = c.Label2->text();

        form->setWindowState(Qt::WindowMaximized);
        form->resize(room);
        // The window system may deliver the new size later, so the test waits for it before it
        // measures anything.
        QVERIFY(QTest::qWaitFor([&] { return form->size() == room; }));
        const double scale = std::min(room.width() / 208.0, room.height() / 272.0);
        QCOMPARE(form->scale(), scale);
        // Scaling is the same as laying out at a higher resolution. With the keyboard up it is 96
        // * 1.5625 = 150 dpi, which makes the form 3120 * 150 / 1440 = 325 pixels wide and 425
        // high, with a left margin of (360 - 325) / 2 = 17.
        const double dpi = 96 * scale;
        const int width = TwipsToPixels(kForm1.clientWidth, dpi);
        const int height = TwipsToPixels(kForm1.clientHeight, dpi);
        QVERIFY(width <= room.width() && height <= room.height());
        // One side must fill the room exactly; otherwise the form could have been drawn larger.
        QVERIFY(width == room.width() || height == room.height());
        const int left = (room.width() - width) / 2;
        for (const ControlLayout& layout : kForm1Controls) {
            auto* w = form->findChild<QWidget*>(ToQString(layout.name));
            // Only controls placed directly on the form take the margin. Those inside a frame are
            // measured from the frame, which has already moved, and would be shifted twice.
            const int across = layout.container == "Form1" ? left : 0;
            QCOMPARE(w->geometry(),
                     QRect(across + TwipsToPixels(layout.left, dpi), TwipsToPixels(layout.top, dpi),
                           TwipsToPixels(layout.width, dpi), TwipsToPixels(layout.height, dpi)));
            QCOMPARE(w->font().pointSizeF(), layout.fontPoints * scale);
            // Brings a control inside a frame to the form's coordinates, so that the check for
            // being cut off works at any depth.
            const QRect shown(w->mapTo(form.get(), QPoint(0, 0)), w->size());
            QVERIFY2(form->rect().contains(shown), qPrintable(ToQString(layout.name)));
            const bool tapped = layout.kind == ControlKind::PushButton || layout.name == "Text1";
            if (forFingers && tapped) {
                QVERIFY2(std::min(w->width(), w->height()) >= 44,
                         qPrintable(ToQString(layout.name)));
            }
        }
        QCOMPARE(c.Label2->text(), hint);
        QCOMPARE(c.Text1->text(), QStringLiteral("7"));
        QCOMPARE(c.Text2->text(), QStringLiteral("1"));
    }

    void theWindowHasNoTitleButAnIcon() {
        auto form = ShownForm();
        QVERIFY(form->windowTitle().isEmpty());
        QVERIFY(!form->windowIcon().isNull());
        QVERIFY(form->windowIcon().availableSizes().contains(QSize(16, 16)));
        QVERIFY(form->windowIcon().availableSizes().contains(QSize(64, 64)));
    }

    // The window draws its icon in code; it must be the picture that the
    // desktop shows for the installed game (rendered from the same SVG).
    void theWindowsIconIsTheInstalledPicture_data() {
        // Only antialiasing may differ: on average a few levels at 16 pixels,
        // less than one at larger sizes, where a moved, missing or recoloured
        // shape costs many more.
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("16") << 16 << 4.0;
        QTest::newRow("32") << 32 << 1.0;
        QTest::newRow("64") << 64 << 0.5;
    }

    void theWindowsIconIsTheInstalledPicture() {
        QFETCH(int, size);
        QFETCH(double, tolerance);
        // Both pictures are brought to one pixel format, so that only their content can differ.
        const QImage drawn =
            ApplicationIcon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage installed = QImage(QStringLiteral(ZIRVO_ICON_DIR "/zirvo-%1.png").arg(size))
                                     .convertToFormat(QImage::Format_ARGB32);
        // An image that can't be loaded is null and has no size, so a missing file fails here and
        // not as a difference in colour.
        QCOMPARE(installed.size(), QSize(size, size));
        QCOMPARE(drawn.size(), installed.size());
        double difference = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor a = drawn.pixelColor(x, y);
                const QColor b = installed.pixelColor(x, y);
                // Alpha is compared too, so a shape that differs only in how transparent it is
                // still counts.
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
            }
        }
        // The mean is taken over four channels per pixel, in levels from 0 to 255. At 16 pixels
        // that is 1024 values, so a tolerance of 4.0 allows a total difference just under 4096.
        const double perChannel = difference / (size * size * 4.0);
        QVERIFY2(perChannel < tolerance, qPrintable(QString::number(perChannel)));
    }

    void theFaceIsTheClassicOneOrItsMetricCloseSubstitute() {
        auto form = ShownForm();
        const QStringList acceptable{"MS Sans Serif", "Liberation Sans", "Arial", "Helvetica"};
        // The casts give the list a single element type, which the loop needs because labels and
        // text boxes are different classes.
        for (auto* w : {static_cast<QWidget*>(form->controls().Label1),
                        static_cast<QWidget*>(form->controls().Label2),
                        static_cast<QWidget*>(form->controls().Text1)}) {
            // QFontInfo tells which font was really found, while font() would only repeat what was
            // asked for.
            const QFontInfo info(w->font());
            QVERIFY2(acceptable.contains(info.family()), qPrintable(info.family()));
            QVERIFY(info.bold());
        }
    }

    // The face's family is chosen from the names the desktop's font rules put
    // first for each family, as the toolkit chooses it: first from the names
    // fontconfig gives here, then from names such rules could give.
    void theFaceIsChosenAsTheToolkitChoosesIt() {
        // Holds one name per family in the order of kFaceFamilies, because LayoutFamilies matches
        // the names to the families by position. The call without arguments must come to the same
        // choice.
        std::vector<std::string> afterSubstitution;
        for (const std::string_view family : kFaceFamilies) {
            afterSubstitution.push_back(FamilyAfterSubstitution(family));
        }
        QCOMPARE(LayoutFamilies(afterSubstitution), LayoutFamilies());
    }

    void theFaceIsTheFirstFamilyWhoseNameIsInstalled_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("families");
        // The application's own font resolves to a family that exists on this machine, so the rows
        // need no particular font to be installed.
        const QString installed = QFontInfo(QApplication::font()).family();
        const QString missing = QStringLiteral("No Such Family");
        const QStringList all{"MS Sans Serif", "Liberation Sans", "Arial", "Helvetica"};
        // The answer is the family that was asked for, not the name the rule put in its place, so
        // that the rule still applies when the font is looked up.
        QTest::newRow("a rule puts an installed face first for the classic one")
            << QStringList{installed, missing, missing, missing} << QStringList{"MS Sans Serif"};
        // The capitals check that names are matched without regard to case. The third place
        // belongs to Arial, hence the answer.
        QTest::newRow("only the third is installed")
            << QStringList{missing, missing, installed.toUpper(), missing} << QStringList{"Arial"};
        // With no match the whole list comes back in its order, which leaves the choice to the
        // toolkit.
        QTest::newRow("none is installed")
            << QStringList{missing, missing, missing, missing} << all;
    }

    void theFaceIsTheFirstFamilyWhoseNameIsInstalled() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, families);
        std::vector<std::string> afterSubstitution;
        for (const QString& name : names) afterSubstitution.push_back(name.toStdString());
        QCOMPARE(LayoutFamilies(afterSubstitution), families);
    }

    // Every fixed caption fits its rectangle on one line, and so does every
    // hint but the out-of-range one, in the face this desktop resolved.
    void captionsFitTheirRectanglesOnOneLine() {
        auto form = ShownForm();
        for (const ControlLayout& c : kForm1Controls) {
            auto* w = form->findChild<QWidget*>(ToQString(c.name));
            const QFontMetrics metrics(w->font());
            const QString caption = ToQString(c.caption);
            // Measures with the control's own font and against its full width, without room for a
            // border or margin. An empty caption has no width and passes.
            QVERIFY2(metrics.horizontalAdvance(caption) <= w->width(), qPrintable(caption));
            QVERIFY2(metrics.height() <= w->height(), qPrintable(caption));
        }
        QLabel* hint = form->controls().Label2;
        const QFontMetrics metrics(hint->font());
        for (const char* text : {"A little Higher.", "Way Higher!", "Higher", "A little Lower",
                                 "Way Lower!", "Lower!", "Right!", "New Game", "Welcome!"}) {
            QVERIFY2(metrics.horizontalAdvance(QString::fromLatin1(text)) <= hint->width(), text);
        }
        // Proves the exception: if this hint came to fit on one line as well, it would belong in
        // the list above.
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("The range is from 1 to 100")) >
                hint->width());
    }

    void coloursFollowTheDesktopsPalette_data() {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(0x20, 0x20, 0x24) << QColor(0xe8, 0xe8, 0xe8);
    }

    void coloursFollowTheDesktopsPalette() {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        const QPalette original = QApplication::palette();
        QPalette desktop = original;
        desktop.setColor(QPalette::Base, base);
        desktop.setColor(QPalette::Text, text);
        // A grey that is neither of the base colours, so a part painted in the usual window colour
        // can't pass for the expected one.
        desktop.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        QApplication::setPalette(desktop);
        auto form = ShownForm();
        const QImage shot = form->grab().toImage();
        // The palette belongs to the whole application and must be put back before the first
        // check, because a failing QCOMPARE leaves the function at once and later tests would run
        // in the wrong colours. The picture has been taken by then, so it keeps the colours under
        // test.
        QApplication::setPalette(original);

        // The form, the inside of a label, the inside of the hint label and
        // the inside of a text box: all in the window-background colour.
        const Form1Controls& c = form->controls();
        // The points lie a little inside the corners to stay clear of borders. Label2 is mapped
        // through Frame1, its parent; the geometries of Label1 and Text3 are used as they are,
        // which is right only while both stand directly on the form.
        const QPoint points[] = {
            {2, 2},
            c.Label1->geometry().topRight() + QPoint(-2, 2),
            c.Frame1->mapTo(form.get(), c.Label2->geometry().bottomRight() - QPoint(2, 2)),
            c.Text3->geometry().center(),
        };
        for (const QPoint& p : points) {
            QCOMPARE(shot.pixelColor(p), base);
        }
        // The text of the heading is drawn in the window-text colour.
        bool textSeen = false;
        // Antialiasing blends the edges of letters with the background, so the search asks for
        // just one pixel in the pure text colour and stops when it finds it.
        const QRect heading = c.Label3->geometry();
        for (int y = heading.top(); y <= heading.bottom() && !textSeen; ++y) {
            for (int x = heading.left(); x <= heading.right() && !textSeen; ++x) {
                textSeen = shot.pixelColor(x, y) == text;
            }
        }
        QVERIFY(textSeen);
        // The buttons keep the desktop's own button colours.
        QCOMPARE(c.Command1->palette().color(QPalette::Button), desktop.color(QPalette::Button));
    }
};

// Supplies main with a QApplication, which widgets need. As the class is declared in a source
// file, the moc output has to be included after it for its slots to be known.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
