// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/mpv/mpv_player.h"

#include "core/shell/dispatch.h"
#include "core/shell/thread_handover.h"
#include "platform/linux/curl/redirect_target.h"
#include "platform/linux/log/glib_log.h"
#include "platform/linux/mpv/audio_outputs.h"
#include "platform/linux/mpv/mpv_seek_window.h"
#include "platform/linux/mpv/mpv_stream_title.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace kestrum::linux {
namespace {

// Positions handed out in microseconds: exact enough for seeking, and what the desktop's
// media interface counts in.
constexpr std::int32_t kTimescale = 1000000;

// How long after its end a stream's log is read for the cause.
constexpr guint kEndJudgementDelayMs = 150;

// Redirects followed for one stream; a server that sends it round in circles fails it.
constexpr int kMaxRedirects = 8;

// mpv's cached ranges now.
std::vector<CachedRange> cachedRanges(mpv_handle* core) {
    mpv_node state;
    if (mpv_get_property(core, "demuxer-cache-state", MPV_FORMAT_NODE, &state) < 0) return {};
    auto ranges = seekableRanges(state);
    mpv_free_node_contents(&state);
    return ranges;
}

// mpv's format probe reads ever more of the stream until a demuxer is sure enough of
// it; each round that found a candidate says so ("Found 'mp3' at score=12 size=65536.").
// Such a stream is arriving and looks like audio: a large tag ahead of the audio at a low
// bit rate keeps the probe waiting for seconds. Bytes that are no audio find nothing.
bool isOpeningProgress(std::string_view prefix, std::string_view text) {
    return prefix == "lavf" && text.starts_with("Found '");
}

bool isZero(const MediaTime& time) {
    return time.isNumeric() && time.value == 0;
}

}  // namespace

// What mpv's wake-up callback may touch: it runs on mpv's threads, so it only schedules
// a drain on the main loop and never calls mpv.
struct MpvPlayer::Wakeup {
    std::weak_ptr<MpvPlayer> player;
    GMainContext* context = nullptr;
    std::atomic<bool> scheduled{false};
};

MpvPlayer::MpvPlayer(std::shared_ptr<MpvCorePool> pool, mpv_handle* core)
    : pool_(std::move(pool)), core_(core), wakeup_(std::make_unique<Wakeup>()) {}

std::shared_ptr<MpvPlayer> MpvPlayer::make(std::shared_ptr<MpvCorePool> pool, mpv_handle* core,
                                           const std::string& url, GMainContext* context,
                                           MpvStreamAccess access) {
    std::shared_ptr<MpvPlayer> player(new MpvPlayer(std::move(pool), core));
    player->wakeup_->player = player;
    player->wakeup_->context = context;
    player->context_ = context;
    player->url_ = url;
    player->access_ = std::move(access);
    return player;
}

std::shared_ptr<MpvPlayer> MpvPlayer::open(std::shared_ptr<MpvCorePool> pool, mpv_handle* core,
                                           const std::string& url, GMainContext* context,
                                           MpvStreamAccess access) {
    auto player = make(std::move(pool), core, url, context, std::move(access));
    player->watchCore();
    return player;
}

namespace {

// A core on its way from the pool's thread to its player; one that never reaches it
// (the player went, or the main loop ended first) goes back to the pool.
struct CoreInTransit {
    std::shared_ptr<MpvCorePool> pool;
    mpv_handle* core;
    std::weak_ptr<MpvPlayer> player;
    ~CoreInTransit() {
        if (core) pool->release(core);
    }
};

}  // namespace

std::shared_ptr<MpvPlayer> MpvPlayer::openWhenReady(
    std::shared_ptr<MpvCorePool> pool, const std::string& url, GMainContext* context,
    MpvStreamAccess access, std::function<void(mpv_handle*)> prepare,
    std::function<std::string()> unavailableReason) {
    auto player = make(pool, nullptr, url, context, std::move(access));
    player->prepareCore_ = std::move(prepare);
    player->unavailableReason_ = std::move(unavailableReason);
    player->coreOrderCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<MpvCorePool> weakPool = pool;
    std::weak_ptr<MpvPlayer> weakPlayer = player;
    pool->takeLater(player->coreOrderCancelled_, [weakPool, weakPlayer, context](mpv_handle* core) {
        // On the pool's thread: only a source for the main loop is made here.
        auto pool = weakPool.lock();
        if (!pool) return;
        auto* transit = new CoreInTransit{std::move(pool), core, weakPlayer};
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                takeOver(data);
                auto* transit = static_cast<CoreInTransit*>(data);
                if (auto player = transit->player.lock()) {
                    if (mpv_handle* core = std::exchange(transit->core, nullptr))
                        player->attachCore(core);
                    else
                        player->coreUnavailable();
                }
                return G_SOURCE_REMOVE;
            },
            transit,
            [](gpointer data) {
                takeOver(data);
                delete static_cast<CoreInTransit*>(data);
            });
        // Last before the main loop can see it: the source is part of what is handed over.
        handOver(transit);
        g_source_attach(source, context);
        g_source_unref(source);
    });
    return player;
}

void MpvPlayer::watchCore() {
    mpv_set_wakeup_callback(core_, &MpvPlayer::onWakeup, wakeup_.get());
    // Why a stream fails is only told in mpv's log, and how far its opening has come
    // only in the verbose part of it, which is read until the stream starts.
    mpv_request_log_messages(core_, "v");
    // Every address the core is about to open passes here first, also those it finds
    // itself in a playlist the server sent, so none can lead it to a local file or to
    // another protocol (see checkOpening).
    mpv_hook_add(core_, 0, "on_load", 0);
    // What the station says is on air arrives as the stream's metadata, which mpv keeps
    // up to date (ffmpeg asks ICY servers for it).
    mpv_observe_property(core_, 0, "metadata", MPV_FORMAT_NODE);
}

void MpvPlayer::attachCore(mpv_handle* core) {
    if (prepareCore_) prepareCore_(core);
    core_ = core;
    watchCore();
    if (volume_) setVolume(*volume_);
    if (rate_ == 1) play();
}

void MpvPlayer::coreUnavailable() {
    stage_ = Stage::failed;
    if (auto handler = std::exchange(failed_, nullptr))
        handler(MediaFailure{unavailableReason_(), true, MediaFailureKind::noPlayer});
}

MpvPlayer::~MpvPlayer() {
    if (!core_) {
        // The pool keeps the core it would have handed over.
        coreOrderCancelled_->store(true);
        return;
    }
    // After this returns mpv never calls the old callback again, so the wake-up state
    // can go; drains already scheduled find the player gone.
    mpv_set_wakeup_callback(core_, nullptr, nullptr);
    wakeup_.reset();
    stopWatchingPausedWindow();
    stopWatchingForStall();
    // A file being written is left unfinished when the stream goes.
    if (cacheDumpDone_) finishCacheDump("the stream was closed while saving");
    setPaused(true);
    // The stream's connection closes now, not when the core is destroyed, which may be a
    // while later: a dead stream must not hold a server's connection.
    const char* stop[] = {"stop", nullptr};
    mpv_command_async(core_, 0, stop);
    pool_->release(core_);
}

void MpvPlayer::onWakeup(void* data) {
    auto* wakeup = static_cast<Wakeup*>(data);
    if (wakeup->scheduled.exchange(true)) return;
    // An idle source, never an immediate call: mpv may call this from inside one of our
    // own calls into it, even on the main thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* player = new std::weak_ptr<MpvPlayer>(wakeup->player);
    g_source_set_callback(source, &MpvPlayer::drainOnMain, player, [](gpointer p) {
        takeOver(p);
        delete static_cast<std::weak_ptr<MpvPlayer>*>(p);
    });
    handOver(player);
    g_source_attach(source, wakeup->context);
    g_source_unref(source);
}

gboolean MpvPlayer::drainOnMain(gpointer data) {
    takeOver(data);
    if (auto player = static_cast<std::weak_ptr<MpvPlayer>*>(data)->lock()) player->drainEvents();
    return G_SOURCE_REMOVE;
}

void MpvPlayer::drainEvents() {
    auto keepAlive = shared_from_this();  // a handler may drop the last other reference
    wakeup_->scheduled.store(false);
    for (;;) {
        mpv_event* event = mpv_wait_event(core_, 0);
        switch (event->event_id) {
            case MPV_EVENT_NONE:
                if (pendingEnd_ && !endJudgementScheduled_) scheduleEndJudgement();
                return;
            case MPV_EVENT_PLAYBACK_RESTART:
                // The first restart is the stream's first decoded audio; every later one
                // is a seek that landed.
                if (stage_ == Stage::loading) {
                    stage_ = Stage::started;
                    mpv_request_log_messages(core_, "warn");
                    watchForStall();
                    if (auto handler = started_) handler();
                } else if (stage_ == Stage::started) {
                    if (auto handler = seeked_) handler();
                }
                break;
            case MPV_EVENT_END_FILE: {
                auto* end = static_cast<mpv_event_end_file*>(event->data);
                // A playlist that was read and gave way to its entries: they follow at
                // once, each checked on its way in, and the stream is still opening.
                if (end->reason != MPV_END_FILE_REASON_REDIRECT) pendingEnd_ = *end;
                break;
            }
            case MPV_EVENT_HOOK:
                checkOpening(static_cast<mpv_event_hook*>(event->data)->id);
                break;
            case MPV_EVENT_LOG_MESSAGE: {
                auto* message = static_cast<mpv_event_log_message*>(event->data);
                failure_.note(message->prefix, message->level, message->text);
                if (stage_ == Stage::loading && isOpeningProgress(message->prefix, message->text))
                    if (auto handler = openingProgressed_) handler();
                noteCacheDumpLog(*message);
                break;
            }
            case MPV_EVENT_COMMAND_REPLY:
                cacheDumpReplied(*event);
                break;
            case MPV_EVENT_PROPERTY_CHANGE:
                metadataChanged(*static_cast<mpv_event_property*>(event->data));
                break;
            case MPV_EVENT_SHUTDOWN:
                if (stage_ == Stage::loading || stage_ == Stage::started) stage_ = Stage::ended;
                return;
            default:
                break;
        }
    }
}

void MpvPlayer::scheduleEndJudgement() {
    // The log lines that explain an end reach us after it (mpv hands out its log only
    // when no other event waits, and ffmpeg's lines may trail behind), so the end is
    // judged a moment later, with whatever the log has said by then.
    endJudgementScheduled_ = true;
    GSource* source = g_timeout_source_new(kEndJudgementDelayMs);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            if (auto player = static_cast<std::weak_ptr<MpvPlayer>*>(data)->lock()) {
                player->drainEvents();
                // A redirect that was followed may end too, and is judged in turn.
                player->endJudgementScheduled_ = false;
                if (auto end = std::exchange(player->pendingEnd_, std::nullopt)) {
                    player->streamEnded(*end);
                }
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<MpvPlayer>(weak_from_this()),
        [](gpointer p) { delete static_cast<std::weak_ptr<MpvPlayer>*>(p); });
    g_source_attach(source, wakeup_->context);
    g_source_unref(source);
}

void MpvPlayer::streamEnded(const mpv_event_end_file& end) {
    if (stage_ == Stage::loading && end.reason == MPV_END_FILE_REASON_ERROR && failed_) {
        askWhereItLeads(end);
        return;
    }
    reportEnd(end);
}

void MpvPlayer::askWhereItLeads(const mpv_event_end_file& end) {
    // A cause the log names (a refused connection, an HTTP error, a certificate) is no
    // redirect, and the server is not asked again for nothing.
    // A TLS error may also be another stream's: ffmpeg's log reaches one mpv core of the
    // process, so a connection that another core tears down at the same moment can speak
    // in this one's log. The server is asked then too.
    std::string cause = failure_.classify(end.reason, end.error, false).reason;
    bool mayBeRedirect = cause == "could not open the stream" || cause.starts_with("HTTP 3") ||
                         cause == "secure connection failed";
    if (!mayBeRedirect || redirectsFollowed_ >= kMaxRedirects) {
        reportEnd(end);
        return;
    }
    RedirectQuery query{url_, access_.userAgent, access_.caFile};
    runInBackground([query, end, weak = weak_from_this(), back = MainThreadReturn()]() mutable {
        ServerAnswer answer = askServer(query);
        back.post([weak, end, answer] {
            if (auto player = weak.lock()) player->serverAnswered(end, answer);
        });
    });
}

void MpvPlayer::serverAnswered(const mpv_event_end_file& end, const ServerAnswer& answer) {
    if (stage_ != Stage::loading || !failed_) return;
    if (!answer.redirect) {
        // ffmpeg's own words on the failure reach only one mpv core of the process, so
        // this core's log may say nothing: the status the server gave says why.
        if (answer.status >= 400) failure_.noteHttpStatus(answer.status);
        if (!answer.unreachable.empty()) failure_.noteUnreachable(answer.unreachable);
        reportEnd(end);
        return;
    }
    const std::string& target = *answer.redirect;
    // Neither is ever contacted: a redirect is followed only to the web, and never from
    // an encrypted address to a plain one.
    if (!isWebAddress(target)) {
        fail({"redirected to an unsupported address", true, MediaFailureKind::unsupportedAddress});
        return;
    }
    if (isDowngrade(url_, target)) {
        fail({"redirected to an unencrypted address", true, MediaFailureKind::insecureRedirect});
        return;
    }
    ++redirectsFollowed_;
    url_ = target;
    failure_ = MpvStreamFailure();
    const char* command[] = {"loadfile", url_.c_str(), nullptr};
    if (mpv_command_async(core_, 0, command) < 0) reportEnd(end);
}

void MpvPlayer::fail(const MediaFailure& failure) {
    stage_ = Stage::failed;
    if (auto handler = std::exchange(failed_, nullptr)) handler(failure);
}

void MpvPlayer::failSoon(MediaFailure failure) {
    // Told from the main loop, not from inside the call that found it: the owner may be
    // in the middle of setting the stream up.
    stage_ = Stage::failed;
    runOnMain([weak = weak_from_this(), failure = std::move(failure)] {
        if (auto player = weak.lock()) player->fail(failure);
    });
}

void MpvPlayer::checkOpening(std::uint64_t hookId) {
    char* opening = mpv_get_property_string(core_, "stream-open-filename");
    std::string address = opening ? opening : "";
    mpv_free(opening);
    bool refused = !isWebAddress(address);
    if (refused) {
        // The core opens something harmless in its place and is stopped.
        const char* stop[] = {"stop", nullptr};
        mpv_command_async(core_, 0, stop);
        char harmless[] = "null://";
        char* replacement = harmless;
        mpv_set_property(core_, "stream-open-filename", MPV_FORMAT_STRING, &replacement);
    }
    // The core waits for this before it goes on, so it is let go before the owner hears
    // of the failure and perhaps waits for the core in turn.
    mpv_hook_continue(core_, hookId);
    if (!refused) return;
    logWarning("kestrum-mpv", "Refused to open " + address.substr(0, 200) + " for " + url_);
    // The stream's own address was checked before it was handed over (play, and each
    // redirect followed): what is refused here is one the stream itself names.
    if (stage_ == Stage::loading)
        fail({"the stream names an unsupported address", true,
              MediaFailureKind::unsupportedAddress});
}

SourceHandle MpvPlayer::repeatEvery(guint periodMs, void (MpvPlayer::*check)()) {
    struct Repeat {
        std::weak_ptr<MpvPlayer> player;
        void (MpvPlayer::*check)();
    };
    GSource* source = g_timeout_source_new(periodMs);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* repeat = static_cast<Repeat*>(data);
            auto player = repeat->player.lock();
            if (!player) return G_SOURCE_REMOVE;
            ((*player).*(repeat->check))();
            return G_SOURCE_CONTINUE;
        },
        new Repeat{weak_from_this(), check}, [](gpointer p) { delete static_cast<Repeat*>(p); });
    return SourceHandle::attach(source, context_);
}

void MpvPlayer::reportEnd(const mpv_event_end_file& end) {
    bool started = stage_ == Stage::started;
    stage_ = end.reason == MPV_END_FILE_REASON_ERROR ? Stage::failed : Stage::ended;
    // Stopping and quitting are this program's own doing; only a stream that ended or
    // broke by itself is reported.
    if (end.reason != MPV_END_FILE_REASON_EOF && end.reason != MPV_END_FILE_REASON_ERROR) return;
    auto handler = std::move(failed_);
    failed_ = nullptr;
    MediaFailure failure = failure_.classify(end.reason, end.error, started);
    if (failure.kind == MediaFailureKind::noSoundOutput) {
        // One line in place of what each output's library said on its own.
        std::string outputs;
        if (char* list = core_ ? mpv_get_property_string(core_, "options/ao") : nullptr) {
            outputs = audioOutputNames(list);
            mpv_free(list);
        }
        logWarning("kestrum-mpv",
                   "no sound output" + (outputs.empty() ? "" : ": tried " + outputs));
    }
    if (handler) handler(failure);
}

void MpvPlayer::metadataChanged(const mpv_event_property& change) {
    if (std::string_view(change.name) != "metadata") return;
    std::string title;
    if (change.format == MPV_FORMAT_NODE && change.data) {
        title = streamTitleFromMetadata(*static_cast<mpv_node*>(change.data));
    }
    // mpv reports the whole map again when anything in it changes.
    if (title == streamTitle_) return;
    streamTitle_ = title;
    if (auto handler = streamTitleChanged_) handler(title);
}

void MpvPlayer::setOpeningProgressHandler(std::function<void()> handler) {
    openingProgressed_ = std::move(handler);
}

void MpvPlayer::setStreamTitleHandler(std::function<void(const std::string&)> handler) {
    streamTitleChanged_ = std::move(handler);
}

void MpvPlayer::setVolume(double volume) {
    if (!core_) {
        volume_ = volume;
        return;
    }
    double mpvVolume = std::clamp(volume, 0.0, 1.0) * 100.0;
    mpv_set_property_async(core_, 0, "volume", MPV_FORMAT_DOUBLE, &mpvVolume);
}

void MpvPlayer::setPaused(bool paused) {
    int flag = paused ? 1 : 0;
    mpv_set_property_async(core_, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::play() {
    rate_ = 1;
    if (!core_) return;  // opened once the core is here
    stopWatchingPausedWindow();
    if (loading_) {
        setPaused(false);
        return;
    }
    // The stream is opened by the first play, with exactly the one command bare mpv
    // would get; it goes to the core asynchronously, so the main loop never waits.
    loading_ = true;
    if (!isWebAddress(url_)) {
        failSoon({"unsupported address", true, MediaFailureKind::unsupportedAddress});
        return;
    }
    const char* command[] = {"loadfile", url_.c_str(), nullptr};
    if (mpv_command_async(core_, 0, command) < 0)
        failSoon({"the player refused to open the stream", false, MediaFailureKind::noPlayer});
}

void MpvPlayer::pause() {
    rate_ = 0;
    if (!core_ || !loading_) return;
    setPaused(true);
    watchPausedWindow();
}

MediaTime MpvPlayer::currentTime() const {
    double seconds = 0;
    if (!core_ || mpv_get_property(core_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0)
        return mediaTimeInvalid();
    return mediaTimeMakeWithSeconds(seconds, kTimescale);
}

std::vector<MediaTimeRange> MpvPlayer::seekableTimeRanges() const {
    std::vector<MediaTimeRange> ranges;
    if (!core_) return ranges;
    for (const auto& range : cachedRanges(core_)) {
        MediaTime start = mediaTimeMakeWithSeconds(range.start, kTimescale);
        MediaTime end = mediaTimeMakeWithSeconds(range.end, kTimescale);
        ranges.push_back(
            {start, MediaTime{end.value - start.value, kTimescale, MediaTime::valid, 0}});
    }
    return ranges;
}

void MpvPlayer::seekToTime(const MediaTime& target, const MediaTime& toleranceBefore,
                           const MediaTime& toleranceAfter) {
    double seconds = target.seconds();
    if (std::isnan(seconds) || !core_) return;
    // mpv calls a live stream unseekable and refuses (or worse, reopens the stream for)
    // any seek outside its cache, so the target is kept safely inside a cached range.
    auto ranges = cachedRanges(core_);
    if (ranges.empty()) return;
    double destination = landingPosition(seconds, ranges);
    bool exact = isZero(toleranceBefore) && isZero(toleranceAfter);
    // Formatted without the locale: the user's may write a decimal comma.
    char position[64];
    auto written = std::to_chars(position, position + sizeof position - 1, destination,
                                 std::chars_format::fixed, 6);
    *written.ptr = '\0';
    const char* command[] = {"seek", position, exact ? "absolute+exact" : "absolute+keyframes",
                             nullptr};
    mpv_command_async(core_, 0, command);
}

void MpvPlayer::setStartedHandler(std::function<void()> handler) {
    started_ = std::move(handler);
}

void MpvPlayer::setSeekedHandler(std::function<void()> handler) {
    seeked_ = std::move(handler);
}

void MpvPlayer::setFailedHandler(std::function<void(const MediaFailure&)> handler) {
    failed_ = std::move(handler);
}

std::optional<std::string> MpvPlayer::property(const std::string& name) const {
    char* value = core_ ? mpv_get_property_string(core_, name.c_str()) : nullptr;
    if (!value) return std::nullopt;
    std::string text(value);
    mpv_free(value);
    return text;
}

}  // namespace kestrum::linux
