// What Qt says while the game starts: held back until the application
// stands, a line or two for the player where it cannot.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <string>
#include <vector>

#include "failed_start.h"

namespace zirvo {

// One line on standard error, "zirvo: " and what.
void Report(const std::string& what);

// While Qt looks for a display it may print pages of plugin advice and then
// abort. Its messages are held back until the application stands; if it
// cannot stand, the player gets one or two lines instead: what Qt said of
// the platform plugins it tried.
class StartupMessages {
public:
    StartupMessages() : previous_(qInstallMessageHandler(&StartupMessages::Hold)) {}
    ~StartupMessages() { Release(); }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // The application stands: the held messages go where they would have.
    void Release() {
        if (released_) return;
        released_ = true;
        qInstallMessageHandler(previous_);
        for (const auto& m : Held()) {
            previous_(m.type, QMessageLogContext(), m.text);
        }
        Held().clear();
    }

private:
    struct Message {
        QtMsgType type;
        QString text;
    };
    // Qt's message handler is a plain function, so what it holds cannot
    // belong to an object.
    static std::vector<Message>& Held() {
        static std::vector<Message> held;
        return held;
    }
    static void Hold(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            std::vector<std::string> said;
            for (const auto& m : Held()) said.push_back(m.text.toStdString());
            for (const std::string& line : FailedStartReport(said, text.toStdString())) {
                Report(line);
            }
            std::_Exit(1);
        }
        Held().push_back({type, text});
    }

    QtMessageHandler previous_;
    bool released_ = false;
};

}  // namespace zirvo
