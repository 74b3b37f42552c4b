// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/recently_played.h"

#include <chrono>
#include <ctime>
#include <exception>

#include "core/playback/stream_title.h"
#include "core/shell/clipboard.h"
#include "core/shell/dispatch.h"
#include "core/shell/localized.h"

namespace kestrum {
namespace {

constexpr const char* copyAction = "copyPlayedTitle:";
constexpr const char* clearAction = "clearPlayedTitles";

std::int64_t secondsSinceEpoch() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

RecentlyPlayed::RecentlyPlayed() : clock(secondsSinceEpoch) {}

RecentlyPlayed::~RecentlyPlayed() {
    // The program is ending: the newest list is written now, on this thread. A write
    // still running in the background holds an older revision, which the store keeps
    // from landing after this one.
    if (!loaded_ || revision_ == writtenRevision_) return;
    if (auto store = Service<PlayHistoryStore>::get()) store->save(titles(), revision_);
}

void RecentlyPlayed::load() {
    auto store = Service<PlayHistoryStore>::get();
    if (!store || !Service<Dispatcher>::get()) {
        loaded_ = true;
        return;
    }
    std::weak_ptr<RecentlyPlayed> self = weak_from_this();
    runAsync([store] { return store->load(); },
             [self](std::vector<PlayedTitle> stored) {
                 if (auto recent = self.lock()) recent->adoptStored(std::move(stored));
             },
             [self](std::exception_ptr) {
                 if (auto recent = self.lock()) recent->adoptStored({});
             });
}

void RecentlyPlayed::adoptStored(std::vector<PlayedTitle> stored) {
    loaded_ = true;
    if (clearedBeforeLoad_) stored.clear();
    // The store checked the file's shape; what the titles say is checked here as it is
    // for a station's own, so a hand-edited file shows no more than a station could.
    for (auto& played : stored) {
        if (entries_.size() >= keptCount) break;
        played.title = repairedStreamTitle(played.title);
        played.channel = repairedStreamTitle(played.channel, maxChannelCharacters);
        if (played.title.empty() || played.channel.empty()) continue;
        entries_.push_back({std::move(played), nextSerial_++});
    }
    if (revision_ != writtenRevision_) persist();
    if (onChange) onChange();
}

void RecentlyPlayed::note(const std::string& title, const std::string& channel) {
    if (title.empty()) return;
    if (!entries_.empty() && entries_.front().played.title == title &&
        entries_.front().played.channel == channel)
        return;
    entries_.insert(entries_.begin(), Entry{PlayedTitle{clock(), title, channel}, nextSerial_++});
    if (entries_.size() > keptCount) entries_.resize(keptCount);
    ++revision_;
    persist();
}

void RecentlyPlayed::clear() {
    entries_.clear();
    if (!loaded_) clearedBeforeLoad_ = true;
    ++revision_;
    persist();
    if (onChange) onChange();
}

std::vector<PlayedTitle> RecentlyPlayed::titles() const {
    std::vector<PlayedTitle> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.played);
    return out;
}

void RecentlyPlayed::persist() {
    // Until the stored titles are in, a write would replace them with the few new ones.
    // A write under way or waiting for its turn takes this change too, or is followed by
    // one that does (see writeFinished).
    if (!loaded_ || writing_ || writeScheduled_) return;
    auto dispatcher = Service<Dispatcher>::get();
    if (!dispatcher || !Service<PlayHistoryStore>::get()) return;
    // A title every few moments is written at once; a station that rewrites its title
    // many times a second has its changes gathered into one write per interval.
    auto now = dispatcher->now();
    if (lastWriteAt_ && now - *lastWriteAt_ < writeInterval) {
        writeScheduled_ = true;
        auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(*lastWriteAt_ + writeInterval - now);
        runOnMainAfter(wait, [self = weak_from_this()] {
            auto recent = self.lock();
            if (!recent) return;
            recent->writeScheduled_ = false;
            recent->startWrite();
        });
        return;
    }
    startWrite();
}

void RecentlyPlayed::startWrite() {
    auto store = Service<PlayHistoryStore>::get();
    auto dispatcher = Service<Dispatcher>::get();
    if (!store || !dispatcher) return;
    writing_ = true;
    lastWriteAt_ = dispatcher->now();
    writtenRevision_ = revision_;
    std::weak_ptr<RecentlyPlayed> self = weak_from_this();
    runAsync(
        [store, titles = titles(), revision = revision_] { return store->save(titles, revision); },
        [self](bool) {
            if (auto recent = self.lock()) recent->writeFinished();
        },
        [self](std::exception_ptr) {
            if (auto recent = self.lock()) recent->writeFinished();
        });
}

void RecentlyPlayed::writeFinished() {
    writing_ = false;
    if (revision_ != writtenRevision_) persist();
}

std::shared_ptr<MenuItem> RecentlyPlayed::menuItem() {
    auto item = std::make_shared<MenuItem>(localizedString("recently_played"), "", "");
    // Listed at once: a few items, and GNOME's panel opens no submenu that is empty
    // when it is shown, so one filled on opening would never open there.
    auto submenu = std::make_shared<Menu>();
    addEntries(*submenu);
    item->setSubmenu(std::move(submenu));
    return item;
}

void RecentlyPlayed::addEntries(Menu& submenu) {
    std::weak_ptr<RecentlyPlayed> weakSelf = weak_from_this();
    const bool canCopy = Service<Clipboard>::get() != nullptr;
    if (entries_.empty()) {
        auto empty = std::make_shared<MenuItem>(localizedString("recently_played_empty"), "", "");
        empty->setIdentifier("empty");
        submenu.addItem(std::move(empty));
    } else if (!canCopy) {
        auto notice = std::make_shared<MenuItem>(localizedString("copying_unavailable"), "", "");
        notice->setIdentifier("copying-unavailable");
        submenu.addItem(std::move(notice));
        auto end = MenuItem::separatorItem();
        end->setIdentifier("copying-unavailable.end");
        submenu.addItem(std::move(end));
    }
    for (std::size_t i = 0; i < entries_.size() && i < shownCount; ++i) {
        // Without a clipboard the entries still tell what played, but do nothing.
        auto entry = std::make_shared<MenuItem>(entryLabel(entries_[i].played),
                                                canCopy ? copyAction : "", "");
        entry->setCommand([weakSelf, serial = entries_[i].serial] {
            if (auto self = weakSelf.lock()) self->copy(serial);
        });
        entry->setTag(entries_[i].serial);
        submenu.addItem(std::move(entry));
    }
    // Named, as a desktop keeps items by id: the clearing item is the same item whether
    // there is something to clear or not.
    auto end = MenuItem::separatorItem();
    end->setIdentifier("entries.end");
    submenu.addItem(std::move(end));
    auto clearItem = std::make_shared<MenuItem>(localizedString("recently_played_clear"),
                                                entries_.empty() ? "" : clearAction, "");
    clearItem->setIdentifier("clear");
    clearItem->setCommand([weakSelf] {
        if (auto self = weakSelf.lock()) self->clear();
    });
    submenu.addItem(std::move(clearItem));
}

void RecentlyPlayed::copy(long serial) {
    auto clipboard = Service<Clipboard>::get();
    if (!clipboard) return;
    for (const auto& entry : entries_) {
        if (entry.serial == serial) {
            clipboard->copyText(clipboardText(entry.played));
            return;
        }
    }
}

std::string RecentlyPlayed::entryLabel(const PlayedTitle& played) {
    std::string clock = "--:--";
    std::time_t when = static_cast<std::time_t>(played.heardAt);
    std::tm local{};
    char text[16];
    if (localtime_r(&when, &local) && std::strftime(text, sizeof text, "%H:%M", &local) > 0)
        clock = text;
    return clock + "  " + clipboardText(played);
}

std::string RecentlyPlayed::clipboardText(const PlayedTitle& played) {
    return played.title + " \u2014 " + played.channel;
}

}  // namespace kestrum
