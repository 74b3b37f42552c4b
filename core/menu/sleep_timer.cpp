// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/menu/sleep_timer.h"

#include <algorithm>

#include "core/shell/dispatch.h"
#include "core/shell/localized.h"

namespace kestrum {
namespace {

using std::chrono::milliseconds;

// Steps of the fade: often enough that no step is heard as one.
constexpr milliseconds kFadeStep{100};

// Only the first "%s" is replaced. A text without one gets the argument after a space, so the
// number still shows.
std::string withArgument(std::string text, const std::string& argument) {
    auto at = text.find("%s");
    if (at == std::string::npos) return text + " " + argument;
    return text.replace(at, 2, argument);
}

milliseconds minuteLength{60000};

}  // namespace

void SleepTimer::setMinuteLength(milliseconds minute) {
    // Shorter lengths are ignored and the previous one stays. The length becomes a divisor in
    // minutesLeft() and scheduleNext(), so zero must not get in here.
    if (minute >= milliseconds(100)) minuteLength = minute;
}

std::shared_ptr<SleepTimer> SleepTimer::create() {
    return create(minuteLength);
}

std::shared_ptr<SleepTimer> SleepTimer::create(milliseconds minute) {
    // The constructor is private, which rules out make_shared. The timer must be owned by a
    // shared_ptr, as ticks and menu commands reach it through weak_from_this().
    return std::shared_ptr<SleepTimer>(new SleepTimer(minute));
}

SleepTimer::SleepTimer(milliseconds minute) : minute_(minute) {}

std::chrono::steady_clock::time_point SleepTimer::now() const {
    auto dispatcher = Service<Dispatcher>::get();
    return dispatcher ? dispatcher->now() : std::chrono::steady_clock::now();
}

milliseconds SleepTimer::remaining() const {
    if (!deadline_) return milliseconds(0);
    // The cast drops fractions, so less than a millisecond left counts as 0, which tick() takes as
    // the end.
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(*deadline_ - now()));
}

std::optional<int> SleepTimer::minutesLeft() const {
    if (!deadline_) return std::nullopt;
    auto left = remaining();
    // With a minute of 60000 ms, 60001 ms left gives 2 and 60000 ms gives 1. It stays at 1 until
    // the timer is switched off.
    return static_cast<int>(
        std::max<std::int64_t>(1, (left.count() + minute_.count() - 1) / minute_.count()));
}

void SleepTimer::start(int minutes) {
    if (minutes <= 0) {
        cancel();
        return;
    }
    ++generation_;
    chosen_ = minutes;
    deadline_ = now() + minute_ * minutes;
    shownMinutes_ = minutesLeft();
    // A restart during the fade brings the volume back up at once.
    setFadeLevel(1.0);
    if (auto callback = onDisplayChange) callback();
    scheduleNext();
}

void SleepTimer::cancel() {
    ++generation_;
    // Read before the deadline goes, since running() looks at it; cancelling a stopped timer then
    // announces nothing.
    bool wasRunning = running();
    deadline_.reset();
    chosen_ = 0;
    shownMinutes_.reset();
    setFadeLevel(1.0);
    if (wasRunning)
        if (auto callback = onDisplayChange) callback();
}

// Each tick schedules just one successor, at the nearest change. With 90000 ms left and real
// minutes, the fade is 60000 ms away but the shown 2 drops to 1 in 30000 ms, so the wait is 30000
// ms.
void SleepTimer::scheduleNext() {
    if (!deadline_ || !Service<Dispatcher>::get()) return;
    auto left = remaining();
    milliseconds delay = left;
    if (left <= fadeLength()) {
        delay = std::min(left, kFadeStep);
    } else {
        delay = std::min(delay, left - fadeLength());
        // The moment the rounded-up minutes drop by one.
        auto intoMinute = left % minute_;
        delay = std::min(delay, intoMinute.count() == 0 ? minute_ : intoMinute);
    }
    std::weak_ptr<SleepTimer> weakSelf = weak_from_this();
    runOnMainAfter(std::max(delay, milliseconds(1)), [weakSelf, generation = generation_] {
        if (auto self = weakSelf.lock()) self->tick(generation);
    });
}

void SleepTimer::tick(std::uint64_t generation) {
    // After start(30) and then start(15), the first start's tick carries an older generation and
    // ends here without rescheduling, so the two never count side by side.
    if (generation != generation_ || !deadline_) return;
    auto left = remaining();
    if (left.count() == 0) {
        // The timer is off before the callbacks run, so they already see running() as false.
        ++generation_;
        deadline_.reset();
        chosen_ = 0;
        shownMinutes_.reset();
        setFadeLevel(0.0);
        if (auto callback = onExpire) callback();
        // Whatever comes next (a resume, another channel) plays at the listener's volume.
        setFadeLevel(1.0);
        if (auto callback = onDisplayChange) callback();
        return;
    }
    // Halfway through a real minute's fade, 15000 of 30000 ms gives 0.5.
    if (left < fadeLength())
        setFadeLevel(static_cast<double>(left.count()) / static_cast<double>(fadeLength().count()));
    auto shown = minutesLeft();
    // Fade ticks come far more often than the minute changes, and the menu need not hear of each.
    if (shown != shownMinutes_) {
        shownMinutes_ = shown;
        if (auto callback = onDisplayChange) callback();
    }
    scheduleNext();
}

void SleepTimer::setFadeLevel(double level) {
    level = std::clamp(level, 0.0, 1.0);
    // Lets start() and cancel() set 1.0 freely, with onFade called only on a real change.
    if (level == fadeLevel_) return;
    fadeLevel_ = level;
    if (auto callback = onFade) callback();
}

std::optional<std::string> SleepTimer::toolTipText() const {
    auto left = minutesLeft();
    if (!left) return std::nullopt;
    return withArgument(localizedString("sleep_timer_stops_in"), std::to_string(*left));
}

std::shared_ptr<MenuItem> SleepTimer::menuItem() {
    auto left = minutesLeft();
    std::string title =
        left ? withArgument(localizedString("sleep_timer_left"), std::to_string(*left))
             : localizedString("sleep_timer");
    auto item = std::make_shared<MenuItem>(std::move(title), "", "");
    auto submenu = std::make_shared<Menu>();
    std::weak_ptr<SleepTimer> weakSelf = weak_from_this();
    auto choice = [&](std::string text, int minutes) {
        auto entry = std::make_shared<MenuItem>(std::move(text), chooseAction, "");
        // The command can outlive this call, so it holds its minutes by value and the timer
        // weakly.
        entry->setCommand([weakSelf, minutes] {
            if (auto self = weakSelf.lock()) self->start(minutes);
        });
        entry->setTag(minutes);
        entry->setCheckable(true);
        entry->setState(chosen_ == minutes ? 1 : 0);
        submenu->addItem(std::move(entry));
    };
    // Its 0 reaches start(), which cancels, and equals chosen_ while the timer is off, so this
    // entry is then the ticked one.
    choice(localizedString("sleep_timer_off"), 0);
    for (int minutes : choices)
        choice(withArgument(localizedString("sleep_timer_minutes"), std::to_string(minutes)),
               minutes);
    item->setSubmenu(std::move(submenu));
    return item;
}

}  // namespace kestrum
