// The window's four handlers, driven as a player would: typed keys and mouse
// clicks on the real widgets, on Qt's offscreen platform.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <limits>
#include <memory>
#include <utility>

#include "app_identity.h"
#include "fixed_source.h"
#include "form1.h"

using namespace zirvo;

namespace {

// What the window showed at the moment the win was announced.
struct Snapshot {
    QString hint, count, lastValue, guess;
};

Snapshot Take(const Form1Controls& c) {
    return {c.Label2->text(), c.Text2->text(), c.Text3->text(), c.Text1->text()};
}

// Counts how often a widget is shown.
class ShowCounter final : public QObject {
public:
    ShowCounter(QWidget& widget, int& shown) : shown_(shown) { widget.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shown_;
        return false;
    }

private:
    int& shown_;
};

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Records, while it lives, what Qt tells screen readers of hints: every
// announcement, and every new description of one widget, with its text.
class TellingRecorder {
public:
    explicit TellingRecorder(QWidget& described) {
        State() = {&described, {}};
        previous_ = QAccessible::installUpdateHandler(&Record);
        wasActive_ = QAccessible::isActive();
        QAccessible::setActive(true);
    }
    ~TellingRecorder() {
        QAccessible::setActive(wasActive_);
        QAccessible::installUpdateHandler(previous_);
        State() = {};
    }
    TellingRecorder(const TellingRecorder&) = delete;
    TellingRecorder& operator=(const TellingRecorder&) = delete;

    // What was told since the last call.
    QStringList take() const { return std::exchange(State().told, {}); }

private:
    struct Recorded {
        QObject* described = nullptr;
        QStringList told;
    };
    // Qt's update handler is a plain function: what it records is kept here.
    static Recorded& State() {
        static Recorded recorded;
        return recorded;
    }
    static void Record(QAccessibleEvent* event) {
        if (event->type() == QAccessible::Announcement) {
            State().told << QStringLiteral("announcement ") +
                                static_cast<QAccessibleAnnouncementEvent*>(event)->message();
        } else if (event->type() == QAccessible::DescriptionChanged &&
                   event->object() == State().described) {
            State().told << QStringLiteral("description ") +
                                static_cast<QWidget*>(event->object())->accessibleDescription();
        }
    }

    QAccessible::UpdateHandler previous_;
    bool wasActive_;
};
#endif

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

private:
    // A shown window whose secrets are the given numbers, one per game.
    std::unique_ptr<Form1> makeForm(
        std::vector<int> secrets, Form1::WinAnnouncer announce = [](QWidget&) {}) {
        std::vector<double> draws;
        for (const int s : secrets) draws.push_back(DrawFor(s));
        auto form = std::make_unique<Form1>(std::make_unique<FixedSource>(draws, &reseeds_),
                                            std::move(announce));
        form->load();
        if (!QTest::qWaitForWindowActive(form.get())) qWarning("window not active");
        return form;
    }

    static void guess(Form1& form, const QString& text) {
        QLineEdit* box = form.controls().Text1;
        box->clear();
        QTest::keyClicks(box, text);
        QTest::mouseClick(form.controls().Command1, Qt::LeftButton);
    }

    int reseeds_ = 0;

private slots:
    void init() { reseeds_ = 0; }

    void startsWithWelcomeAndAnEmptyFocusedGuessBox() {
        auto form = makeForm({50});
        const Form1Controls& c = form->controls();
        QCOMPARE(reseeds_, 1);
        QCOMPARE(form->state().SecretNumber, 50);
        QCOMPARE(form->state().GuessCount, 0);
        QVERIFY(form->isVisible());
        QVERIFY(form->windowTitle().isEmpty());
        QCOMPARE(c.Label2->text(), QStringLiteral("Welcome!"));
        QCOMPARE(c.Text2->text(), QStringLiteral("0"));
        QVERIFY(c.Text1->text().isEmpty());
        QVERIFY(c.Text3->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), c.Text1);
    }

    // Each row follows one counted guess of 5 (count 1), with the secret 50.
    void enterJudgesTheTypedText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("lastValue");

        const QString range = QStringLiteral("The range is from 1 to 100");
        QTest::newRow("empty") << "" << range << "1"
                               << "0";
        QTest::newRow("abc") << "abc" << range << "1"
                             << "0";
        QTest::newRow("150") << "150" << range << "1"
                             << "150";
        QTest::newRow("0.5") << "0.5" << range << "1"
                             << "0.5";
        QTest::newRow("-5") << "-5" << range << "1"
                            << "-5";
        QTest::newRow("100.5") << "100.5" << range << "1"
                               << "100.5";
        QTest::newRow("1e3") << "1e3" << range << "1"
                             << "1000";
        QTest::newRow("12abc") << "12abc"
                               << "Higher"
                               << "2"
                               << "12";
        QTest::newRow("2,5") << "2,5"
                             << "Way Higher!"
                             << "2"
                             << "2";
        QTest::newRow("blanks") << " \t45"
                                << "A little Higher."
                                << "2"
                                << "45";
        QTest::newRow("37.5") << "37.5"
                              << "Higher"
                              << "2"
                              << "37.5";
        QTest::newRow("+40") << "+40"
                             << "Higher"
                             << "2"
                             << "40";
        QTest::newRow("55") << "55"
                            << "A little Lower"
                            << "2"
                            << "55";
        QTest::newRow("60") << "60"
                            << "Lower!"
                            << "2"
                            << "60";
        QTest::newRow("100") << "100"
                             << "Way Lower!"
                             << "2"
                             << "100";
        QTest::newRow("50.0") << "50.0"
                              << "Right!"
                              << "3"
                              << "50";
    }

    void enterJudgesTheTypedText() {
        QFETCH(QString, typed);
        QFETCH(QString, hint);
        QFETCH(QString, count);
        QFETCH(QString, lastValue);
        auto form = makeForm({50});
        const Form1Controls& c = form->controls();
        guess(*form, QStringLiteral("5"));
        QCOMPARE(c.Label2->text(), QStringLiteral("Way Higher!"));
        QCOMPARE(c.Text2->text(), QStringLiteral("1"));

        guess(*form, typed);
        // A winning row counts twice here: the guess of 5, then the win.
        QCOMPARE(c.Label2->text(), hint);
        QCOMPARE(c.Text2->text(), hint == "Right!" ? QStringLiteral("2") : count);
        QCOMPARE(c.Text3->text(), lastValue);
        QVERIFY(c.Text1->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), c.Text1);
    }

    // An on-screen keyboard is asked for digits, also once the focus has
    // left the guess box and come back; the box still takes any text (see
    // above).
    void theGuessBoxAsksAKeyboardForDigits() {
        auto form = makeForm({50});
        const Form1Controls& c = form->controls();
        const Qt::InputMethodHints digits = Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText;
        const auto asked = [&] {
            QInputMethodQueryEvent query(Qt::ImHints);
            QCoreApplication::sendEvent(c.Text1, &query);
            return Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
        };
        QCOMPARE(asked(), digits);
        c.Command2->setFocus();
        c.Text1->setFocus();
        QCOMPARE(QApplication::focusWidget(), c.Text1);
        QCOMPARE(asked(), digits);
        QCOMPARE(c.Text1->validator(), nullptr);
    }

    void aLongHintStaysWithinReachWhenTheLabelClipsIt() {
        auto form = makeForm({50});
        QLabel* hint = form->controls().Label2;
        guess(*form, QStringLiteral("0"));
        const QString range = QStringLiteral("The range is from 1 to 100");
        QCOMPARE(hint->toolTip(), range);
        QCOMPARE(hint->accessibleDescription(), range);
        // The label keeps its size and draws only the first line whole: not
        // one pixel of the line below shows.
        const QImage shot = hint->grab().toImage();
        const QColor background = shot.pixelColor(shot.width() - 1, shot.height() - 1);
        const int firstLine = hint->fontMetrics().lineSpacing();
        QVERIFY(firstLine < shot.height());
        for (int y = firstLine; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                QCOMPARE(shot.pixelColor(x, y), background);
            }
        }
        bool drawn = false;
        for (int x = 0; x < shot.width() && !drawn; ++x) {
            drawn = shot.pixelColor(x, firstLine / 2) != background;
        }
        QVERIFY(drawn);
        guess(*form, QStringLiteral("49"));
        QVERIFY(hint->toolTip().isEmpty());
        QVERIFY(hint->accessibleDescription().isEmpty());
    }

    void winIsAnnouncedAfterTheHintAndBeforeTheCount() {
        Snapshot seen;
        int wins = 0;
        auto form = makeForm({50}, [&](QWidget& window) {
            ++wins;
            seen = Take(static_cast<Form1&>(window).controls());
        });
        const Form1Controls& c = form->controls();
        guess(*form, QStringLiteral("30"));
        guess(*form, QStringLiteral("50"));

        QCOMPARE(wins, 1);
        QCOMPARE(seen.hint, QStringLiteral("Right!"));
        QCOMPARE(seen.count, QStringLiteral("1"));
        QCOMPARE(seen.lastValue, QStringLiteral("30"));
        QCOMPARE(seen.guess, QStringLiteral("50"));
        QCOMPARE(c.Text2->text(), QStringLiteral("2"));
        QCOMPARE(c.Text3->text(), QStringLiteral("50"));
        QVERIFY(c.Text1->text().isEmpty());

        // The same secret stays in force and wins again.
        guess(*form, QStringLiteral("51"));
        QCOMPARE(c.Label2->text(), QStringLiteral("A little Lower"));
        guess(*form, QStringLiteral("50"));
        QCOMPARE(wins, 2);
        QCOMPARE(c.Text2->text(), QStringLiteral("4"));
        QCOMPARE(reseeds_, 1);
    }

    void theWinBoxIsModalWithOneOkButtonAndNoIcon() {
        auto form = makeForm({50}, &Form1::BeepAndShowWinBox);
        const Form1Controls& c = form->controls();
        guess(*form, QStringLiteral("10"));

        bool seenBox = false;
        Snapshot seen;
        QString title, text, okText;
        QMessageBox::Icon icon = QMessageBox::Warning;
        QList<QAbstractButton*> buttons;
        bool okHasIcon = true;
        QStringList okKeys{QStringLiteral("not read")};
        int boxWidth = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            poll.stop();
            seenBox = true;
            seen = Take(c);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            okText = buttons.value(0)->text();
            okHasIcon = !buttons.value(0)->icon().isNull();
            if (QAccessibleInterface* okAccessible =
                    QAccessible::queryAccessibleInterface(buttons.value(0));
                okAccessible != nullptr && okAccessible->actionInterface() != nullptr) {
                okKeys.clear();
                QAccessibleActionInterface* actions = okAccessible->actionInterface();
                for (const QString& action : actions->actionNames()) {
                    okKeys << actions->keyBindingsForAction(action);
                }
                // What Qt gives screen readers where an action has no key.
                okKeys << okAccessible->text(QAccessible::Accelerator);
                okKeys.removeAll(QString());
            }
            boxWidth = box->width();
            QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
        });
        poll.start(10);
        guess(*form, QStringLiteral("50"));

        QVERIFY(seenBox);
        QCOMPARE(text, QStringLiteral("You Win!"));
        QCOMPARE(title, QStringLiteral("The Zirvo Game"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons.size(), 1);
        // A plain OK: no mnemonic, no icon from the desktop's style.
        QCOMPARE(okText, QStringLiteral("OK"));
        QVERIFY(!okHasIcon);
        // No key of its own for screen readers to name: they read a button's
        // key binding as its mnemonic, and its last letter (Enter's "r") as
        // the letter to press.
        QCOMPARE(okKeys, QStringList());
        // Wide enough for the title in a desktop's bold title face, with
        // room for the frame's close button.
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
        const QFontMetrics titleMetrics(titleFont);
        QVERIFY2(boxWidth >= titleMetrics.horizontalAdvance(title) + 2 * titleMetrics.height(),
                 qPrintable(QString::number(boxWidth)));
        QCOMPARE(seen.hint, QStringLiteral("Right!"));
        QCOMPARE(seen.count, QStringLiteral("1"));
        QCOMPARE(seen.lastValue, QStringLiteral("10"));
        QCOMPARE(seen.guess, QStringLiteral("50"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(c.Text2->text(), QStringLiteral("2"));
        QCOMPARE(c.Text3->text(), QStringLiteral("50"));
        QVERIFY(c.Text1->text().isEmpty());
        // The focus waits in the guess box for the window to be active again
        // (the offscreen platform does not reactivate it by itself).
        QCOMPARE(form->focusWidget(), c.Text1);
    }

    void theWinBoxClosesWithItsKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("toTheGame");
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false;
        // As where the desktop gave the game's window the keys while the box
        // is up, which lets none of them in.
        QTest::newRow("Return to the game") << int(Qt::Key_Return) << true;
        QTest::newRow("Space to the game") << int(Qt::Key_Space) << true;
        QTest::newRow("Escape to the game") << int(Qt::Key_Escape) << true;
    }

    void theWinBoxClosesWithItsKeys() {
        QFETCH(int, key);
        QFETCH(bool, toTheGame);
        auto form = makeForm({50}, &Form1::BeepAndShowWinBox);
        bool closedByKey = false;
        bool keySent = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr || !box->isVisible()) return;
            poll.stop();
            if (toTheGame) {
                // Through the platform's way in, as the desktop's keys come,
                // whether or not the box is active yet.
                QTest::keyClick(form->windowHandle(), static_cast<Qt::Key>(key));
                keySent = true;
            } else {
                // To the box's focused button, once the box is the active
                // window: the platform activates a shown window later, and
                // until then the focus is still in the guess box, which the
                // box's modality keeps every key of the player's from.
                // (QTest::qWaitForWindowActive would not wait: a box counts
                // as active while the window it belongs to is.)
                constexpr int kActivationLimitMs = 60'000;
                keySent =
                    QTest::qWaitFor([box] { return box->isActiveWindow(); }, kActivationLimitMs) &&
                    box->isAncestorOf(QApplication::focusWidget());
                if (keySent) {
                    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
                }
            }
            closedByKey = !box->isVisible();
            // A box the key left open would hold the test: it is closed here.
            if (!closedByKey) box->close();
        });
        poll.start(10);
        guess(*form, QStringLiteral("50"));
        QVERIFY(keySent);
        QVERIFY(closedByKey);
        QCOMPARE(form->controls().Text2->text(), QStringLiteral("1"));
    }

    void newGameDrawsAgainAndResetsTheCountButKeepsTheLastValue() {
        auto form = makeForm({50, 7});
        const Form1Controls& c = form->controls();
        guess(*form, QStringLiteral("20"));
        guess(*form, QStringLiteral("70"));
        guess(*form, QStringLiteral("150"));
        QTest::keyClicks(c.Text1, QStringLiteral("33"));  // typed, not entered

        QTest::mouseClick(c.Command3, Qt::LeftButton);
        QCOMPARE(reseeds_, 2);
        QCOMPARE(form->state().SecretNumber, 7);
        QCOMPARE(c.Label2->text(), QStringLiteral("New Game"));
        QCOMPARE(c.Text2->text(), QStringLiteral("0"));
        QCOMPARE(c.Text3->text(), QStringLiteral("150"));
        QVERIFY(c.Text1->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), c.Text1);

        guess(*form, QStringLiteral("8"));
        QCOMPARE(c.Label2->text(), QStringLiteral("A little Lower"));
        QCOMPARE(c.Text2->text(), QStringLiteral("1"));
    }

    void undoInTheGuessBoxStopsWhereTheGameEmptiedIt_data() {
        QTest::addColumn<bool>("byNewGame");
        QTest::newRow("emptied by Enter") << false;
        QTest::newRow("emptied by New Game") << true;
    }

    // When the game empties the guess box its undo history ends there: Ctrl+Z
    // brings back neither the text just judged nor any guess before it, while
    // what the player types afterwards can still be undone.
    void undoInTheGuessBoxStopsWhereTheGameEmptiedIt() {
        QFETCH(bool, byNewGame);
        auto form = makeForm({50, 50});
        const Form1Controls& c = form->controls();
        for (const char* typed : {"20", "70", "150"}) {
            QTest::keyClicks(c.Text1, QString::fromLatin1(typed));
            QTest::mouseClick(c.Command1, Qt::LeftButton);
        }
        QTest::keyClicks(c.Text1, QStringLiteral("33"));
        QTest::mouseClick(byNewGame ? c.Command3 : c.Command1, Qt::LeftButton);
        QVERIFY(c.Text1->text().isEmpty());

        const auto undo = [&] { QTest::keyClick(c.Text1, Qt::Key_Z, Qt::ControlModifier); };
        QVERIFY(!c.Text1->isUndoAvailable());
        for (int i = 0; i < 5; ++i) undo();
        QCOMPARE(c.Text1->text(), QString());

        QTest::keyClicks(c.Text1, QStringLiteral("45"));
        QVERIFY(c.Text1->isUndoAvailable());
        for (int i = 0; i < 5; ++i) undo();
        QCOMPARE(c.Text1->text(), QString());
        QVERIFY(!c.Text1->isUndoAvailable());
    }

    void textTypedIntoTheDisplayBoxesChangesNothing() {
        auto form = makeForm({50});
        const Form1Controls& c = form->controls();
        QTest::keyClicks(c.Text2, QStringLiteral("99"));
        QTest::keyClicks(c.Text3, QStringLiteral("xyz"));
        guess(*form, QStringLiteral("500"));  // not counted: the count box keeps its text
        QCOMPARE(c.Text2->text(), QStringLiteral("099"));
        QCOMPARE(c.Text3->text(), QStringLiteral("500"));
        QCOMPARE(form->state().GuessCount, 0);

        guess(*form, QStringLiteral("20"));
        QCOMPARE(c.Text2->text(), QStringLiteral("1"));
        QTest::keyClicks(c.Text2, QStringLiteral("5"));
        QTest::mouseClick(c.Command3, Qt::LeftButton);
        QCOMPARE(c.Text2->text(), QStringLiteral("0"));
    }

    void returnInTheGuessBoxClicksNothingAndSpaceClicksAButton() {
        auto form = makeForm({50});
        const Form1Controls& c = form->controls();
        QVERIFY(!c.Command1->isDefault() && !c.Command1->autoDefault());
        QTest::keyClicks(c.Text1, QStringLiteral("5"));
        QTest::keyClick(c.Text1, Qt::Key_Return);
        QTest::keyClick(c.Text1, Qt::Key_Enter);
        QCOMPARE(c.Label2->text(), QStringLiteral("Welcome!"));
        QCOMPARE(c.Text1->text(), QStringLiteral("5"));

        c.Command1->setFocus();
        QTest::keyClick(c.Command1, Qt::Key_Space);
        QCOMPARE(c.Label2->text(), QStringLiteral("Way Higher!"));
        QCOMPARE(QApplication::focusWidget(), c.Text1);
    }

    void tabVisitsTheControlsInTabIndexOrder() {
        auto form = makeForm({50});
        form->controls().Command1->setFocus();
        QStringList visited;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited,
                 (QStringList{"Command2", "Text1", "Command3", "Text2", "Text3", "Command1"}));
    }

    void screenReadersGetNamesAndLabels() {
        auto form = makeForm({50});
        const Form1Controls& c = form->controls();
        const std::pair<QLineEdit*, QLabel*> boxes[] = {
            {c.Text1, c.Label1}, {c.Text2, c.Label4}, {c.Text3, c.Label5}};
        const QStringList names{"Pick a number from 1 to 100", "Guesses Taken", "Last Guess"};
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(boxes[i].first);
            QVERIFY(box != nullptr);
            QCOMPARE(box->role(), QAccessible::EditableText);
            QCOMPARE(box->text(QAccessible::Name), names[i]);
            const auto labels = box->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.first().first->object(), boxes[i].second);
        }
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("The Zirvo Game"));
        QAccessibleInterface* hint = QAccessible::queryAccessibleInterface(c.Label2);
        QCOMPARE(hint->text(QAccessible::Name), QStringLiteral("Welcome!"));
        guess(*form, QStringLiteral("45"));
        QCOMPARE(hint->text(QAccessible::Name), QStringLiteral("A little Higher."));
        QCOMPARE(QAccessible::queryAccessibleInterface(c.Command3)->text(QAccessible::Name),
                 QStringLiteral("New Game"));
    }

    // Each way a hint comes about, with the focus where the player had it.
    // Where the focus comes back into the guess box, a screen reader reads
    // the box with its description; where it stays there, the hint is told
    // anew (Qt 6.8: by the box's new description, or an announcement of the
    // same hint; before: by the hint's notification, shown anew each time,
    // and the box is read without the hint). Done twice: the same hint again
    // is told again.
    void aScreenReaderIsToldEveryHintOnce_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("focusStays");
        const QString higher = QStringLiteral("Higher");  // 30 against 50
        QTest::newRow("click on Enter") << "click Command1" << higher << true;
        QTest::newRow("Alt+E in the guess box") << "Alt+E" << higher << true;
        QTest::newRow("Space on Enter") << "Space Command1" << higher << false;
        QTest::newRow("click on Enter from the count box")
            << "click Command1 from Text2" << higher << false;
        QTest::newRow("click on New Game") << "click Command3"
                                           << "New Game" << true;
        QTest::newRow("Space on New Game") << "Space Command3"
                                           << "New Game" << false;
    }

    void aScreenReaderIsToldEveryHintOnce() {
        QFETCH(QString, way);
        QFETCH(QString, hint);
        QFETCH(bool, focusStays);
        auto form = makeForm({50, 50});
        const Form1Controls& c = form->controls();
        QAccessibleInterface* guessBox = QAccessible::queryAccessibleInterface(c.Text1);
        QCOMPARE(guessBox->text(QAccessible::Description), QStringLiteral("Welcome!"));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // What Qt tells screen readers: announcements, and the guess box's
        // new descriptions, which a screen reader says while it has the focus.
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("HintNotice")) == nullptr);
        const TellingRecorder told(*c.Text1);
#else
        auto* notice = form->findChild<QWidget*>(QStringLiteral("HintNotice"));
        QVERIFY(notice != nullptr);
        QCOMPARE(notice->size(), QSize(0, 0));
        QVERIFY(!notice->isVisible());
        QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(notice);
        QCOMPARE(notification->role(), QAccessible::Notification);
        int shown = 0;
        ShowCounter counter(*notice, shown);
#endif

        for (int time = 1; time <= 2; ++time) {
            QTest::keyClicks(c.Text1, QStringLiteral("30"));
            const QStringList step = way.split(QLatin1Char(' '));
            if (step.size() == 4) form->findChild<QWidget*>(step[3])->setFocus();
            auto* button = step.size() > 1 ? form->findChild<QPushButton*>(step[1]) : nullptr;
            if (step[0] == "click") {
                QTest::mouseClick(button, Qt::LeftButton);
            } else if (step[0] == "Space") {
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Space);
            } else {
                QTest::keyClick(c.Text1, Qt::Key_E, Qt::AltModifier);
            }
            // A shortcut clicks a moment later. (QTest::qWaitFor: Qt 6.8's
            // QTRY_ macros narrow their timeout to int, which -Wconversion reports.)
            QVERIFY(QTest::qWaitFor([&] { return c.Text1->text().isEmpty(); }));
            QCOMPARE(c.Label2->text(), hint);
            QCOMPARE(QAccessible::queryAccessibleInterface(c.Label2)->text(QAccessible::Name),
                     hint);
            QCOMPARE(QApplication::focusWidget(), c.Text1);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
            QCOMPARE(guessBox->text(QAccessible::Description), hint);
            // Where the focus stays, the first time the description changes,
            // which a screen reader says; the second time nothing changes,
            // and the same hint is announced. Where the focus came back, a
            // screen reader reads the box with its new description and is
            // told nothing more: told of the change as well, it would say
            // the hint twice, unless it remembered having just read it.
            QStringList expected;
            if (focusStays) {
                expected << (time == 1 ? QStringLiteral("description ")
                                       : QStringLiteral("announcement ")) +
                                hint;
            }
            QCOMPARE(told.take(), expected);
#else
            // The notice appears once with each hint, which it holds as the
            // text of a label inside it (what a screen reader brailles and
            // keeps in its history); nothing else in it names the hint.
            QCOMPARE(shown, time);
            QCOMPARE(notification->childCount(), 1);
            QAccessibleInterface* text = notification->child(0);
            QCOMPARE(text->role(), QAccessible::StaticText);
            QCOMPARE(text->text(QAccessible::Name), hint);
            QVERIFY(!text->state().invisible);
            QVERIFY(notification->text(QAccessible::Name) != hint);
            // Where the focus came back into the guess box, a screen reader
            // reads the box without the hint; its description is the hint
            // once it has.
            if (focusStays) {
                QCOMPARE(guessBox->text(QAccessible::Description), hint);
            } else {
                QCOMPARE(guessBox->text(QAccessible::Description), QString());
                const bool described = QTest::qWaitFor(
                    [&] { return guessBox->text(QAccessible::Description) == hint; },
                    5 * Form1::kDescriptionDelayMs);
                QVERIFY2(described, qPrintable(guessBox->text(QAccessible::Description)));
            }
#endif
        }
        // The buttons keep their captions; Enter names its key to a screen reader.
        QCOMPARE(c.Command1->text(), QStringLiteral("Enter"));
        QAccessibleInterface* enter = QAccessible::queryAccessibleInterface(c.Command1);
        const QString press = QAccessibleActionInterface::pressAction();
        QCOMPARE(enter->actionInterface()->keyBindingsForAction(press),
                 QStringList{QStringLiteral("Alt+E")});
    }

    // A text box's whole text is one run for a screen reader, and it can be
    // read, selected and edited through its accessible interface.
    void screenReadersReadAndEditTheTextBoxesWhole() {
        auto form = makeForm({50});
        QLineEdit* box = form->controls().Text3;
        box->setText(QStringLiteral("80"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text != nullptr);
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("80"));
        QCOMPARE(text->characterCount(), 2);
        QCOMPARE(text->text(0, 2), QStringLiteral("80"));
        for (const int offset : {0, 1, 2}) {
            int start = -2, end = -2;
            QCOMPARE(text->attributes(offset, &start, &end), QString());
            QCOMPARE(std::pair(start, end), std::pair(0, 2));
        }
        int start = 0, end = 0;
        text->attributes(3, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(-1, -1));
        QVERIFY(accessible->state().editable);

        box->selectAll();
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 2));
        text->setSelection(0, 1, 2);
        QCOMPARE(box->selectedText(), QStringLiteral("0"));
        text->removeSelection(0);
        QCOMPARE(text->selectionCount(), 0);

        QAccessibleEditableTextInterface* edit = accessible->editableTextInterface();
        QVERIFY(edit != nullptr);
        edit->insertText(1, QStringLiteral("12"));
        QCOMPARE(box->text(), QStringLiteral("8120"));
        edit->deleteText(0, 1);
        QCOMPARE(box->text(), QStringLiteral("120"));
        edit->replaceText(0, 3, QStringLiteral("abc"));
        QCOMPARE(box->text(), QStringLiteral("abc"));
        text->setCursorPosition(1);
        QCOMPARE(text->cursorPosition(), 1);
    }

    // Run again under a German locale by CTest: the numbers keep their ".".
    // Whatever a box holds, every question about the text at, before and
    // after an offset gets an answer that is a stretch of that text (none for
    // an offset outside it), and the text at an offset holds that offset.
    void theTextBoxesAnswerEveryTextQuestion_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one space") << QStringLiteral(" ");
        QTest::newRow("blanks") << QStringLiteral("  \t  ");
        QTest::newRow("a number") << QStringLiteral("42");
        QTest::newRow("words and blanks") << QStringLiteral(" 12 abc  7. ");
        QTest::newRow("odd characters") << QString::fromUtf8("\xF0\x9D\x9F\x98 e\xCC\x81 \xD9\xA4");
        QTest::newRow("long blanks") << QString(20000, QLatin1Char(' '));
        QTest::newRow("long words") << QStringLiteral("9 ").repeated(10000);
    }

    void theTextBoxesAnswerEveryTextQuestion() {
        QFETCH(QString, text);
        auto form = makeForm({50});
        QLineEdit* box = form->controls().Text3;
        box->setText(text);
        QAccessibleTextInterface* accessible =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        const int count = static_cast<int>(text.size());
        const QList<int> offsets{
            std::numeric_limits<int>::min(), -2, -1, 0, 1, count / 2, count - 1, count, count + 1,
            std::numeric_limits<int>::max()};
        // Any two offsets are a stretch of the text, to read or to select.
        for (const int from : offsets) {
            for (const int to : offsets) {
                const int start = std::clamp(from, 0, count);
                const int end = std::clamp(to, start, count);
                QCOMPARE(accessible->text(from, to), text.mid(start, end - start));
                accessible->setSelection(0, from, to);
                QCOMPARE(box->selectedText(), text.mid(start, end - start));
            }
        }
        using Question = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType,
                                                               int*, int*) const;
        const Question questions[] = {&QAccessibleTextInterface::textBeforeOffset,
                                      &QAccessibleTextInterface::textAtOffset,
                                      &QAccessibleTextInterface::textAfterOffset};
        for (const auto type :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
              QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
            for (const int offset : offsets) {
                for (int question = 0; question < 3; ++question) {
                    int start = -3, end = -3;
                    const QString answer =
                        (accessible->*questions[question])(offset, type, &start, &end);
                    const QString where = QStringLiteral("boundary %1, offset %2, question %3")
                                              .arg(int(type))
                                              .arg(offset)
                                              .arg(question);
                    if (offset < 0 || offset > count) {
                        QVERIFY2(answer.isEmpty() && start == -1 && end == -1, qPrintable(where));
                        continue;
                    }
                    QVERIFY2(0 <= start && start <= end && end <= count, qPrintable(where));
                    QVERIFY2(answer == text.mid(start, end - start), qPrintable(where));
                    if (question == 1) {
                        QVERIFY2(start <= offset && offset <= end, qPrintable(where));
                        // Only past the last character is there nothing.
                        const bool pastTheEnd =
                            type == QAccessible::CharBoundary && offset == count;
                        QVERIFY2(count == 0 || pastTheEnd || end > start, qPrintable(where));
                    }
                }
            }
        }
    }

    void theTextBoxesAnswerWithWordsCharactersAndTheWholeLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("after");
        const int word = QAccessible::WordBoundary;
        const int character = QAccessible::CharBoundary;
        const int line = QAccessible::LineBoundary;
        QTest::newRow("a space, its word") << " " << word << 0 << ""
                                           << " "
                                           << "";
        QTest::newRow("a space, at its end") << " " << word << 1 << ""
                                             << " "
                                             << "";
        QTest::newRow("blanks between words") << "ab  cd" << word << 3 << "ab"
                                              << "  "
                                              << "cd";
        QTest::newRow("a word") << "ab  cd" << word << 0 << ""
                                << "ab"
                                << "  ";
        QTest::newRow("the last word at the end") << "ab  cd" << word << 6 << "  "
                                                  << "cd"
                                                  << "";
        QTest::newRow("a character") << "42" << character << 1 << "4"
                                     << "2"
                                     << "";
        QTest::newRow("past the last character") << "42" << character << 2 << "2"
                                                 << ""
                                                 << "";
        QTest::newRow("the line") << " 4 2 " << line << 2 << ""
                                  << " 4 2 "
                                  << "";
        QTest::newRow("nothing at all") << "" << word << 0 << ""
                                        << ""
                                        << "";
    }

    void theTextBoxesAnswerWithWordsCharactersAndTheWholeLine() {
        QFETCH(QString, text);
        QFETCH(int, boundary);
        QFETCH(int, offset);
        QFETCH(QString, before);
        QFETCH(QString, at);
        QFETCH(QString, after);
        auto form = makeForm({50});
        QLineEdit* box = form->controls().Text2;
        box->setText(text);
        QAccessibleTextInterface* accessible =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        const auto type = static_cast<QAccessible::TextBoundaryType>(boundary);
        int start = 0, end = 0;
        QCOMPARE(accessible->textBeforeOffset(offset, type, &start, &end), before);
        QCOMPARE(accessible->textAtOffset(offset, type, &start, &end), at);
        QCOMPARE(accessible->textAfterOffset(offset, type, &start, &end), after);
    }

    void numbersIgnoreTheLocale() {
        const QByteArray expected = qgetenv("ZIRVO_EXPECT_DECIMAL_COMMA");
        if (!expected.isEmpty()) QCOMPARE(*std::localeconv()->decimal_point, ',');
        auto form = makeForm({50});
        guess(*form, QStringLiteral("37.5"));
        QCOMPARE(form->controls().Label2->text(), QStringLiteral("Higher"));
        QCOMPARE(form->controls().Text3->text(), QStringLiteral("37.5"));
        guess(*form, QStringLiteral("37,5"));
        QCOMPARE(form->controls().Text3->text(), QStringLiteral("37"));
    }

    // Last: ending the program stops every event loop of this process.
    void exitClosesTheWindowAndEndsTheProgram() {
        auto form = makeForm({50});
        bool quitting = false;
        connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitting = true; });
        QTimer::singleShot(0, form->controls().Command2,
                           [&] { QTest::mouseClick(form->controls().Command2, Qt::LeftButton); });
        // Should Exit not end the loop, the loop ends itself with another status.
        QTimer::singleShot(10'000, [] { QCoreApplication::exit(99); });
        const int status = QApplication::exec();
        QCOMPARE(status, 0);
        QVERIFY(quitting);
        QVERIFY(!form->isVisible());
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
