// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/defaults/bounded_json.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/shell/utf8.h"

namespace kestrum::linux {
namespace {

using Json = nlohmann::json;

// Calls visit(offset, depth) for each comma or bracket outside strings, depth counted
// before the character; stops when visit returns false.
template <class Visit>
void scanStructure(std::string_view text, Visit visit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '[' || c == '{' || c == ']' || c == '}') {
            if (!visit(i, depth)) return;
            if (c == '[' || c == '{') ++depth;
            if (c == ']' || c == '}') --depth;
        }
    }
}

// Whether arrays and objects nest deeper than maxDepth, counting brackets outside
// strings. Exact for JSON text; on broken text it may answer either way, and the
// text is refused either way.
bool nestingExceeds(std::string_view text, int maxDepth) {
    bool exceeds = false;
    scanStructure(text, [&](std::size_t offset, int depth) {
        exceeds = (text[offset] == '[' || text[offset] == '{') && depth + 1 > maxDepth;
        return !exceeds;
    });
    return exceeds;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence
// (no overlong forms, no surrogates, nothing beyond U+10FFFF); none when all do.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto sequence = utf8SequenceAt(text, i);
        if (!sequence) return i;
        i += sequence->first;
    }
    return std::nullopt;
}

JsonTextProblem problemAt(JsonTextProblem::Kind kind, std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    JsonTextProblem problem{kind, 1, 1, offset};
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++problem.line;
            lineStart = i + 1;
        }
    }
    for (std::size_t i = lineStart; i < offset; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i]))) ++problem.column;
    }
    return problem;
}

// Walks the text again without building anything, to learn where and why the parser
// stopped: the document parser reports a number too large for a double as an
// out-of-range error, which carries no position.
class ProblemLocator final : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& error) override {
        constexpr int numberOverflow = 406;
        outOfRange = error.id == numberOverflow;
        // position counts the bytes read; a number is named by where it starts.
        offset = outOfRange && position >= lastToken.size() ? position - lastToken.size()
                 : position > 0                             ? position - 1
                                                            : 0;
        return false;
    }

    bool outOfRange = false;
    std::size_t offset = 0;
};

JsonTextProblem locateProblem(std::string_view text) {
    ProblemLocator locator;
    Json::sax_parse(text.begin(), text.end(), &locator);
    auto kind = locator.outOfRange ? JsonTextProblem::Kind::numberOutOfRange
                                   : JsonTextProblem::Kind::syntax;
    return problemAt(kind, text, locator.offset);
}

}  // namespace

BoundedJson parseBoundedJson(std::string_view text, int maxDepth) {
    BoundedJson result;
    if (auto invalid = firstInvalidUtf8(text)) {
        result.problem = problemAt(JsonTextProblem::Kind::notUtf8, text, *invalid);
        return result;
    }
    // The parser itself keeps its own stack, but everything done with the document
    // afterwards recurses; so the nesting is measured before it is parsed. (The parser's
    // callback could count it too, but its DOM builder then scans every container each
    // time one of its elements closes, which is quadratic in a long list.)
    if (nestingExceeds(text, maxDepth)) {
        result.problem = JsonTextProblem{JsonTextProblem::Kind::tooDeep, 0, 0};
        return result;
    }
    try {
        result.document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // byte counts from 1 and names the character the parser stopped at.
        std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
        result.document = nullptr;
        result.problem = problemAt(JsonTextProblem::Kind::syntax, text, offset);
    } catch (const Json::exception&) {
        result.document = nullptr;
        result.problem = locateProblem(text);
    }
    return result;
}

namespace {

// The text without commas that only stand before a closing bracket.
std::string withoutTrailingCommas(std::string_view text) {
    std::string out(text);
    std::vector<std::size_t> trailing;
    scanStructure(text, [&](std::size_t offset, int) {
        if (text[offset] == ',') {
            auto next = text.find_first_not_of(" \t\r\n", offset + 1);
            if (next != std::string_view::npos && (text[next] == ']' || text[next] == '}'))
                trailing.push_back(offset);
        }
        return true;
    });
    for (auto it = trailing.rbegin(); it != trailing.rend(); ++it) out.erase(*it, 1);
    return out;
}

Json objectOrEmpty(std::string_view text, int maxDepth) {
    auto parsed = parseBoundedJson(text, maxDepth);
    return parsed.document.is_object() ? std::move(parsed.document) : Json::object();
}

}  // namespace

namespace {

// The members complete before the problem, and of a list that the problem cut short, the
// elements complete before it.
Json membersBefore(std::string_view text, std::size_t problemOffset, int maxDepth) {
    auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] != '{') return Json::object();
    // The last comma between the object's own members before the problem ends what is
    // whole; a list opened as the value of the member after it, and the last comma between
    // its own elements, end what is whole of that member.
    constexpr std::size_t none = std::string_view::npos;
    std::size_t lastMemberEnd = none;
    std::size_t openList = none;
    std::size_t lastElementEnd = none;
    scanStructure(text, [&](std::size_t offset, int depth) {
        if (offset >= problemOffset) return false;
        char c = text[offset];
        if (depth == 1 && c == ',') {
            lastMemberEnd = offset;
            openList = lastElementEnd = none;
        } else if (depth == 1 && c == '[') {
            openList = offset;
        } else if (depth == 2 && openList != none && c == ',') {
            lastElementEnd = offset;
        } else if (depth == 2 && c == ']') {
            openList = lastElementEnd = none;
        }
        return true;
    });
    if (openList != none && lastElementEnd != none) {
        auto withList = objectOrEmpty(std::string(text.substr(0, lastElementEnd)) + "]}", maxDepth);
        if (!withList.empty()) return withList;
    }
    if (lastMemberEnd == none) return Json::object();
    return objectOrEmpty(std::string(text.substr(0, lastMemberEnd)) + "}", maxDepth);
}

// The text with the number that starts at the offset read as null.
std::string withNumberAsNull(std::string_view text, std::size_t offset) {
    auto end = text.find_first_not_of("+-0123456789.eE", offset);
    if (end == std::string_view::npos) end = text.size();
    return std::string(text.substr(0, offset)) + "null" + std::string(text.substr(end));
}

}  // namespace

Json readableMembers(std::string_view text, const JsonTextProblem& problem, int maxDepth) {
    if (problem.kind == JsonTextProblem::Kind::tooDeep) return Json::object();
    if (problem.kind == JsonTextProblem::Kind::syntax) {
        auto mended = objectOrEmpty(withoutTrailingCommas(text), maxDepth);
        if (!mended.empty()) return mended;
    }
    if (problem.kind == JsonTextProblem::Kind::numberOutOfRange) {
        // A number no double holds is no value anyone meant; it reads as null, so what
        // stands beside it (other entries of the same list) is kept. A bounded number of
        // them, as each costs a parse.
        std::string mended(text);
        JsonTextProblem next = problem;
        for (int round = 0; round < 16 && next.kind == JsonTextProblem::Kind::numberOutOfRange;
             ++round) {
            mended = withNumberAsNull(mended, next.offset);
            auto parsed = parseBoundedJson(mended, maxDepth);
            if (!parsed.problem)
                return parsed.document.is_object() ? std::move(parsed.document) : Json::object();
            next = *parsed.problem;
        }
        if (next.kind != JsonTextProblem::Kind::numberOutOfRange)
            return readableMembers(mended, next, maxDepth);
    }
    return membersBefore(text, problem.offset, maxDepth);
}

std::string describeJsonProblem(const JsonTextProblem& problem, int maxDepth) {
    auto place = [&] {
        return " at line " + std::to_string(problem.line) + " column " +
               std::to_string(problem.column);
    };
    switch (problem.kind) {
        case JsonTextProblem::Kind::notUtf8:
            return "not UTF-8 text" + place();
        case JsonTextProblem::Kind::syntax:
            return "not JSON" + place();
        case JsonTextProblem::Kind::numberOutOfRange:
            return "number out of range" + place();
        case JsonTextProblem::Kind::tooDeep:
            return "nested deeper than " + std::to_string(maxDepth) + " levels";
    }
    return {};
}

}  // namespace kestrum::linux
