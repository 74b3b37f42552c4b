// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/playback/now_playing.h"
#include "core/playback/remote_commands.h"
#include "core/shell/app_identity.h"
#include "platform/linux/gio/glib_handles.h"

namespace kestrum::linux {

// The desktop's Now Playing centre and media controls: one MPRIS2 player on the session
// bus. What the framework publishes becomes the player's properties; the desktop's
// method calls are delivered to the process's RemoteCommandCenter. Lives on the main
// loop: create it, and let it be called, only on the main thread.
class MprisService final : public NowPlayingCenter,
                           public std::enable_shared_from_this<MprisService> {
  public:
    struct Options {
        // Shown by media widgets as the player's name (the configuration's appName).
        std::string identity;
        // Called when a client asks the player to quit, once the reply has gone out.
        std::function<void()> quit;
        // Application id (DesktopEntry, track ids) and short name (bus name); the
        // installed Service<AppIdentity> when absent.
        std::optional<AppIdentity> app;
        // The bus to serve on; the session bus when null. Referenced, not taken.
        GDBusConnection* connection = nullptr;
    };

    // Exports the objects and then asks for the bus name; both are released when the
    // last reference goes. Without a session bus the service keeps working unseen.
    static std::shared_ptr<MprisService> start(Options options);
    ~MprisService() override;
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    const std::string& busName() const { return busName_; }
    // True while the bus name is ours, so clients can find the player.
    bool ownsName() const { return ownsName_; }

    void setNowPlayingInfo(const NowPlayingInfo& info) override;
    void setPlaybackState(PlaybackState state) override;
    void setPositionSource(std::function<std::optional<std::int64_t>()> source) override;
    void positionDidJump() override;
    void setVolume(double volume) override;
    void setVolumeHandler(std::function<void(double)> handler) override;

  private:
    friend struct MprisServiceCallbacks;
    struct VariantUnref {
        void operator()(GVariant* value) const { g_variant_unref(value); }
    };
    using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

    explicit MprisService(Options options);
    void exportOn(GDBusConnection* connection);
    void nameLost(GDBusConnection* connection);
    // The methods of the root and player interfaces.
    void raise(GVariant* parameters, GDBusMethodInvocation* invocation);
    void quit(GVariant* parameters, GDBusMethodInvocation* invocation);
    template <RemoteCommandKind kind>
    void command(GVariant* parameters, GDBusMethodInvocation* invocation);
    void seek(GVariant* parameters, GDBusMethodInvocation* invocation);
    void notOffered(GVariant* parameters, GDBusMethodInvocation* invocation);
    // New floating references, for the property reads of clients.
    GVariant* rootProperty(const char* name) const;
    GVariant* playerProperty(const char* name) const;
    std::int64_t positionMicroseconds() const;
    void volumeRequested(double volume);
    void deliver(const RemoteCommandEvent& event, GDBusMethodInvocation* invocation);
    // Compares the announced properties with their last values and tells clients
    // about those that differ, and only those.
    void announceChanges();

    Options options_;
    AppIdentity app_;
    std::string busName_;
    std::string trackPathPrefix_;

    std::optional<NowPlayingInfo> info_;
    std::optional<PlaybackState> state_;
    std::function<std::optional<std::int64_t>()> positionSource_;
    double volume_ = 1.0;
    std::function<void(double)> volumeHandler_;
    std::map<std::string, VariantRef> announced_;

    GDBusConnection* connection_ = nullptr;
    // Released in reverse: the name before the objects clients would find through it.
    ObjectRegistration rootRegistration_;
    ObjectRegistration playerRegistration_;
    OwnedName nameOwner_;
    bool ownsName_ = false;
    bool warnedNoBus_ = false;
};

}  // namespace kestrum::linux
