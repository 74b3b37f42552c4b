// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kestrum::testing {

// Whether another client holds Ctrl+Alt with the digit on the X server of $DISPLAY: the
// probe's own grab of it is refused with BadAccess.
bool ctrlAltDigitHeldByAnotherClient(int digit);

}  // namespace kestrum::testing
