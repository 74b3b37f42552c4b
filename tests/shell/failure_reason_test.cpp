// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/failure_reason.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrum {
namespace {

// Makes one short line of text from an exception pointer, empty when there are no words to take.
// The helper builds such pointers from a text, and the table pairs each with its expected line.
std::exception_ptr failure(const std::string& what) {
    return std::make_exception_ptr(std::runtime_error(what));
}

TEST(FailureReason, IsTheErrorsWordsOnOneBoundedLine) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string reason;
    };
    // In UTF-8 the é takes bytes 200 and 201, across the bound of 200. It is dropped whole, which
    // leaves 199 letters and the ellipsis.
    const std::string longWords = std::string(199, 'a') + "é" + "tail";
    const Case cases[] = {
        {"words", failure("file missing"), "file missing"},
        {"several lines", failure("line one\nline two\r\tend"), "line one line two  end"},
        {"long, cut between characters", failure(longWords), std::string(199, 'a') + "…"},
        {"exactly the bound", failure(std::string(200, 'b')), std::string(200, 'b')},
        {"not a standard exception", std::make_exception_ptr(42), ""},
        {"nothing", nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureReason(c.error), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace kestrum
