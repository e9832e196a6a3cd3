// The game's start, top to bottom: the environment read, the start-up work
// beside Qt's begun, the application made, the form made and shown, and the
// event loop run.
#include <QApplication>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "app_identity.h"
#include "desktop_settings.h"
#include "form1.h"
#include "form_builder.h"
#include "game_application.h"
#include "platform_choice.h"
#include "random_source.h"
#include "startup_messages.h"
#include "startup_overlap.h"

namespace zirvo {
namespace {

// Returns 1, after a line or two on standard error, when no window can be
// opened or a control operation fails.
int RunGame(int argc, char* argv[]) {
    try {
        // The environment is read, and changed, before any thread starts.
        // The player's own Qt options and environment overrule the game's
        // choices.
        const PlatformChoice gameChoice = ChoosePlatform(&std::getenv);
        const PlayerQtOptions player = ReadPlayerQtOptions(argc, argv, gameChoice, &std::getenv);
        const PlatformChoice platformChoice = FollowPlayer(gameChoice, player);
        // Where Qt's GTK platform theme loads GTK into the game (on GNOME),
        // GTK would register the process a second time on the accessibility
        // bus, as an application with no window; the game's accessibility
        // is Qt's, and GTK is told to keep off the bus whatever the session
        // says (the variable is GTK's, not one of Qt's options).
        setenv("NO_AT_BRIDGE", "1", 1);
        QtCommandLine commandLine(argc, argv, platformChoice, player);

        StartupOverlap overlap(platformChoice);
        StartupMessages startup;
        QApplication::setDesktopFileName(QString::fromUtf8(kApplicationId));
        GameApplication app(commandLine.count(), commandLine.arguments());
        startup.Release();
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // The class name of the window's class.
            QApplication::setApplicationName(QString::fromUtf8(kWindowClass));
        }
        // The form takes the application's icon as its own.
        QApplication::setWindowIcon(ApplicationIcon());
        overlap.PlatformLoaded();
        const QStringList faceFamilies = LayoutFamilies(overlap.FaceAfterSubstitution());

        // The desktop's look as the toolkit knows it now, and as the
        // desktop's sources tell it once they answer; asked first, so that
        // the answers are there by the time the form is shown.
        DesktopSettings desktop;
        Form1 form(std::make_unique<ClockSeededRandom>(), Form1::BeepAndShowWinBox, nullptr,
                   faceFamilies);
        QObject::connect(&desktop, &DesktopSettings::lookChanged, &form, &Form1::followDesktop);
        desktop.catchUp();
        form.followDesktop(desktop.look());
        form.load();
        if (!form.isVisible()) form.show();
        // The window has taken its class (on X11) and its empty title from
        // the application's name as it was; screen readers name the
        // application by the game's own.
        QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
        return QApplication::exec();
    } catch (const std::exception& e) {
        Report(std::string("cannot start: ") + e.what());
    }
    return 1;
}

}  // namespace
}  // namespace zirvo

int main(int argc, char* argv[]) { return zirvo::RunGame(argc, argv); }
