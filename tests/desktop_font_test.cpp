// The application's font stays the desktop's: building the form leaves it as
// it was, and when the desktop's theme changes the game reads it again, as Qt
// does for a program that sets no font of its own. Dialogs such as the win box
// use it; the form's own controls keep the form's face throughout.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWindow>
#include <memory>

#include "form1.h"
#include "game_application.h"
#include "shown_form.h"

namespace zirvo {
namespace {

GameApplication& Application() {
    static int argc = 1;
    static char name[] = "desktop_font_test";
    static char* argv[] = {name, nullptr};
    static GameApplication app(argc, argv);
    return app;
}

TEST(DesktopFont, BuildingTheFormLeavesItAsItWas) {
    Application();
    const QFont desktop = QGuiApplication::font();
    const auto form = ShownForm();

    EXPECT_EQ(QGuiApplication::font(), desktop);
    EXPECT_EQ(QGuiApplication::font().toString(), desktop.toString());
    EXPECT_NE(form->controls().Text2->font(), desktop);
    EXPECT_EQ(form->controls().Text2->font(), form->font());
}

TEST(DesktopFont, IsReadAgainWhenTheDesktopThemeChanges) {
    Application();
    const auto form = ShownForm();
    const QFont box = form->controls().Text2->font();
    ASSERT_NE(form->windowHandle(), nullptr);

    // The font of the theme before the change, which the desktop no longer has.
    const QFont earlier(QStringLiteral("Monospace"), 20);
    QGuiApplication::setFont(earlier);
    ASSERT_EQ(QGuiApplication::font(), earlier);
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(form->windowHandle(), &themeChange);

    EXPECT_EQ(QGuiApplication::font(), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    EXPECT_NE(QGuiApplication::font(), earlier);
    EXPECT_EQ(form->controls().Text2->font(), box);
}

}  // namespace
}  // namespace zirvo
