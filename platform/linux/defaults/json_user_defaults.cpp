// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/defaults/json_user_defaults.h"

#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "core/shell/app_identity.h"
#include "platform/linux/defaults/bounded_json.h"
#include "platform/linux/defaults/regular_file.h"
#include "platform/linux/files/atomic_file.h"
#include "platform/linux/files/xdg_folders.h"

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

// The document as last read, and the stamp of the file it was read from (none: there
// was no file). Queries may come from more than one thread.
struct JsonUserDefaults::Cache {
    std::mutex mutex;
    bool loaded = false;
    std::optional<FileStamp> stamp;
    Json document = Json::object();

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
        if (read.content) {
            auto parsed = parseBoundedJson(*read.content, maxDocumentDepth);
            if (parsed.document.is_object()) document = std::move(parsed.document);
        }
        return document;
    }
};

JsonUserDefaults::JsonUserDefaults() : JsonUserDefaults(runningApplicationId()) {}

JsonUserDefaults::JsonUserDefaults(const std::string& applicationId)
    : documentPath_(documentPathFor(applicationId)), cache_(std::make_unique<Cache>()) {
    if (!documentPath_.empty()) removeStaleTemporaryFiles(documentPath_);
}

JsonUserDefaults::~JsonUserDefaults() = default;

std::optional<std::vector<DefaultsValue>> JsonUserDefaults::array(const std::string& key) const {
    std::lock_guard lock(cache_->mutex);
    const Json& document = cache_->current(documentPath_);
    auto found = document.find(key);
    if (found == document.end() || !found->is_array()) return std::nullopt;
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
    const Json& document = cache_->current(documentPath_);
    auto found = document.find(key);
    if (found == document.end() || found->is_array() || found->is_object()) return std::nullopt;
    return fromJson(*found);
}

void JsonUserDefaults::setValue(const std::string& key, const DefaultsValue& value) {
    store(key, toJson(value));
}

void JsonUserDefaults::store(const std::string& key, Json value) {
    if (documentPath_.empty()) return;
    std::lock_guard lock(cache_->mutex);
    Json document = cache_->current(documentPath_);
    document[key] = std::move(value);
    // Text that is not valid UTF-8 cannot be written as JSON; it is stored with
    // replacement characters rather than losing the whole change.
    std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    writeFileAtomically(documentPath_, text);
    // The written file has a new stamp, so the next query reads it back; keeping the
    // document here instead could hide another writer that replaced it meanwhile.
}

}  // namespace kestrum::linux
