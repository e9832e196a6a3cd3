#include "desktop_bell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>

#if defined(ZIRVO_HAVE_WAYLAND_CLIENT)
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace zirvo {
namespace {

#if defined(ZIRVO_HAVE_WAYLAND_CLIENT)

// The client side of xdg-system-bell-v1, which older wayland-protocols lack:
// one global, xdg_system_bell_v1 version 1, with the requests destroy and
// ring(surface or null).
constexpr const char* kSystemBellName = "xdg_system_bell_v1";
constexpr uint32_t kDestroyRequest = 0;
constexpr uint32_t kRingRequest = 1;

const wl_interface& SystemBellInterface() {
    static const wl_interface* ringTypes[] = {&wl_surface_interface};
    static const wl_message requests[] = {{"destroy", "", nullptr}, {"ring", "?o", ringTypes}};
    static const wl_interface interface = {kSystemBellName, 1, 2, requests, 0, nullptr};
    return interface;
}

struct DisplayDisconnect {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryDestroy {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};
struct BellDestroy {
    void operator()(wl_proxy* bell) const {
        wl_proxy_marshal_flags(bell, kDestroyRequest, nullptr, wl_proxy_get_version(bell),
                               WL_MARSHAL_FLAG_DESTROY);
    }
};

// The registry's name of the system bell global, 0 while none is announced.
void OnGlobal(void* data, wl_registry* /*registry*/, uint32_t name, const char* interface,
              uint32_t /*version*/) {
    if (std::strcmp(interface, kSystemBellName) == 0) *static_cast<uint32_t*>(data) = name;
}
void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

// The system bell of the compositor that WAYLAND_DISPLAY names, through a
// connection of its own, made and closed for it; nothing where it offers
// none. The bell is tied to no surface: Qt's surfaces are on Qt's connection.
void RingSystemBell() {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (socket == nullptr || *socket == '\0') return;
    const std::unique_ptr<wl_display, DisplayDisconnect> display(wl_display_connect(socket));
    if (!display) return;
    const std::unique_ptr<wl_registry, RegistryDestroy> registry(
        wl_display_get_registry(display.get()));
    static const wl_registry_listener listener = {&OnGlobal, &OnGlobalRemove};
    uint32_t bellName = 0;
    wl_registry_add_listener(registry.get(), &listener, &bellName);
    if (wl_display_roundtrip(display.get()) < 0 || bellName == 0) return;
    const std::unique_ptr<wl_proxy, BellDestroy> bell(static_cast<wl_proxy*>(
        wl_registry_bind(registry.get(), bellName, &SystemBellInterface(), 1)));
    wl_proxy_marshal_flags(bell.get(), kRingRequest, nullptr, 1, 0, nullptr);
    // A round trip: the bell has been rung before the connection closes.
    wl_display_roundtrip(display.get());
}

#else

void RingSystemBell() {}

#endif

}  // namespace

void RingDesktopBell() {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        RingSystemBell();
    } else {
        QApplication::beep();
    }
}

}  // namespace zirvo
