// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "core/shell/suspend_inhibitor.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kestrum::linux {

// Suspend on idle held off through what the desktop offers: the desktop portal's Inhibit
// where a portal runs on the session bus and offers it, else (or when the portal refuses)
// systemd-logind's "idle" block lock on the system bus, else nothing (said once on the log). The
// way is found the first time the inhibition is wanted and kept for the run. Each holds only while
// this process lives. Nothing blocks: a change asked for while an answer is on its way is
// carried out when the answer comes.
// Create, use and destroy it on the main thread.
class DesktopSuspendInhibitor final : public SuspendInhibitor {
  public:
    // appName names the application to logind; the session bus (null: GIO's shared one).
    explicit DesktopSuspendInhibitor(std::string appName, GDBusConnection* sessionBus = nullptr);
    // Lets go of what is held.
    ~DesktopSuspendInhibitor() override;
    DesktopSuspendInhibitor(const DesktopSuspendInhibitor&) = delete;
    DesktopSuspendInhibitor& operator=(const DesktopSuspendInhibitor&) = delete;

    void keepAwake(bool wanted, const std::string& reason) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kestrum::linux
