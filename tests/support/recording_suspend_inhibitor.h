// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "core/shell/suspend_inhibitor.h"

namespace kestrum::testing {

// Writes down each change asked of it: "take" (with its reason) and "release".
class RecordingSuspendInhibitor final : public SuspendInhibitor {
  public:
    void keepAwake(bool wanted, const std::string& reason) override {
        calls.push_back(wanted ? "take" : "release");
        if (wanted) reasons.push_back(reason);
    }
    // The calls joined by spaces.
    std::string log() const {
        std::string out;
        for (const auto& call : calls) out += (out.empty() ? "" : " ") + call;
        return out;
    }
    std::vector<std::string> calls;
    std::vector<std::string> reasons;
};

}  // namespace kestrum::testing
