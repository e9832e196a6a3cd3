#include "desktop_bell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>

#if defined(ZIRVO_HAVE_WAYLAND_CLIENT)
#include <wayland-client.h>
#include <QLibrary>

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

// The calls of libwayland-client that the bell makes, looked up when it first
// rings. The game does not link the library: on X11 it would be loaded and
// relocated at every start for a bell that only rings on Wayland, where Qt's
// Wayland plugin has loaded it already.
class WaylandClient {
public:
    // The library's calls; none where it cannot be loaded.
    static const WaylandClient* Get() {
        static const WaylandClient client;
        return client.complete_ ? &client : nullptr;
    }

    decltype(&wl_display_connect) displayConnect = nullptr;
    decltype(&wl_display_disconnect) displayDisconnect = nullptr;
    decltype(&wl_display_roundtrip) displayRoundtrip = nullptr;
    decltype(&wl_proxy_marshal_flags) proxyMarshalFlags = nullptr;
    decltype(&wl_proxy_add_listener) proxyAddListener = nullptr;
    decltype(&wl_proxy_get_version) proxyGetVersion = nullptr;
    decltype(&wl_proxy_destroy) proxyDestroy = nullptr;
    const wl_interface* registryInterface = nullptr;
    // xdg_system_bell_v1, whose ring request names a wl_surface.
    wl_interface systemBellInterface{};

private:
    WaylandClient() : library_(QStringLiteral("wayland-client"), 0) {
        if (!library_.load()) return;
        Resolve("wl_display_connect", displayConnect);
        Resolve("wl_display_disconnect", displayDisconnect);
        Resolve("wl_display_roundtrip", displayRoundtrip);
        Resolve("wl_proxy_marshal_flags", proxyMarshalFlags);
        Resolve("wl_proxy_add_listener", proxyAddListener);
        Resolve("wl_proxy_get_version", proxyGetVersion);
        Resolve("wl_proxy_destroy", proxyDestroy);
        Resolve("wl_registry_interface", registryInterface);
        Resolve("wl_surface_interface", ringTypes_[0]);
        complete_ = displayConnect && displayDisconnect && displayRoundtrip && proxyMarshalFlags &&
                    proxyAddListener && proxyGetVersion && proxyDestroy && registryInterface &&
                    ringTypes_[0];
        systemBellInterface = {kSystemBellName, 1, 2, requests_, 0, nullptr};
    }
    template <typename Symbol>
    void Resolve(const char* name, Symbol& symbol) {
        symbol = reinterpret_cast<Symbol>(library_.resolve(name));
    }

    QLibrary library_;  // never unloaded, as Qt keeps its own load to the end
    const wl_interface* ringTypes_[1] = {nullptr};
    const wl_message requests_[2] = {{"destroy", "", nullptr}, {"ring", "?o", ringTypes_}};
    bool complete_ = false;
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
    const WaylandClient* const wl = WaylandClient::Get();
    if (wl == nullptr) return;
    const auto disconnect = [wl](wl_display* display) { wl->displayDisconnect(display); };
    const std::unique_ptr<wl_display, decltype(disconnect)> display(wl->displayConnect(socket),
                                                                    disconnect);
    if (!display) return;
    auto* const displayProxy = reinterpret_cast<wl_proxy*>(display.get());
    const auto destroy = [wl](wl_proxy* proxy) { wl->proxyDestroy(proxy); };
    const std::unique_ptr<wl_proxy, decltype(destroy)> registry(
        wl->proxyMarshalFlags(displayProxy, WL_DISPLAY_GET_REGISTRY, wl->registryInterface,
                              wl->proxyGetVersion(displayProxy), 0, nullptr),
        destroy);
    if (!registry) return;
    static const wl_registry_listener listener = {&OnGlobal, &OnGlobalRemove};
    uint32_t bellName = 0;
    wl->proxyAddListener(
        registry.get(), reinterpret_cast<void (**)()>(const_cast<wl_registry_listener*>(&listener)),
        &bellName);
    if (wl->displayRoundtrip(display.get()) < 0 || bellName == 0) return;
    const wl_interface* const bellInterface = &wl->systemBellInterface;
    wl_proxy* const bell = wl->proxyMarshalFlags(registry.get(), WL_REGISTRY_BIND, bellInterface, 1,
                                                 0, bellName, bellInterface->name, 1u, nullptr);
    if (bell == nullptr) return;
    wl->proxyMarshalFlags(bell, kRingRequest, nullptr, 1, 0, nullptr);
    wl->proxyMarshalFlags(bell, kDestroyRequest, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    // A round trip: the bell has been rung before the connection closes.
    wl->displayRoundtrip(display.get());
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
