// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/shell/notifications.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace kestrum::linux {

// Bubbles through the desktop's notification server (org.freedesktop.Notifications on
// the session bus). The call is not waited for; without a server nothing shows and
// nothing is said.
class FreedesktopNotifier final : public UserNotifier {
  public:
    // appName names the sender in the desktop's notification list; the connection is the
    // session bus, null: GIO's shared one, taken when the first notification goes out.
    explicit FreedesktopNotifier(std::string appName, GDBusConnection* connection = nullptr);
    ~FreedesktopNotifier() override;
    FreedesktopNotifier(const FreedesktopNotifier&) = delete;
    FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

    void notify(const std::string& summary, const std::string& body) override;
    void notifyInPlace(const std::string& summary, const std::string& body) override;

  private:
    // What the answers to the in-place notifications leave behind, shared with the calls
    // still on their way.
    struct InPlace {
        std::uint32_t shownId = 0;  // the notification to replace; 0: none yet
        bool toldNoServer = false;
    };

    void send(const std::string& summary, const std::string& body, bool inPlace);
    // The server's answer to an in-place notification (data: a weak InPlace).
    static void inPlaceAnswered(GObject* source, GAsyncResult* result, void* data);

    std::string appName_;
    GDBusConnection* connection_ = nullptr;
    std::shared_ptr<InPlace> inPlace_ = std::make_shared<InPlace>();
};

}  // namespace kestrum::linux
