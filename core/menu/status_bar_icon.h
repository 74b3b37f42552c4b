// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "core/shell/geometry.h"
#include "core/shell/image.h"

namespace kestrum {

// What the status image tells beside the flag.
enum class StatusIconState { normal, paused, failed, reconnecting };

inline constexpr const char* kAntennaSymbolName = "antenna.radiowaves.left.and.right";
// Badges: a disc with a light rim, so they read on dark and on light panels.
inline constexpr const char* kAntennaBadgeName = "antenna.radiowaves.left.and.right.circle.fill";
inline constexpr const char* kPausedBadgeName = "pause.circle.fill";
inline constexpr const char* kFailedBadgeName = "exclamationmark.circle.fill";
inline constexpr const char* kReconnectingBadgeName = "arrow.clockwise.circle.fill";

// Panels fit tray icons into a square of about 16 to 24 pixels, so the image is that
// square: the flag as large as the width allows at the top, the badge of the state in
// the lower right corner over the flag's corner.
inline constexpr double kStatusIconSide = 22;
inline constexpr Rect kStatusFlagArea{0, 0.5, 22, 16};
inline constexpr Rect kStatusBadgeRect{10, 10, 12, 12};
// The flag is drawn large and scaled down, so its colours stay crisp at 2x.
inline constexpr double kFlagDrawingFontSize = 32;
// A paused or failed stream dims the flag.
inline constexpr double kDimmedFlagAlpha = 0.4;

const char* statusBadgeName(StatusIconState state);
// "status", "status-paused", "status-failed".
std::string statusIconThemeName(StatusIconState state);

// The status-bar image for the flag text in the given state; not a template (it keeps
// its colours). Without the badge symbol the flag stands alone; without a visible flag
// glyph the badge does.
Image drawStatusBarIcon(const std::string& flag, StatusIconState state = StatusIconState::normal);

}  // namespace kestrum
