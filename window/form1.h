// The game's one window: the layout's controls, the game state, and the four
// handlers that connect them.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "desktop_look.h"
#include "form_builder.h"
#include "game.h"
#include "hint_notice.h"

namespace zirvo {

class Form1 : public QWidget {
    Q_OBJECT

public:
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // How long after the window is active again, with the focus back in the
    // guess box, its description is the hint again: a screen reader has read
    // the box by then, even on a busy machine (Orca was seen to read it more
    // than a second late there).
    static constexpr int kDescriptionDelayMs = 3000;
#endif

    // What a win does once the hint reads "Right!": by default the desktop's
    // beep and the modal "You Win!" box. Tests put their own here.
    using WinAnnouncer = std::function<void(QWidget& window)>;

    static void BeepAndShowWinBox(QWidget& window);

    // The form's face is in the first of its families the desktop has
    // (LayoutFamilies).
    explicit Form1(std::unique_ptr<RandomSource> source = std::make_unique<ClockSeededRandom>(),
                   WinAnnouncer announceWin = BeepAndShowWinBox, QWidget* parent = nullptr,
                   const QStringList& faceFamilies = LayoutFamilies());

    const Form1Controls& controls() const { return controls_; }
    const GameState& state() const { return state_; }
    const DesktopLook& look() const { return look_; }
    // How many times its size at the screen's resolution the form is drawn.
    double scale() const { return scale_; }

public slots:
    // Starts a game, shows the window and puts the focus into the guess box.
    void load();
    void enterGuess();
    void startNewGame();
    void exitGame();

    // Takes the desktop's look: its colours, contrast and text size. The
    // game goes on as it was: the texts, the count, the focus and an open
    // win box stay.
    void followDesktop(const DesktopLook& look);

protected:
    void changeEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void emptyGuessBox();
    void showHint(const QString& hint);
    void quietGuessBox();
    // Before the handler moves the focus back into the guess box.
    void describeForReturn(const QString& hint);
    void tellScreenReader(const QString& hint, bool focusCameBack);
    void applyLook();
    void followWindowState();

    Form1Controls controls_;
    HintNotice notice_;
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QTimer describeHint_;                // gives the guess box its description back
    bool describeOnActivation_ = false;  // that timer waits for the window to be active
#endif
    QString pendingNotice_;  // the hint, while the window waits to be active
    DesktopLook look_;
    double scale_ = 1.0;
    double placedDotsPerInch_ = 0;  // the screen's resolution the form is placed for
    double placedPixelRatio_ = 0;   // and its ratio of pixels to the toolkit's units
    CarriedTextScale carried_;      // what that resolution says of the text size
    FormSizing sizing_ = FormSizing::Fixed;
    QSize placedSize_;  // the window's size the form is placed for, where it fills it
    QMetaObject::Connection screenResolution_;
    QMetaObject::Connection screenGeometry_;
    GameState state_;
    std::unique_ptr<RandomSource> source_;
    WinAnnouncer announceWin_;
};

}  // namespace zirvo
