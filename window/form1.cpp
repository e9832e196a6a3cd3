#include "form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "accessible_factory.h"
#include "accessible_window.h"
#include "app_identity.h"
#include "desktop_bell.h"
#include "fixed_size.h"
#include "form_layout.h"
#include "native_title.h"
#include "number_text.h"
#include "quiet_description.h"
#include "win_box.h"

namespace zirvo {
namespace {

QString Number(double value) { return QString::fromStdString(FormatNumber(value)); }

// Names for a screen reader: each text box is named after its label, and the
// label is its buddy, which Qt reports as the labelled-by relation.
void DescribeForScreenReaders(const Form1Controls& c) {
    const std::pair<QLabel*, QLineEdit*> pairs[] = {
        {c.Label1, c.Text1}, {c.Label4, c.Text2}, {c.Label5, c.Text3}};
    for (const auto& [label, box] : pairs) {
        label->setBuddy(box);
        QString name = label->text();
        if (name.endsWith(QLatin1Char(':'))) name.chop(1);
        box->setAccessibleName(name);
    }
    // The guess box is described by the current hint: a screen reader reads
    // it whenever the focus comes into the box, and on demand.
    c.Text1->setAccessibleDescription(c.Label2->text());
    // Enter also answers Alt+E from anywhere in the window; its caption stays
    // as it is, and a screen reader names the key with the button.
    c.Command1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_E));
}

// Qt reports a plain top-level widget as a filler; the game's window is a
// window to a screen reader, like any other application's main window.
QAccessibleInterface* AccessibleForm(const QString& className, QObject* object) {
    if (className == QLatin1String(Form1::staticMetaObject.className()) && object->isWidgetType()) {
        return new AccessibleWindow(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

// Qt keeps the first accessible interface it makes of a widget, and Qt 6.8
// makes the form's as soon as the form has a child: the form's factory is
// in place before the controls are built.
Form1Controls BuildAccessibleForm(QWidget& form, const QStringList& faceFamilies) {
    InstallAccessibleFactoryOnce<&AccessibleForm>();
    return BuildForm(form, faceFamilies);
}

}  // namespace

void Form1::BeepAndShowWinBox(QWidget& window) {
    RingDesktopBell();
    ShowWinBox(window);
    // Without a window manager nobody gives the window back its activation,
    // and the focus in the guess box would reach neither keys nor a screen
    // reader.
    window.activateWindow();
}

Form1::Form1(std::unique_ptr<RandomSource> source, WinAnnouncer announceWin, QWidget* parent,
             const QStringList& faceFamilies)
    : QWidget(parent),
      controls_(BuildAccessibleForm(*this, faceFamilies)),
      notice_(*controls_.Frame1),
      source_(std::move(source)),
      announceWin_(std::move(announceWin)) {
    placedDotsPerInch_ = screen() != nullptr ? screen()->logicalDotsPerInch() : 96.0;
    new KeepsFixedSize(*this);
    // The application's icon where the game has set one; a form made on its
    // own draws it.
    const QIcon applicationIcon = QApplication::windowIcon();
    setWindowIcon(applicationIcon.isNull() ? ApplicationIcon() : applicationIcon);
    setAccessibleName(controls_.Label3->text());
    DescribeForScreenReaders(controls_);
    // An on-screen keyboard opens on its digits for the guess, which is a
    // whole number; a hint only: the box takes whatever text is typed, and
    // the guess is judged as it is.
    controls_.Text1->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    connect(controls_.Command1, &QPushButton::clicked, this, &Form1::enterGuess);
    connect(controls_.Command3, &QPushButton::clicked, this, &Form1::startNewGame);
    connect(controls_.Command2, &QPushButton::clicked, this, &Form1::exitGame);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    describeHint_.setSingleShot(true);
    describeHint_.setInterval(kDescriptionDelayMs);
    connect(&describeHint_, &QTimer::timeout, this,
            [this] { controls_.Text1->setAccessibleDescription(controls_.Label2->text()); });
#endif
}

void Form1::load() {
    StartGame(state_, *source_);
    if (!isVisible()) {
        show();
        // A title the player gave Qt (-qwindowtitle) stands.
        if (windowHandle() == nullptr || windowHandle()->title().isEmpty()) {
            ClearNativeTitle(*this);
        }
    }
    controls_.Text1->setFocus();
}

void Form1::enterGuess() {
    const double guess = ToNumber(controls_.Text1->text().toStdString());
    const Verdict verdict = JudgeGuess(state_, guess);
    const QString hint = QString::fromStdString(verdict.HintText);
    const bool focusInGuessBox = controls_.Text1->hasFocus();
    quietGuessBox();
    showHint(hint);
    const bool focusComesBack = !focusInGuessBox || verdict.Won;
    if (focusComesBack) describeForReturn(hint);
    if (verdict.Won) {
        // Where the focus stays in the guess box, "Right!" is heard before
        // the box; after it, as the focus comes back, once more.
        if (focusInGuessBox) notice_.announce(hint);
        announceWin_(*this);
    }
    if (verdict.Counted) controls_.Text2->setText(QString::number(state_.GuessCount));
    controls_.Text3->setText(Number(guess));
    controls_.Text1->setFocus();
    emptyGuessBox();
    tellScreenReader(hint, focusComesBack);
}

void Form1::startNewGame() {
    const QString hint = QStringLiteral("New Game");
    const bool focusInGuessBox = controls_.Text1->hasFocus();
    quietGuessBox();
    if (!focusInGuessBox) describeForReturn(hint);
    load();
    ResetCount(state_);
    controls_.Text2->setText(QString::number(state_.GuessCount));
    emptyGuessBox();
    showHint(hint);
    tellScreenReader(hint, !focusInGuessBox);
}

void Form1::exitGame() {
    close();
    QCoreApplication::exit(0);
}

void Form1::emptyGuessBox() {
    // Replacing the text, not deleting it as an edit would, also ends the
    // box's undo history: Ctrl+Z cannot bring back a guess already judged,
    // and a long session does not keep every guess it ever typed.
    controls_.Text1->setText(QString());
}

void Form1::showHint(const QString& hint) {
    QLabel& label = *controls_.Label2;
    label.setText(hint);
    // The label keeps its size; where a hint does not fit on one line the
    // whole text stays within reach as a tooltip and for screen readers.
    const bool clipped = QFontMetrics(label.font()).horizontalAdvance(hint) > label.width();
    label.setToolTip(clipped ? hint : QString());
    label.setAccessibleDescription(clipped ? hint : QString());
}

void Form1::quietGuessBox() {
    pendingNotice_.clear();
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Before the handler moves the focus: a screen reader reads the guess
    // box, with its description, as the focus comes back into it; the
    // notice says the new hint instead, so the description is empty then.
    describeHint_.stop();
    describeOnActivation_ = false;
    controls_.Text1->setAccessibleDescription(QString());
#endif
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

void Form1::describeForReturn(const QString& hint) {
    // The focus is about to come back into the guess box, and a screen
    // reader reads the box anew, with its description: the hint, once. The
    // box has it before the focus moves, and screen readers are not told of
    // the change: told, they would say it as the focused box's new
    // description too, unless they remember having just read it with the
    // box (Orca forgets what it remembers once a minute).
    DescribeQuietly(*controls_.Text1, hint);
}

void Form1::tellScreenReader(const QString& hint, bool focusCameBack) {
    if (focusCameBack) return;  // the box's reading says it
    // Where the focus stays in the guess box, a screen reader says the
    // focused box's new description and shows it on the braille line. The
    // same hint again changes nothing (and is not set again, which Qt would
    // tell all the same): it is announced instead.
    QLineEdit& box = *controls_.Text1;
    if (box.accessibleDescription() != hint) {
        box.setAccessibleDescription(hint);
        return;
    }
    // Where the window is not active, a screen reader reads the box as the
    // window is activated.
    if (isActiveWindow()) notice_.announce(hint);
}

#else

void Form1::describeForReturn(const QString&) {
    // Qt 6.4: the notice says the hint, and the description waits for the
    // screen reader to have read the box (tellScreenReader).
}

void Form1::tellScreenReader(const QString& hint, bool focusCameBack) {
    // Qt 6.4 tells screen readers that a description changed, not what it
    // is now, and they say nothing of the change.
    // Once the focus is in the guess box: the notice says the hint once and
    // shows it on the braille line, whichever way the player pressed. The
    // box's description holds it too, for a screen reader's "where am I";
    // where the focus has just come back, only once the screen reader has
    // read the box without it.
    // Where the window is not active (the win box has just gone, and the
    // desktop has yet to give the window back its activation), the notice
    // waits for it: a screen reader would cut it short to read the window.
    // The screen reader reads the box as the window becomes active: the
    // description waits from then, not from the focus, however long the
    // desktop takes to give the activation back.
    if (isActiveWindow()) {
        notice_.announce(hint);
        if (focusCameBack) describeHint_.start();
    } else {
        pendingNotice_ = hint;
        describeOnActivation_ = focusCameBack;
    }
    if (!focusCameBack) controls_.Text1->setAccessibleDescription(hint);
}

#endif

void Form1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        !pendingNotice_.isEmpty()) {
        // Once the activation has also given the guess box its focus back.
        QTimer::singleShot(0, this, [this] {
            if (pendingNotice_.isEmpty()) return;
            notice_.announce(pendingNotice_);
            pendingNotice_.clear();
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
            if (describeOnActivation_) describeHint_.start();
            describeOnActivation_ = false;
#endif
        });
    }
    if (event->type() == QEvent::ApplicationPaletteChange) ApplyLook(*this, look_, scale_);
    if (event->type() == QEvent::WindowStateChange) followWindowState();
    QWidget::changeEvent(event);
}

void Form1::followDesktop(const DesktopLook& look) {
    look_ = look;
    applyLook();
}

void Form1::applyLook() {
    const QScreen* shown = screen();
    const double dotsPerInch = shown != nullptr ? shown->logicalDotsPerInch() : 96.0;
    const double pixelRatio = shown != nullptr ? shown->devicePixelRatio() : 1.0;
    const bool fromX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const bool fills = sizing_ == FormSizing::FillsWindow;
    const double scale = fills ? FillScale(width(), height(), dotsPerInch)
                               : FormScale(look_.textScale, fromX11, dotsPerInch * pixelRatio,
                                           carried_, look_.textDotsPerInch);
    const QSize placedSize = fills ? size() : QSize();
    const bool ratioChanged = placedPixelRatio_ != 0 && pixelRatio != placedPixelRatio_;
    if (scale != scale_ || dotsPerInch != placedDotsPerInch_ || placedSize != placedSize_ ||
        ratioChanged) {
        scale_ = scale;
        placedDotsPerInch_ = dotsPerInch;
        placedSize_ = placedSize;
        PlaceForm(*this, dotsPerInch, scale, sizing_);
        // Where the screen's ratio changes under a shown window (Qt 6.8 on
        // X11 follows the desktop's Xft/DPI so), the toolkit keeps the
        // window's size in its own units but not its size on the screen,
        // nor the fixed size the desktop was told: both are asked for anew.
        if (ratioChanged && sizing_ == FormSizing::Fixed && isVisible()) {
            const QSize fixed = size();
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            resize(fixed + QSize(1, 1));
            setFixedSize(fixed);
        }
    }
    placedPixelRatio_ = pixelRatio;
    ApplyLook(*this, look_, scale_);
}

void Form1::followWindowState() {
    // A phone's shell maximizes every window, one of a fixed size too, and
    // gives it no more room than its size allows. Maximized, the form fills
    // the whole room the shell has for it, as large as it shows whole (the
    // shell takes part of it for its on-screen keyboard while that is up);
    // restored, it has its own size again.
    const FormSizing sizing = isMaximized() ? FormSizing::FillsWindow : FormSizing::Fixed;
    if (sizing == sizing_) return;
    sizing_ = sizing;
    if (sizing == FormSizing::FillsWindow) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    applyLook();
}

void Form1::childEvent(QChildEvent* event) {
    // The win box, as it is about to show, in the form's look.
    if (event->polished() && qobject_cast<QMessageBox*>(event->child()) != nullptr) {
        ApplyLook(*this, look_, scale_);
    }
    QWidget::childEvent(event);
}

void Form1::resizeEvent(QResizeEvent* event) {
    if (sizing_ == FormSizing::FillsWindow) applyLook();
    QWidget::resizeEvent(event);
}

void Form1::showEvent(QShowEvent* event) {
    // On X11 the desktop's text size comes as the screen's resolution,
    // which the desktop may change while the game runs.
    if (!screenResolution_ && windowHandle() != nullptr) {
        const auto follow = [this](QScreen* screen) {
            disconnect(screenResolution_);
            disconnect(screenGeometry_);
            if (screen == nullptr) return;
            screenResolution_ =
                connect(screen, &QScreen::logicalDotsPerInchChanged, this, &Form1::applyLook);
            // A new ratio of pixels to the toolkit's units changes the
            // screen's size in those units, and not always its resolution.
            screenGeometry_ = connect(screen, &QScreen::geometryChanged, this, &Form1::applyLook);
            applyLook();
        };
        connect(windowHandle(), &QWindow::screenChanged, this, follow);
        follow(windowHandle()->screen());
    }
    QWidget::showEvent(event);
}

}  // namespace zirvo
