// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpris/mpris_metadata.h"

#include "platform/linux/mpris/mpris_names.h"

namespace kestrum::linux {

// Turns Now Playing data into the values MPRIS clients read. Free text is repaired to UTF-8 first,
// while the item id is escaped into a path element instead.
std::string validUtf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    // Each invalid byte becomes U+FFFD. With the length given, a NUL inside the text counts as
    // invalid too, so the copy below is not cut short at it.
    gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(repaired);
    g_free(repaired);
    return out;
}

GVariant* mprisMetadata(const std::optional<NowPlayingInfo>& info,
                        const std::string& trackPathPrefix) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // Without information the builder still ends as a valid empty dictionary, since its type was
    // fixed at the start.
    if (info) {
        std::string trackId = mprisTrackId(trackPathPrefix, info->itemId);
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                              g_variant_new_object_path(trackId.c_str()));
        g_variant_builder_add(&builder, "{sv}", "xesam:title",
                              g_variant_new_string(validUtf8(info->title).c_str()));
        const std::string artist = validUtf8(info->artist);
        // The array borrows the string's buffer, so the string needs a name that outlives the
        // call.
        const gchar* artists[] = {artist.c_str()};
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
        if (!info->album.empty()) {
            g_variant_builder_add(&builder, "{sv}", "xesam:album",
                                  g_variant_new_string(validUtf8(info->album).c_str()));
        }
    }
    return g_variant_builder_end(&builder);
}

const char* mprisPlaybackStatus(std::optional<PlaybackState> state) {
    if (!state || *state == PlaybackState::stopped) return "Stopped";
    // Whatever is neither stopped nor playing reads as paused.
    return *state == PlaybackState::playing ? "Playing" : "Paused";
}

}  // namespace kestrum::linux
