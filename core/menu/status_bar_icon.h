#pragma once

#include <string>

#include "core/shell/image.h"

namespace kestrum {

inline constexpr const char* kAntennaSymbolName = "antenna.radiowaves.left.and.right";
inline constexpr double kFlagFontSize = 14;
inline constexpr double kAntennaSymbolSize = 12;
inline constexpr double kFlagSymbolGap = 2;

// The status-bar image: the flag text in the 14-point system font, then a 2-point gap
// and the 12-point antenna symbol, both centred in the image's height. The image keeps
// its colours (not a template). Without the symbol its strip stays blank.
Image drawStatusBarIcon(const std::string& flag);

}  // namespace kestrum
