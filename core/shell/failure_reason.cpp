// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/failure_reason.h"

namespace kestrum {

// Rethrows the stored exception to reach its what(), then flattens and shortens the text; a null
// pointer or a non-standard exception leaves it empty.
std::string failureReason(const std::exception_ptr& error, std::size_t maxBytes) {
    std::string text;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    if (text.size() > maxBytes) {
        // Backs off UTF-8 continuation bytes: with a two-byte character at 199 and 200, a cut of
        // 200 becomes 199.
        std::size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "\u2026";
    }
    return text;
}

}  // namespace kestrum
