// A handler that fails ends the game with a report, not with an abort.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "game_application.h"

namespace zirvo {
namespace {

// A control whose handler fails the way a failed control operation would.
class FailingControl final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("cannot write the count box");
        return QObject::event(event);
    }
};

TEST(GameApplication, AFailedControlOperationIsReportedAndEndsTheProgram) {
    int argc = 1;
    char name[] = "failure_test";
    char* argv[] = {name, nullptr};
    GameApplication app(argc, argv);

    FailingControl control;
    QCoreApplication::postEvent(&control, new QEvent(QEvent::User));
    // Should the failure not end the loop, only a hung test waits this long:
    // the loop ends with another status.
    QTimer::singleShot(10'000, [] { QCoreApplication::exit(99); });

    testing::internal::CaptureStderr();
    const int status = QApplication::exec();
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(report, "zirvo: a control operation failed: cannot write the count box\n");
}

}  // namespace
}  // namespace zirvo
