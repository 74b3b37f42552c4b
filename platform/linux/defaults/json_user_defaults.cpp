// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/defaults/json_user_defaults.h"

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
    bool writeScheduled = false;
    std::optional<std::chrono::steady_clock::time_point> lastWrite;
    std::optional<std::string> problem;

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
    // the log.
    std::unique_lock lock(cache_->mutex);
    if (!cache_->pending.empty()) writePending(lock, false);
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

void JsonUserDefaults::flush() {
    std::unique_lock lock(cache_->mutex);
    if (!cache_->pending.empty()) writePending(lock, true);
}

void JsonUserDefaults::store(const std::string& key, Json value) {
    if (documentPath_.empty()) return;
    std::unique_lock lock(cache_->mutex);
    cache_->pending[key] = std::move(value);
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
        // The cache lives exactly as long as this store.
        if (!cache.lock()) return;
        std::unique_lock lock(cache_->mutex);
        cache_->writeScheduled = false;
        if (!cache_->pending.empty()) writePending(lock, true);
    });
}

// Writes the file as it is now with the pending changes over it; the lock is let go
// before anyone is told about a change of saveProblem, which they may read.
void JsonUserDefaults::writePending(std::unique_lock<std::mutex>& lock, bool notify) {
    Cache& cache = *cache_;
    Json document = cache.current(documentPath_);
    if (auto dispatcher = Service<Dispatcher>::get()) cache.lastWrite = dispatcher->now();
    std::optional<std::string> problem;
    if (cache.refused) {
        std::string failure;
        if (auto kept = keepRefusedDocument(documentPath_, keptRefusedFiles, failure)) {
            logWarning("kestrum-defaults", "The refused settings are kept in " + kept->string());
            cache.refused = false;
            if (cache.stamp) cache.keptAside = std::pair(cache.stamp->device, cache.stamp->inode);
        } else {
            problem = "the refused settings file cannot be kept aside (" + failure + ")";
        }
    }
    if (!problem) {
        for (const auto& [key, value] : cache.pending.items()) document[key] = value;
        // Text that is not valid UTF-8 cannot be written as JSON; it is stored with
        // replacement characters rather than losing the whole change.
        std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        std::string failure;
        if (writeFileAtomically(documentPath_, text, 0600, &failure)) {
            // The written file has a new stamp, so the next query reads it back; keeping
            // the document here instead could hide another writer that replaced it.
            cache.pending = Json::object();
        } else {
            problem = failure;
        }
    }
    if (problem == cache.problem) return;
    if (problem) {
        logWarning("kestrum-defaults", "Settings cannot be saved to " + documentPath_.string() +
                                           ": " + *problem +
                                           "; changes stay until the program ends");
    } else {
        logWarning("kestrum-defaults", "Settings are saved again");
    }
    cache.problem = problem;
    lock.unlock();
    if (notify && onSaveProblemChange) onSaveProblemChange();
    lock.lock();
}

}  // namespace kestrum::linux
