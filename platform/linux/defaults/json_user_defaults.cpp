// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/defaults/json_user_defaults.h"

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "core/shell/app_identity.h"
#include "core/shell/dispatch.h"
#include "platform/linux/defaults/bounded_json.h"
#include "platform/linux/defaults/refused_document.h"
#include "platform/linux/defaults/regular_file.h"
#include "platform/linux/files/atomic_file.h"
#include "platform/linux/files/xdg_folders.h"
#include "platform/linux/log/glib_log.h"

namespace kestrum::linux {
namespace {

using Json = nlohmann::json;

constexpr const char* documentName = "defaults.json";

// The id becomes a folder name; anything that could climb out of the configuration
// folder or nest into it is a build mistake worth stopping at once.
const std::string& checkedFolderName(const std::string& applicationId) {
    if (applicationId.empty() || applicationId == "." || applicationId == ".." ||
        applicationId.find('/') != std::string::npos ||
        applicationId.find('\0') != std::string::npos) {
        throw std::invalid_argument("application id is not a folder name: " + applicationId);
    }
    return applicationId;
}

std::filesystem::path documentPathFor(const std::string& applicationId) {
    auto configHome = xdgConfigHome();
    if (configHome.empty()) return {};
    return configHome / checkedFolderName(applicationId) / documentName;
}

const std::string& runningApplicationId() {
    auto identity = Service<AppIdentity>::get();
    if (!identity) throw std::logic_error("the application identity is not installed");
    return identity->applicationId;
}

DefaultsValue fromJson(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return nullptr;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(number);
            }
            return static_cast<double>(number);
        }
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string:
            return value.get<std::string>();
        default:
            return UnmodelledValue{};
    }
}

Json toJson(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, UnmodelledValue>) {
                return nullptr;
            } else {
                return v;
            }
        },
        value);
}

}  // namespace

// One write of the document: what the file gets, and what to do first.
struct JsonUserDefaults::Write {
    std::string text;
    // The changes it takes in (Cache::changes when it was made).
    std::uint64_t changes = 0;
    // The file now at the path was refused: it is kept aside before it is replaced.
    bool keepRefused = false;
    std::optional<FileStamp> stamp;
};

namespace {

struct WriteOutcome {
    std::optional<std::string> problem;
    bool keptRefused = false;
};

// The file work of a write; touches nothing of the store, so it may run on any thread.
WriteOutcome performWrite(const std::filesystem::path& path, const JsonUserDefaults::Write& write) {
    WriteOutcome outcome;
    if (write.keepRefused) {
        std::string failure;
        if (auto kept = keepRefusedDocument(path, JsonUserDefaults::keptRefusedFiles, failure)) {
            logWarning("kestrum-defaults", "The refused settings are kept in " + kept->string());
            outcome.keptRefused = true;
        } else {
            outcome.problem = "the refused settings file cannot be kept aside (" + failure + ")";
            return outcome;
        }
    }
    std::string failure;
    if (!writeFileAtomically(path, write.text, 0600, &failure)) outcome.problem = failure;
    return outcome;
}

}  // namespace

// The document as last read, the stamp of the file it was read from (none: there was no
// file), and the changes not yet written. Queries may come from more than one thread;
// changes come from the main thread.
struct JsonUserDefaults::Cache {
    std::mutex mutex;
    bool loaded = false;
    std::optional<FileStamp> stamp;
    Json document = Json::object();
    // Set while the file at the path is one that was refused; it is kept aside before
    // the first write replaces it.
    bool refused = false;
    // The refused file already kept aside, when a write after keeping it failed: it is
    // not kept a second time.
    std::optional<std::pair<dev_t, ino_t>> keptAside;
    // The changes not yet written, each key with its newest value.
    Json pending = Json::object();
    // Counts the changes, so a write knows whether it took in the newest one.
    std::uint64_t changes = 0;
    bool writeScheduled = false;
    std::optional<std::chrono::steady_clock::time_point> lastWrite;
    std::optional<std::string> problem;

    // The background writer (with a dispatcher): the newest document handed to it and
    // not yet taken; whether a task of it is queued, and whether one is writing now.
    // One writes at a time, each document after the one before; one that a newer one
    // replaced before its turn is never written.
    std::optional<Write> handedOff;
    bool writerQueued = false;
    bool writerRunning = false;
    std::condition_variable writerIdle;
    // Set when the store goes: a writer or timer that comes later does nothing.
    bool closed = false;

    // The document as the file holds it now; parsed again only when the file changed.
    const Json& current(const std::filesystem::path& path) {
        if (path.empty()) return document;
        auto now = stampOf(path);
        if (loaded && now == stamp) return document;
        auto read = readRegularFile(path, maxDocumentBytes);
        loaded = true;
        // The stamp of what was opened, so a file replaced between the two looks is
        // read again next time.
        stamp = read.stamp ? read.stamp : now;
        document = Json::object();
        refused = false;
        std::string reason;
        // An empty file holds nothing to lose; it reads as no settings, without a word.
        bool blank =
            read.content && read.content->find_first_not_of(" \t\r\n") == std::string::npos;
        if (read.content && !blank) {
            auto parsed = parseBoundedJson(*read.content, maxDocumentDepth);
            if (parsed.document.is_object()) {
                document = std::move(parsed.document);
            } else if (parsed.problem) {
                reason = describeJsonProblem(*parsed.problem, maxDocumentDepth);
                document = readableMembers(*read.content, *parsed.problem, maxDocumentDepth);
            } else {
                reason = "not a JSON object";
            }
        } else if (read.refusal == FileRefusal::tooLarge) {
            reason = describeRefusal(read, maxDocumentBytes);
        }
        bool alreadyKept = stamp && keptAside == std::pair(stamp->device, stamp->inode);
        if (!reason.empty() && !alreadyKept) {
            refused = true;
            logWarning("kestrum-defaults",
                       "The settings in " + path.string() + " are refused (" + reason + "); " +
                           (document.empty() ? "nothing could be read from them"
                                             : "what could be read is used") +
                           ", and the file is kept beside the new one at the next change");
        }
        return document;
    }

    const Json* find(const std::filesystem::path& path, const std::string& key) {
        if (auto changed = pending.find(key); changed != pending.end()) return &*changed;
        const Json& stored = current(path);
        auto found = stored.find(key);
        return found == stored.end() ? nullptr : &*found;
    }
};

JsonUserDefaults::JsonUserDefaults() : JsonUserDefaults(runningApplicationId()) {}

JsonUserDefaults::JsonUserDefaults(const std::string& applicationId)
    : documentPath_(documentPathFor(applicationId)), cache_(std::make_shared<Cache>()) {
    if (!documentPath_.empty()) removeStaleTemporaryFiles(documentPath_);
}

JsonUserDefaults::~JsonUserDefaults() {
    // The last changes are not lost at exit; nobody is left to be told of a failure but
    // the log. They are written here, after the write in progress, if any: a document
    // handed off and not yet taken (the dispatcher may have shut down and dropped its
    // task) holds nothing the pending changes do not.
    std::unique_lock lock(cache_->mutex);
    waitForWriter(lock);
    cache_->closed = true;
    cache_->handedOff.reset();
    if (!cache_->pending.empty()) writeNow(lock, false);
}

std::optional<std::vector<DefaultsValue>> JsonUserDefaults::array(const std::string& key) const {
    std::lock_guard lock(cache_->mutex);
    const Json* found = cache_->find(documentPath_, key);
    if (!found || !found->is_array()) return std::nullopt;
    std::vector<DefaultsValue> values;
    values.reserve(found->size());
    for (const auto& element : *found) values.push_back(fromJson(element));
    return values;
}

void JsonUserDefaults::setArray(const std::string& key, const std::vector<DefaultsValue>& values) {
    Json list = Json::array();
    for (const auto& value : values) list.push_back(toJson(value));
    store(key, std::move(list));
}

std::optional<DefaultsValue> JsonUserDefaults::value(const std::string& key) const {
    std::lock_guard lock(cache_->mutex);
    const Json* found = cache_->find(documentPath_, key);
    if (!found || found->is_array() || found->is_object()) return std::nullopt;
    return fromJson(*found);
}

void JsonUserDefaults::setValue(const std::string& key, const DefaultsValue& value) {
    store(key, toJson(value));
}

std::optional<std::string> JsonUserDefaults::saveProblem() const {
    std::lock_guard lock(cache_->mutex);
    return cache_->problem;
}

void JsonUserDefaults::keepCopyBeforeNextWrite(const std::string& why) {
    if (documentPath_.empty()) return;
    std::lock_guard lock(cache_->mutex);
    Cache& cache = *cache_;
    cache.current(documentPath_);
    const auto& stamp = cache.stamp;
    if (!stamp || cache.refused || cache.keptAside == std::pair(stamp->device, stamp->inode))
        return;
    cache.refused = true;
    logWarning("kestrum-defaults", "Part of the settings in " + documentPath_.string() +
                                       " cannot be used (" + why +
                                       "); the file is kept beside the new one at the next change");
}

void JsonUserDefaults::flush() {
    std::unique_lock lock(cache_->mutex);
    waitForWriter(lock);
    cache_->handedOff.reset();
    if (!cache_->pending.empty()) writeNow(lock, true);
}

void JsonUserDefaults::waitForWriter(std::unique_lock<std::mutex>& lock) {
    cache_->writerIdle.wait(lock, [&] { return !cache_->writerRunning; });
}

void JsonUserDefaults::store(const std::string& key, Json value) {
    if (documentPath_.empty()) return;
    std::unique_lock lock(cache_->mutex);
    cache_->pending[key] = std::move(value);
    ++cache_->changes;
    writeWhenDue(lock);
}

// Each write costs two flushes to the disk; a change right after one waits for the
// interval to end and goes with whatever else came meanwhile.
void JsonUserDefaults::writeWhenDue(std::unique_lock<std::mutex>& lock) {
    auto dispatcher = Service<Dispatcher>::get();
    if (!dispatcher) {
        writePending(lock, true);
        return;
    }
    if (cache_->writeScheduled) return;
    auto now = dispatcher->now();
    if (!cache_->lastWrite || now - *cache_->lastWrite >= writeInterval) {
        writePending(lock, true);
        return;
    }
    cache_->writeScheduled = true;
    auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*cache_->lastWrite + writeInterval - now);
    std::weak_ptr<Cache> cache = cache_;
    dispatcher->runOnMainAfter(wait, [this, cache] {
        // Main thread, as the store's destruction: closed is set before this store goes.
        auto alive = cache.lock();
        if (!alive) return;
        std::unique_lock lock(alive->mutex);
        if (alive->closed) return;
        alive->writeScheduled = false;
        if (!alive->pending.empty()) writePending(lock, true);
    });
}

// The file as it is now with the pending changes over it, as one write.
JsonUserDefaults::Write JsonUserDefaults::prepareWrite() {
    Cache& cache = *cache_;
    Json document = cache.current(documentPath_);
    if (auto dispatcher = Service<Dispatcher>::get()) cache.lastWrite = dispatcher->now();
    Write write;
    write.changes = cache.changes;
    // Kept aside once: a write prepared while this one is on its way must not keep the
    // document this one writes. A write that fails to keep it asks again.
    write.keepRefused = std::exchange(cache.refused, false);
    write.stamp = cache.stamp;
    for (const auto& [key, value] : cache.pending.items()) document[key] = value;
    // Text that is not valid UTF-8 cannot be written as JSON; it is stored with
    // replacement characters rather than losing the whole change.
    write.text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return write;
}

// Takes in what a write did; true when saveProblem changed.
bool JsonUserDefaults::finishWrite(const Write& write, const std::optional<std::string>& problem,
                                   bool keptRefused) {
    Cache& cache = *cache_;
    if (write.keepRefused && !keptRefused) cache.refused = true;
    if (keptRefused) {
        if (write.stamp) cache.keptAside = std::pair(write.stamp->device, write.stamp->inode);
    }
    // The written file has a new stamp, so the next query reads it back; keeping the
    // document here instead could hide another writer that replaced it. Changes made
    // while it was written stay pending, for the next write.
    if (!problem && write.changes == cache.changes) cache.pending = Json::object();
    if (problem == cache.problem) return false;
    if (problem) {
        logWarning("kestrum-defaults", "Settings cannot be saved to " + documentPath_.string() +
                                           ": " + *problem +
                                           "; changes stay until the program ends");
    } else {
        logWarning("kestrum-defaults", "Settings are saved again");
    }
    cache.problem = problem;
    return true;
}

// With a dispatcher the write goes to a background thread, and the main loop hears of
// a change of saveProblem later; without one it is written here.
void JsonUserDefaults::writePending(std::unique_lock<std::mutex>& lock, bool notify) {
    auto dispatcher = Service<Dispatcher>::get();
    if (!dispatcher) {
        writeNow(lock, notify);
        return;
    }
    Cache& cache = *cache_;
    Write write = prepareWrite();
    // A document replaced before its turn hands on the refused file it was to keep.
    if (cache.handedOff && cache.handedOff->keepRefused && !write.keepRefused) {
        write.keepRefused = true;
        write.stamp = cache.handedOff->stamp;
    }
    cache.handedOff = std::move(write);
    if (cache.writerQueued || cache.writerRunning) return;  // it takes the newest in turn
    cache.writerQueued = true;
    std::weak_ptr<Cache> weak = cache_;
    std::weak_ptr<Dispatcher> weakDispatcher = dispatcher;
    dispatcher->runInBackground([this, weak, weakDispatcher] {
        auto alive = weak.lock();
        if (!alive) return;
        std::unique_lock lock(alive->mutex);
        alive->writerQueued = false;
        if (alive->closed) return;
        bool told = false;
        while (alive->handedOff) {
            Write write = std::move(*alive->handedOff);
            alive->handedOff.reset();
            alive->writerRunning = true;
            lock.unlock();
            WriteOutcome outcome = performWrite(documentPath_, write);
            lock.lock();
            told = finishWrite(write, outcome.problem, outcome.keptRefused) || told;
        }
        alive->writerRunning = false;
        alive->writerIdle.notify_all();
        lock.unlock();
        auto dispatcher = weakDispatcher.lock();
        if (!told || !dispatcher) return;
        dispatcher->runOnMain([this, weak] {
            auto cache = weak.lock();
            if (!cache) return;
            {
                std::lock_guard lock(cache->mutex);
                if (cache->closed) return;
            }
            if (onSaveProblemChange) onSaveProblemChange();
        });
    });
}

// Writes on this thread; the lock is let go before anyone is told about a change of
// saveProblem, which they may read.
void JsonUserDefaults::writeNow(std::unique_lock<std::mutex>& lock, bool notify) {
    Write write = prepareWrite();
    WriteOutcome outcome = performWrite(documentPath_, write);
    if (!finishWrite(write, outcome.problem, outcome.keptRefused)) return;
    lock.unlock();
    if (notify && onSaveProblemChange) onSaveProblemChange();
    lock.lock();
}

}  // namespace kestrum::linux
