// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum::linux {

// Why a text was not taken as a JSON document, and where (line and column from 1, the
// column counted in characters; offset in bytes from 0).
struct JsonTextProblem {
    // numberOutOfRange: a number beyond what a double holds (1e999, a thousand digits).
    enum class Kind { notUtf8, syntax, numberOutOfRange, tooDeep } kind;
    std::size_t line = 1;
    std::size_t column = 1;
    std::size_t offset = 0;
};

struct BoundedJson {
    nlohmann::json document;  // null unless the text was accepted
    std::optional<JsonTextProblem> problem;
};

// Parses a JSON text from an untrusted file. Arrays and objects nested deeper than
// maxDepth refuse the whole text, so no later walk over the document (copy, dump,
// comparison: all recursive) can run out of stack. Text that is not UTF-8 is refused
// too, with its place.
BoundedJson parseBoundedJson(std::string_view text, int maxDepth);

// What can safely be taken from an object's text that was refused for the problem: the
// whole object when the text is JSON but for commas before a closing bracket (a common
// slip of hand editing) or for numbers out of range (read as null: "{"a": [1e999, 2]}"
// gives a: [null, 2]), else the members that stand complete before the problem's place,
// and of a member's list that it cut short the elements before it ("{"a": 1, "b": [2,
// 3, "c" gives a and b: [2, 3]). An empty object when nothing can be taken.
nlohmann::json readableMembers(std::string_view text, const JsonTextProblem& problem, int maxDepth);

// A few words for the user: "not JSON at line 3 column 7", "not UTF-8 text at line 1
// column 4", "number out of range at line 2 column 12", "nested deeper than 64 levels".
std::string describeJsonProblem(const JsonTextProblem& problem, int maxDepth);

}  // namespace kestrum::linux
