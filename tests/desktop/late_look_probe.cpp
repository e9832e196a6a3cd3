// The game's form, shown, taking a larger text size a given number of
// milliseconds later, as the desktop's answer may come at any moment of the
// window's first showing: prints the form's size once it has settled, then
// waits for its standard input to close. Qt takes its own options first.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "desktop_look.h"
#include "form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: late_look_probe MILLISECONDS [Qt options]\n");
        return 2;
    }
    const int delay = std::atoi(argv[1]);
    zirvo::Form1 form(std::make_unique<zirvo::ClockSeededRandom>(), [](QWidget&) {});
    form.load();
    QTimer::singleShot(delay, &form, [&form] {
        zirvo::DesktopLook look;
        look.textScale = 1.5;
        form.followDesktop(look);
    });
    QTimer::singleShot(delay + 1000, &form, [&form] {
        std::printf("%d %d\n", form.width(), form.height());
        std::fflush(stdout);
    });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QApplication::quit);
    return QApplication::exec();
}
