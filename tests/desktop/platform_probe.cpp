// Starts Qt as the game does, with the platform the game chooses, and tells
// what the game's rules foretold and what Qt then chose:
//   foretold first=PLUGIN compose=yes|no
//   chosen platform=NAME compose=yes|no qt=VERSION
// "compose" is whether Qt's compose input context is loaded; foretold only
// where the X11 plugin is, whose rule the game restates.
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform_choice.h"

namespace {

bool ComposeLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libcomposeplatforminputcontextplugin.so") != std::string::npos) return true;
    }
    return false;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

int main(int argc, char* argv[]) {
    const zirvo::PlatformChoice gameChoice = zirvo::ChoosePlatform(&std::getenv);
    const zirvo::PlayerQtOptions player =
        zirvo::ReadPlayerQtOptions(argc, argv, gameChoice, &std::getenv);
    const zirvo::PlatformChoice choice = zirvo::FollowPlayer(gameChoice, player);
    zirvo::QtCommandLine commandLine(argc, argv, choice, player);
    // The rule for composed keys is the X11 plugin's.
    std::printf("foretold first=%s compose=%s\n", choice.first.c_str(),
                choice.first == "xcb" ? YesNo(choice.composeInput) : "-");
    std::fflush(stdout);
    QGuiApplication app(commandLine.count(), commandLine.arguments());
    std::printf("chosen platform=%s compose=%s qt=%s\n",
                QGuiApplication::platformName().toUtf8().constData(), YesNo(ComposeLoaded()),
                qVersion());
    return 0;
}
