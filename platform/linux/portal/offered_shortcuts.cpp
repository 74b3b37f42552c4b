// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/portal/offered_shortcuts.h"

#include <nlohmann/json.hpp>

#include "platform/linux/defaults/bounded_json.h"
#include "platform/linux/defaults/regular_file.h"
#include "platform/linux/files/atomic_file.h"

namespace kestrum::linux {
namespace {

// Five shortcuts with their descriptions fit many times over.
constexpr std::size_t maxFileBytes = 64 * 1024;
// The document written here nests three deep, an object holding an array of objects, so eight
// levels leave room.
constexpr int maxDepth = 8;

// The member names and types here must match what readAnsweredOffer() checks for; a name changed
// on one side makes each stored record read as none.
nlohmann::json documentOf(const AnsweredOffer& answered) {
    auto shortcuts = nlohmann::json::array();
    for (const auto& shortcut : answered.offer.shortcuts) {
        shortcuts.push_back({{"id", shortcut.id},
                             {"description", shortcut.description},
                             {"preferredTrigger", shortcut.preferredTrigger}});
    }
    return {{"desktop", answered.offer.desktop},
            {"shortcuts", std::move(shortcuts)},
            {"listedAny", answered.listedAny}};
}

std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// Takes the whole document or nothing: one missing or mistyped member discards the rest, so a
// caller never compares against half an offer. Unknown extra members are ignored.
std::optional<AnsweredOffer> readAnsweredOffer(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    // Read once at start: what a writer killed midway left beside the file goes then.
    removeStaleTemporaryFiles(file);
    auto read = readRegularFile(file, maxFileBytes);
    if (!read.content) return std::nullopt;
    auto parsed = parseBoundedJson(*read.content, maxDepth);
    const auto& document = parsed.document;
    if (!document.is_object()) return std::nullopt;
    AnsweredOffer answered;
    auto desktop = textMember(document, "desktop");
    auto shortcuts = document.find("shortcuts");
    auto listedAny = document.find("listedAny");
    // The types are checked before get() and the loop below, since get() throws on a value of
    // another type.
    if (!desktop || shortcuts == document.end() || !shortcuts->is_array() ||
        listedAny == document.end() || !listedAny->is_boolean())
        return std::nullopt;
    answered.offer.desktop = *desktop;
    answered.listedAny = listedAny->get<bool>();
    // File order is kept because ShortcutOffer compares its shortcuts as a vector: the same
    // entries in another order count as a different offer.
    for (const auto& entry : *shortcuts) {
        if (!entry.is_object()) return std::nullopt;
        auto id = textMember(entry, "id");
        auto description = textMember(entry, "description");
        auto preferredTrigger = textMember(entry, "preferredTrigger");
        if (!id || !description || !preferredTrigger) return std::nullopt;
        answered.offer.shortcuts.push_back({*id, *description, *preferredTrigger});
    }
    return answered;
}

// An empty path means that no record is kept, and gives false just as a refused write does.
bool writeAnsweredOffer(const std::filesystem::path& file, const AnsweredOffer& answered) {
    if (file.empty()) return false;
    // Descriptions are the user's channel names: a broken byte must not lose the record.
    auto text = documentOf(answered).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return writeFileAtomically(file, text + "\n");
}

}  // namespace kestrum::linux
