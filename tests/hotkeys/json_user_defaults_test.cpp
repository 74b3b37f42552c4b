// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hotkeys/hotkey_event_handler.h"
#include "core/hotkeys/hotkey_manager.h"
#include "core/shell/app_identity.h"
#include "core/shell/dispatch.h"
#include "platform/linux/defaults/bounded_json.h"
#include "platform/linux/defaults/json_user_defaults.h"
#include "platform/linux/mainloop/glib_dispatcher.h"
#include "tests/support/bounded_call.h"
#include "tests/support/desktop_env.h"
#include "tests/support/file_replacements.h"
#include "tests/support/manual_executor.h"
#include "tests/support/scoped_environment.h"

namespace kestrum {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Values = std::vector<DefaultsValue>;

// Exercises the settings store that keeps its values in defaults.json under the configuration
// home: where the document lies, what is still read from a damaged one, and how a write replaces
// it. Tests plant a document, drive JsonUserDefaults and then look into the folder itself, since
// temporary files and kept copies matter as much as the values. Without a Dispatcher service a
// change is on disk when the setter returns; with a ManualExecutor installed it waits until the
// test runs the background work, which fixes the order of events. StoredHotkeyTable puts a
// HotkeyManager on top of the same store.
constexpr const char* appId = "org.example.HotkeyTest";

// A missing file gives an empty string, so comparing with the expected text also fails when the
// file is gone.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// An existing file is cut to nothing and rewritten in place, so it stays the same file under the
// same inode; the test of repeated reads depends on that.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Sorted because directory_iterator promises no order. Names that begin with a dot are listed as
// well, so forgotten temporary files show up.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each value becomes a std::string first, so that it enters DefaultsValue as text and not through
// a conversion from a pointer.
Values texts(std::initializer_list<const char*> values) {
    Values out;
    for (const char* value : values) out.push_back(std::string(value));
    return out;
}

// A private configuration home for each test.
class JsonDefaults : public ::testing::Test {
  protected:
    testing::TemporaryDirectory home;
    // Has to be declared after home, whose path it takes: members are built in the order of their
    // declaration.
    testing::ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path()};
    // Only a path; tests that need the folder to exist make it themselves.
    fs::path folder = fs::path(home.path()) / appId;
    fs::path document = folder / "defaults.json";
};

TEST_F(JsonDefaults, DocumentLivesInTheApplicationsConfigFolder) {
    EXPECT_EQ(linux::JsonUserDefaults(appId).documentPath(), document);

    auto identity =
        std::make_shared<AppIdentity>(AppIdentity{"org.example.Installed", "installed", "1"});
    // A store built without an id takes it from this service.
    ScopedService<AppIdentity> appIdentityService(identity);
    EXPECT_EQ(linux::JsonUserDefaults().documentPath(),
              fs::path(home.path()) / "org.example.Installed" / "defaults.json");
}

TEST_F(JsonDefaults, WithoutUsableConfigHomeTheHomeFolderIsUsed) {
    // A relative path counts as unset, as the XDG base directory rules ask.
    for (std::optional<std::string> configHome :
         {std::optional<std::string>(), std::optional<std::string>("relative/path")}) {
        testing::ScopedEnvironment unset{"XDG_CONFIG_HOME", configHome};
        testing::ScopedEnvironment homeFolder{"HOME", "/home/someone"};
        EXPECT_EQ(linux::JsonUserDefaults(appId).documentPath(),
                  fs::path("/home/someone/.config") / appId / "defaults.json");
    }
}

TEST_F(JsonDefaults, ApplicationIdMustBeOneFolderName) {
    // Joined to the configuration home, the empty name and the single dot would name that home
    // itself, the two with double dots would leave it, and the last would make two levels.
    for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_THROW(linux::JsonUserDefaults{bad}, std::invalid_argument) << bad;
    }
}

struct DocumentCase {
    const char* name;
    std::optional<std::string> content;  // none: no document at all
    std::optional<Values> expected;
};

void PrintTo(const DocumentCase& c, std::ostream* out) {
    *out << c.name;
}

// A list that cannot be used gives nothing, while a cut one gives its whole entries: in the
// truncated row the b lacks its closing quote, so only the a counts. In the last row
// 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, and comes back as a
// double. Null, arrays and objects each keep their place in the list, so the positions after them
// do not shift.
const DocumentCase documentCases[] = {
    {"Missing", std::nullopt, std::nullopt},
    {"Empty", "", std::nullopt},
    {"NotJson", "hotkeyChannels = a, b", std::nullopt},
    {"TruncatedJsonGivesTheWholeEntries", R"({"hotkeyChannels": ["a", "b)", texts({"a"})},
    {"NotAnObject", R"(["a", "b"])", std::nullopt},
    {"KeyMissing", R"({"other": ["a"]})", std::nullopt},
    {"NotAnArray", R"({"hotkeyChannels": "a"})", std::nullopt},
    {"Strings", R"({"hotkeyChannels": ["a", "", "b"]})", texts({"a", "", "b"})},
    {"NumberAmongStrings", R"({"hotkeyChannels": ["a", 42, "b"]})",
     Values{std::string("a"), std::int64_t{42}, std::string("b")}},
    {"EveryKind",
     R"({"hotkeyChannels": [null, true, -3, 18446744073709551615, 1.5, "x", [1], {}]})",
     Values{nullptr, true, std::int64_t{-3}, 18446744073709551615.0, 1.5, std::string("x"),
            UnmodelledValue{}, UnmodelledValue{}}},
};

class JsonDocument : public JsonDefaults, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(JsonDocument, ReadsTheListOrNothing) {
    const auto& c = GetParam();
    if (c.content) writeFile(document, *c.content);
    EXPECT_EQ(linux::JsonUserDefaults(appId).array("hotkeyChannels"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonDocument, ::testing::ValuesIn(documentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers a double cannot hold are refused with their place, like any other fault;
// numbers it can hold, however written, are read.
TEST(BoundedJsonReader, RefusesNumbersBeyondADoubleWithTheirPlace) {
    // A one with a hundred thousand zeros, far beyond the largest double of about 1.8e308 although
    // it has no exponent.
    const std::string hugeNumber = "1" + std::string(100000, '0');
    struct Case {
        const char* what;
        std::string text;
        std::string problem;  // empty: accepted
    };
    // Columns count from one and point at the start of the number, its sign included: eleven
    // characters stand before 1e999 in the first row, which gives column 12. For the trailing
    // comma the place is that of the brace after it, column 9. The last integer is 2^64, which no
    // 64-bit type holds but a double does.
    const Case cases[] = {
        {"overflowing exponent", R"({"volume": 1e999})", "number out of range at line 1 column 12"},
        {"negative overflow", "{\n  \"a\": [1, -1e999]}",
         "number out of range at line 2 column 12"},
        {"a hundred thousand digits", R"({"n": )" + hugeNumber + "}",
         "number out of range at line 1 column 7"},
        {"bare number", "1e400", "number out of range at line 1 column 1"},
        {"trailing comma", R"({"a": 1,})", "not JSON at line 1 column 9"},
        {"largest double", R"({"n": 1.7976931348623157e308})", ""},
        {"underflow reads as zero", R"({"n": 1e-999})", ""},
        {"integer beyond 64 bits", R"({"n": 18446744073709551616})", ""},
    };
    for (const auto& c : cases) {
        auto parsed = linux::parseBoundedJson(c.text, 64);
        std::string problem = parsed.problem ? linux::describeJsonProblem(*parsed.problem, 64) : "";
        EXPECT_EQ(problem, c.problem) << c.what;
        // The two answers must agree: a refused text leaves a null document, an accepted one a
        // real value.
        EXPECT_EQ(parsed.document.is_null(), !c.problem.empty()) << c.what;
    }
}

TEST_F(JsonDefaults, DocumentThatIsAFolderReadsAsEmpty) {
    fs::create_directories(document);
    EXPECT_EQ(linux::JsonUserDefaults(appId).array("hotkeyChannels"), std::nullopt);
}

// What a hostile or unlucky user may put where the document belongs. Each is answered at
// once as no document at all, and left as it is.
struct HostileCase {
    const char* name;
    // Gets the path of the document; the test has made the folder around it by then.
    std::function<void(const fs::path&)> make;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// The object itself is one level, so nested(63) is 64 levels deep and nested(64) is 65. The
// hotkeyChannels member in front is sound, so reading nothing shows that the document was refused
// as a whole.
std::string nested(std::size_t depth) {
    return R"({"hotkeyChannels": ["a"], "deep": )" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

// Opening a fifo for reading normally blocks until a writer comes, and /dev/zero never ends, so a
// reader that ignores the kind of file would hang or run out of memory. The padding of 2 << 20 is
// 2097152 bytes, twice the limit of 1 MiB. A hundred thousand brackets could exhaust the stack of
// a parser that recurses.
const HostileCase hostileCases[] = {
    {"Fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    {"Folder", [](const fs::path& p) { fs::create_directories(p); }},
    {"Device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"TwoMebibytes",
     [](const fs::path& p) {
         writeFile(p, R"({"hotkeyChannels": ["a"], "pad": ")" + std::string(2 << 20, 'x') + "\"}");
     }},
    {"NestedHundredThousandDeep", [](const fs::path& p) { writeFile(p, nested(100000)); }},
    {"NestedSixtyFiveDeep", [](const fs::path& p) { writeFile(p, nested(64)); }},
    {"NotUtf8", [](const fs::path& p) { writeFile(p, "{\"hotkeyChannels\": [\"\xff\"]}"); }},
};

class HostileDocument : public JsonDefaults, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileDocument, ReadsAsNoDocumentAtOnceAndStaysAsItIs) {
    fs::create_directories(folder);
    GetParam().make(document);
    // Looks at the entry itself and not at what a link leads to, so the link to the device must
    // still be a link afterwards.
    auto before = fs::symlink_status(document).type();
    auto path = document;
    // The time limit turns a read that hangs into a failure of this one test.
    auto read = testing::callWithin(std::chrono::seconds(20), [path] {
        return linux::JsonUserDefaults(appId).array("hotkeyChannels");
    });
    ASSERT_TRUE(read.has_value()) << "the query did not return";
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_EQ(fs::symlink_status(document).type(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDocument, ::testing::ValuesIn(hostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JsonDefaults, NestingUpToTheCapIsRead) {
    writeFile(document, nested(63));
    EXPECT_EQ(linux::JsonUserDefaults(appId).array("hotkeyChannels"), texts({"a"}));
    // Brackets inside strings, also after an escaped quote, do not nest.
    writeFile(document,
              R"({"hotkeyChannels": ["a"], "text": "\"[{)" + std::string(100, '[') + "\"}");
    // The string holds 102 opening brackets and braces, well over the cap if they were counted.
    EXPECT_EQ(linux::JsonUserDefaults(appId).array("hotkeyChannels"), texts({"a"}));
}

// Bytes this process has read through read(2) so far.
std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // The rchar entry counts bytes handed over by read calls even when they come from the page
    // cache, which is what makes a repeated read of an unchanged file visible. The result is 0
    // when the entry is not found.
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

TEST_F(JsonDefaults, TheDocumentIsReadAgainOnlyWhenTheFileChanges) {
    // Half a mebibyte stays under the size limit, yet is so large that one more read of the
    // document stands out against the few bytes of reading the counter.
    const std::string padding(512 * 1024, 'x');
    writeFile(document, R"({"hotkeyChannels": ["a"], "pad": ")" + padding + "\"}");
    linux::JsonUserDefaults defaults(appId);
    ASSERT_EQ(defaults.array("hotkeyChannels"), texts({"a"}));

    auto before = bytesReadSoFar();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(defaults.array("hotkeyChannels"), texts({"a"}));
    EXPECT_LT(bytesReadSoFar() - before, padding.size()) << "twenty queries, no new read";

    // Another writer's changes are still seen: rewritten in place at the same size, and
    // replaced by a new file.
    writeFile(document, R"({"hotkeyChannels": ["b"], "pad": ")" + padding + "\"}");
    // The file has the same size and the same inode as before, so neither is enough to notice this
    // change.
    EXPECT_EQ(defaults.array("hotkeyChannels"), texts({"b"}));
    writeFile(folder / "next.json", R"({"hotkeyChannels": ["c"]})");
    fs::rename(folder / "next.json", document);
    EXPECT_EQ(defaults.array("hotkeyChannels"), texts({"c"}));
    fs::remove(document);
    // A file that is gone must also clear what was remembered, or the last list would stay in
    // effect.
    EXPECT_EQ(defaults.array("hotkeyChannels"), std::nullopt);
}

// Leftovers of writers killed midway go when the next process opens the document;
// whatever might still be in use, or is not such a leftover, stays.
TEST_F(JsonDefaults, StaleTemporaryFilesAreRemovedAtStart) {
    fs::create_directories(folder);
    // Writes half a document and, for an old one, moves its time back by an hour. Age matters
    // because a young file may belong to a writer at work: Fresh1 differs from the two that go
    // only in that.
    auto make = [&](const std::string& name, bool old) {
        writeFile(folder / name, "{\"hotkeyChannels\": [\"hal");
        if (old) {
            fs::last_write_time(folder / name,
                                fs::last_write_time(folder / name) - std::chrono::hours(1));
        }
    };
    make(".defaults.json.Ab12Cd", true);    // killed writer
    make(".defaults.json.Zz99zz", true);    // another one
    make(".defaults.json.Fresh1", false);   // may be a writer at work
    make(".defaults.json.Locked", true);    // a slow writer holding its lock
    make(".defaults.json.toolong1", true);  // not the writer's pattern
    make(".other.json.Ab12Cd", true);       // another document's
    make("notes.txt", true);
    fs::create_directories(folder / ".defaults.json.Folder");
    // A lock made with flock belongs to this one opening of the file, so it stands in the way of
    // another opening even within the same process. A read-only descriptor is enough for an
    // exclusive lock.
    int held = ::open((folder / ".defaults.json.Locked").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    // Building the store has to do the cleaning; no value is read or set.
    linux::JsonUserDefaults defaults(appId);

    ::close(held);
    // Two files are gone and the rest stay: toolong1 has eight characters after the last dot where
    // the writer's names have six, and Folder fits the pattern but is no file.
    EXPECT_EQ(folderEntries(folder),
              (std::vector<std::string>{".defaults.json.Folder", ".defaults.json.Fresh1",
                                        ".defaults.json.Locked", ".defaults.json.toolong1",
                                        ".other.json.Ab12Cd", "notes.txt"}));
}

TEST_F(JsonDefaults, WritingOneKeyKeepsTheOthers) {
    writeFile(document, R"({"other": {"nested": [1, 2]}, "hotkeyChannels": "old", "flag": true})");
    linux::JsonUserDefaults defaults(appId);

    defaults.setArray("hotkeyChannels", Values{std::string("a"), std::int64_t{7}, nullptr});

    Json written = Json::parse(readFile(document));
    // Both sides are parsed, so the order of keys and the spacing do not matter.
    EXPECT_EQ(written,
              Json::parse(R"({"other": {"nested": [1, 2]}, "hotkeyChannels": ["a", 7, null],
                                       "flag": true})"));
    // No temporary file is left, and a valid document is replaced without a kept copy even though
    // its hotkeyChannels held text instead of a list.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"defaults.json"});
}

// A refused document is never overwritten blind: it stays beside the new one, and what
// could safely be read of it carries over.
TEST_F(JsonDefaults, ACorruptDocumentIsKeptAsideAndItsWholeMembersCarryOver) {
    // The member other is complete before the text breaks off inside the list, so it is the one
    // that must reach the new document.
    const std::string corrupt = "{\"other\": 1, \"hotkeyChannels\": [\"a\"";
    writeFile(document, corrupt);
    linux::JsonUserDefaults defaults(appId);

    defaults.setArray("hotkeyChannels", texts({"b"}));

    EXPECT_EQ(Json::parse(readFile(document)),
              Json::parse(R"({"other": 1, "hotkeyChannels": ["b"]})"));
    auto names = folderEntries(folder);
    ASSERT_EQ(names.size(), 2u);
    // The plain name is the beginning of the kept copy's name, so sorting puts the document first
    // and the copy second. Later tests take names[1] for the same reason.
    EXPECT_EQ(names[0], "defaults.json");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(names[1].rfind("defaults.json.invalid-", 0), 0u) << names[1];
    EXPECT_EQ(readFile(folder / names[1]), corrupt);
}

// What the program refuses, what it still reads of it, and what the user is told.
struct RefusedCase {
    const char* name;
    std::string content;
    Json readable;  // the members taken over
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

// The place told is that of the first fault, though reading goes on behind it: in the first row
// the bracket after the comma is character 30, and the second stray comma is not mentioned. A
// number out of range becomes null, so the entries after it keep their places. Text that is cut
// off or not UTF-8 loses just the value it spoils, while a document that is too large or no object
// gives no members.
const RefusedCase refusedCases[] = {
    {"TrailingCommas", "{\"hotkeyChannels\": [\"a\", \"b\",],\n \"volume\": 0.5,}",
     Json::parse(R"({"hotkeyChannels": ["a", "b"], "volume": 0.5})"),
     "not JSON at line 1 column 30"},
    {"NumberBeyondADouble", R"({"hotkeyChannels": ["a"], "keep": true, "volume": 1e999, "x": 1})",
     Json::parse(R"({"hotkeyChannels": ["a"], "keep": true, "volume": null, "x": 1})"),
     "number out of range at line 1 column 51"},
    {"NumbersBeyondADoubleInAList", R"({"hotkeyChannels": ["a", 1e999, "b", -2e400], "x": 1})",
     Json::parse(R"({"hotkeyChannels": ["a", null, "b", null], "x": 1})"),
     "number out of range at line 1 column 26"},
    {"AListCutShort", "{\"volume\": 0.5,\n \"hotkeyChannels\": [\"a\", \"b\", \"c",
     Json::parse(R"({"volume": 0.5, "hotkeyChannels": ["a", "b"]})"),
     "not JSON at line 2 column 33"},
    {"NotUtf8", "{\"hotkeyChannels\": [\"a\"], \"name\": \"\xff\"}",
     Json::parse(R"({"hotkeyChannels": ["a"]})"), "not UTF-8 text at line 1 column 36"},
    {"NotAnObject", R"(["a", "b"])", Json::object(), "not a JSON object"},
    {"OverTheSizeLimit",
     R"({"hotkeyChannels": ["a"], "pad": ")" + std::string(2 << 20, 'x') + "\"}", Json::object(),
     "larger than 1 MiB"},
};

class RefusedDocument : public JsonDefaults, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDocument, IsReportedReadWherePossibleAndKeptBesideTheNextOne) {
    const auto& c = GetParam();
    writeFile(document, c.content);
    // Built before stderr is captured, so the message looked for below has to come from the read
    // or the write and not from opening the store.
    linux::JsonUserDefaults defaults(appId);

    ::testing::internal::CaptureStderr();
    auto channels = defaults.array("hotkeyChannels");
    defaults.setValue("added", std::string("yes"));
    std::string told = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(told.find(std::string("refused (") + c.reason + ")"), std::string::npos) << told;
    EXPECT_NE(told.find("kept in " + document.string() + ".invalid-"), std::string::npos) << told;
    // The list is there for a reader whenever it could be taken over, even with nulls among its
    // entries.
    EXPECT_EQ(channels.has_value(), c.readable.contains("hotkeyChannels"));
    Json expected = c.readable;
    expected["added"] = "yes";
    // The new document holds null for a number that was out of range; its original digits survive
    // only in the kept copy.
    EXPECT_EQ(Json::parse(readFile(document)), expected);
    auto names = folderEntries(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(readFile(folder / names[1]), c.content) << "kept byte for byte";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDocument, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes that fail after the refused document was kept aside (here: a file size limit,
// as a full disk) leave it in its place and keep it aside once, however often they fail.
TEST_F(JsonDefaults, ARefusedDocumentIsKeptAsideOnceWhileWritesFail) {
    writeFile(document, "{\"volume\": 0.5,");
    linux::JsonUserDefaults defaults(appId);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends a process that writes past the limit. With the signal ignored the
    // write fails with EFBIG instead, whose text is the "File too large" expected below.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Only the soft limit is lowered, which an ordinary user may raise again up to the hard one.
    // Four bytes are too few for a document with a volume in it.
    tiny.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);

    defaults.setValue("volume", 0.25);
    defaults.setValue("volume", 0.3);

    // The limit and the signal's handling belong to the whole process, so they are put back before
    // the checks and before the write that is to work.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(defaults.saveProblem(), "File too large");
    EXPECT_EQ(readFile(document), "{\"volume\": 0.5,");
    EXPECT_EQ(folderEntries(folder).size(), 2u) << "the document and one kept copy";

    defaults.setValue("volume", 0.35);
    EXPECT_EQ(defaults.saveProblem(), std::nullopt);
    EXPECT_EQ(Json::parse(readFile(document)), Json::parse(R"({"volume": 0.35})"));
    // The write that works replaces the refused document without keeping it a second time.
    EXPECT_EQ(folderEntries(folder).size(), 2u);
}

// A reader that cannot use part of a valid document (a binding that is no channel) has
// it kept as it was before the next write, once.
TEST_F(JsonDefaults, APartAReaderCannotUseIsKeptBeforeTheNextWrite) {
    const std::string stored = R"({"hotkeyChannels": ["a", 7]})";
    writeFile(document, stored);
    linux::JsonUserDefaults defaults(appId);

    ::testing::internal::CaptureStderr();
    // Asked for twice, the copy must still be made once. It is due before the first setArray; by
    // the second one the file already holds the program's own list, which needs no keeping.
    defaults.keepCopyBeforeNextWrite("slot 2 has no channel");
    defaults.keepCopyBeforeNextWrite("slot 2 has no channel");
    defaults.setArray("hotkeyChannels", texts({"a", ""}));
    defaults.setArray("hotkeyChannels", texts({"a", "b"}));
    std::string told = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(told.find("slot 2 has no channel"), std::string::npos) << told;
    auto names = folderEntries(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(readFile(folder / names[1]), stored);
    EXPECT_EQ(Json::parse(readFile(document)), Json::parse(R"({"hotkeyChannels": ["a", "b"]})"));
}

TEST_F(JsonDefaults, AnEmptyDocumentIsNoRefusedOne) {
    // White space alone is not valid JSON, but it holds nothing worth keeping, so no copy is made.
    writeFile(document, " \n");
    linux::JsonUserDefaults(appId).setValue("volume", 0.5);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"defaults.json"});
}

TEST_F(JsonDefaults, OnlyTheNewestThreeRefusedDocumentsAreKept) {
    std::vector<std::string> contents;
    // Each round plants a broken document and replaces it through a new store, which makes five
    // copies in all; those of rounds 0 and 1 have to go.
    for (int round = 0; round < 5; ++round) {
        contents.push_back("{\"round\": " + std::to_string(round) + ",");
        writeFile(document, contents.back());
        linux::JsonUserDefaults(appId).setValue("round", std::int64_t{round});
    }
    std::vector<std::string> kept;
    for (const auto& name : folderEntries(folder)) {
        if (name != "defaults.json") kept.push_back(readFile(folder / name));
    }
    // The folder is listed by name, so this order also requires the names of kept copies to sort
    // by age, even when they are made in quick succession.
    EXPECT_EQ(kept, (std::vector<std::string>{contents[2], contents[3], contents[4]}));
}

TEST_F(JsonDefaults, FirstWriteCreatesTheFolders) {
    linux::JsonUserDefaults defaults(appId);
    // Opening a store must leave no trace on disk; the folders come with the first write.
    ASSERT_FALSE(fs::exists(folder));

    defaults.setArray("hotkeyChannels", texts({"a", "b"}));

    EXPECT_EQ(defaults.array("hotkeyChannels"), texts({"a", "b"}));
}

TEST_F(JsonDefaults, TextThatIsNotUtf8IsStoredWithReplacementCharacters) {
    linux::JsonUserDefaults defaults(appId);
    defaults.setArray("hotkeyChannels", texts({"ok"}));

    defaults.setArray("hotkeyChannels", texts({"bad\xff", "fine"}));

    // The three bytes ef bf bd are U+FFFD in UTF-8: the one bad byte becomes one such character,
    // and the entry beside it is untouched.
    EXPECT_EQ(defaults.array("hotkeyChannels"), texts({"bad\xef\xbf\xbd", "fine"}));
}

// The hotkey table over the real document, as the application keeps it.
class StoredHotkeyTable : public JsonDefaults {
  protected:
    // No Dispatcher is installed, so the binding is already on disk when the document is read into
    // previous right after setChannel.
    void SetUp() override {
        Service<UserDefaults>::install(std::make_shared<linux::JsonUserDefaults>(appId));
        manager = HotkeyManager::create();
        manager->setChannel("before", 1);
        ASSERT_EQ(manager->channelId(1), "before");
        previous = readFile(document);
    }
    void TearDown() override {
        // Both the store and the manager are process-wide and would otherwise reach into the next
        // test.
        Service<UserDefaults>::install(nullptr);
        hotkeyManagerInstance().reset();
    }

    // The previous table is still there, byte for byte, and nothing half-written is left;
    // the change itself stays in effect while the program runs.
    void expectPreviousTableIntact(bool changedHere = true) {
        EXPECT_EQ(readFile(document), previous);
        EXPECT_EQ(manager->channelId(1), "before");
        // False when a child process made the change: this process then knows neither the new
        // binding nor the failure to save it.
        if (changedHere) {
            EXPECT_EQ(manager->channelId(2), "after");
            EXPECT_TRUE(Service<UserDefaults>::get()->saveProblem().has_value());
        }
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"defaults.json"});
    }

    std::shared_ptr<HotkeyManager> manager;
    std::string previous;
};

TEST_F(StoredHotkeyTable, AWriteCutShortByAFullDiskLeavesThePreviousTable) {
    // A file size limit fails the write part-way, just as a full disk does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Eight bytes let the write begin but are too few for the table, so it stops part-way.
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);

    manager->setChannel("after", 2);

    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    expectPreviousTableIntact();
}

TEST_F(StoredHotkeyTable, AWriteIntoAReadOnlyFolderLeavesThePreviousTable) {
    // Others need search permission on the outer folder, or the unprivileged child could not reach
    // the document at all.
    fs::permissions(home.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Without write permission on the folder no temporary file can be made in it and nothing can
    // be renamed there, even though the document's own mode lets its owner write.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    fs::permissions(document, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);

    // The superuser writes anywhere, so a test run as root makes the change from a child
    // that has given up its privileges.
    if (geteuid() == 0) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to change first, since after setuid the process may no longer do so.
            // The child leaves through _exit, so it does not run the exit handlers and cleanup it
            // inherited from the test program. Code 3 means that the privileges were not given up,
            // 4 that the earlier binding could not be read.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            manager->setChannel("after", 2);
            _exit(manager->channelId(1) == "before" ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the unprivileged child read the table";
    } else {
        manager->setChannel("after", 2);
    }

    expectPreviousTableIntact(geteuid() != 0);
    // Entries can be deleted only from a folder that is writable, so the permission has to be back
    // before the temporary folder is cleared away.
    fs::permissions(folder, fs::perms::owner_all);
}

// A folder that cannot be made (its parent is a file): every write fails, the changes
// work on from memory, the reason is told once, and the first write that works again
// keeps all of them.
TEST_F(JsonDefaults, AFailedWriteIsToldAndTheChangesLiveOnUntilOneIsKept) {
    // A plain file takes the folder's name, so any path below it fails with ENOTDIR, whose text is
    // "Not a directory".
    writeFile(folder, "a file where the folder belongs");
    linux::JsonUserDefaults defaults(appId);
    int told = 0;
    defaults.onSaveProblemChange = [&] { ++told; };

    defaults.setValue("volume", 0.25);
    defaults.setArray("hotkeyChannels", texts({"a"}));

    EXPECT_EQ(defaults.saveProblem(), "Not a directory");
    // Two writes failed for the same reason, which is one change of the problem and so one call.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(defaults.value("volume"), DefaultsValue(0.25));
    EXPECT_EQ(defaults.array("hotkeyChannels"), texts({"a"}));

    fs::remove(folder);
    // Setting one key writes out all that is held in memory, so the list whose own write failed
    // earlier reaches the file as well.
    defaults.setValue("volume", 0.5);

    EXPECT_EQ(defaults.saveProblem(), std::nullopt);
    // Going back to no problem is a change too, hence the second call.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(Json::parse(readFile(document)),
              Json::parse(R"({"volume": 0.5, "hotkeyChannels": ["a"]})"));
}

// Changes within half a second of a write wait and go together; a change after a quiet
// spell is written at once; what waits is written when the store goes.
TEST_F(JsonDefaults, ChangesInQuickSuccessionAreWrittenAtMostTwiceASecond) {
    auto clock = std::make_shared<testing::ManualExecutor>();
    ScopedService<Dispatcher> dispatcher(clock);
    fs::create_directories(folder);
    testing::FileReplacements writes(folder, "defaults.json");
    auto defaults = std::make_unique<linux::JsonUserDefaults>(appId);

    // A hundred wheel notches in five seconds.
    // The writes themselves are background work (runAll).
    for (int notch = 1; notch <= 100; ++notch) {
        // The notches are 50 ms apart, well inside the half second between writes, so most of
        // these values are replaced by a newer one before they are written.
        defaults->setValue("volume", notch / 100.0);
        EXPECT_EQ(defaults->value("volume"), DefaultsValue(notch / 100.0)) << "seen at once";
        writes.count();
        clock->advance(std::chrono::milliseconds(50));
        clock->runAll();
        writes.count();
    }
    // A hundred steps of 50 ms are five seconds, which at two writes a second makes ten; the
    // bounds leave one either way for the first and the last.
    EXPECT_LE(writes.count(), 11);
    EXPECT_GE(writes.count(), 9);

    // The quiet spell lets the last waiting value out and the interval run off, so the count taken
    // next is a settled base and the following change need not wait.
    clock->advance(std::chrono::seconds(5));
    clock->runAll();
    int afterQuiet = writes.count();
    EXPECT_EQ(Json::parse(readFile(document))["volume"], 1.0);
    defaults->setValue("volume", 0.3);
    clock->runAll();
    EXPECT_EQ(writes.count(), afterQuiet + 1) << "a lone change is written at once";
    // The clock has not been advanced since 0.3 was set, so this change falls within the interval
    // and waits. Destroying the store then writes it directly, without another turn of the
    // dispatcher.
    defaults->setValue("volume", 0.4);
    EXPECT_EQ(writes.count(), afterQuiet + 1);
    defaults.reset();
    EXPECT_EQ(writes.count(), afterQuiet + 2) << "the waiting change, at exit";
    EXPECT_EQ(Json::parse(readFile(document))["volume"], 0.4);
}

// With a dispatcher the main thread only hands the document over: the writing is
// background work, one writer at a time, and a document replaced before its turn is
// never written.
TEST_F(JsonDefaults, WritingIsBackgroundWorkWhereTheNewestDocumentWins) {
    auto clock = std::make_shared<testing::ManualExecutor>();
    ScopedService<Dispatcher> dispatcher(clock);
    fs::create_directories(folder);
    testing::FileReplacements writes(folder, "defaults.json");
    linux::JsonUserDefaults defaults(appId);

    defaults.setValue("volume", 0.1);
    EXPECT_EQ(writes.count(), 0) << "written on the main thread";
    // The value is read from memory, so it is seen before anything has reached the disk.
    EXPECT_EQ(defaults.value("volume"), DefaultsValue(0.1));
    // Enough time has passed for another write, but the first has not run yet. No second task may
    // be queued: the waiting one takes 0.2 with it, and 0.1 never reaches the disk.
    clock->advance(linux::JsonUserDefaults::writeInterval);
    defaults.setValue("volume", 0.2);
    EXPECT_EQ(clock->pendingBackground(), 1u) << "one writer at a time";
    clock->runAll();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(Json::parse(readFile(document))["volume"], 0.2);
}

// A failed background write is told on the main loop, where saveProblem is read.
TEST_F(JsonDefaults, ABackgroundWritesFailureIsToldOnTheMainLoop) {
    auto clock = std::make_shared<testing::ManualExecutor>();
    ScopedService<Dispatcher> dispatcher(clock);
    writeFile(folder, "a file where the folder belongs");
    linux::JsonUserDefaults defaults(appId);
    int told = 0;
    defaults.onSaveProblemChange = [&] { ++told; };

    defaults.setValue("volume", 0.25);
    // Runs the writer but not the main loop's queue, which drainMain empties later; keeping the
    // two apart shows on which side the callback is made.
    clock->runBackground();
    EXPECT_EQ(told, 0) << "told on the writer's thread";
    // The reason can already be read here, before the callback has announced it.
    EXPECT_EQ(defaults.saveProblem(), "Not a directory");
    clock->drainMain();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(defaults.value("volume"), DefaultsValue(0.25));
}

// The writer's task may never run (the dispatcher shut down first): the store writes the
// newest value itself when it goes, and the task, if it still comes, does nothing.
TEST_F(JsonDefaults, TheLastChangeIsWrittenAtTheEndWhenTheWriterNeverRan) {
    auto clock = std::make_shared<testing::ManualExecutor>();
    ScopedService<Dispatcher> dispatcher(clock);
    fs::create_directories(folder);
    testing::FileReplacements writes(folder, "defaults.json");
    auto defaults = std::make_unique<linux::JsonUserDefaults>(appId);

    defaults->setValue("volume", 0.7);
    ASSERT_EQ(clock->pendingBackground(), 1u);
    // The store goes while its task is still queued, so it has to write 0.7 itself.
    defaults.reset();
    EXPECT_EQ(Json::parse(readFile(document))["volume"], 0.7);
    // Now the task runs after its store is gone; it must not touch the destroyed object, and the
    // count has to stay at one.
    clock->runAll();
    EXPECT_EQ(writes.count(), 1);
}

// Real threads: changes keep coming while the pool writes, and the file ends with the
// last of them.
TEST_F(JsonDefaults, ChangesDuringBackgroundWritesEndWithTheLastOnDisk) {
    using namespace std::chrono_literals;
    auto pool = std::make_shared<linux::GLibDispatcher>();
    ScopedService<Dispatcher> dispatcher(pool);
    fs::create_directories(folder);
    auto defaults = std::make_unique<linux::JsonUserDefaults>(appId);
    int told = 0;
    defaults->onSaveProblemChange = [&] { ++told; };

    int notch = 0;
    // At 1200 ms the loop spans more than two of the half-second intervals, so changes arrive
    // before, between and after background writes.
    for (auto until = std::chrono::steady_clock::now() + 1200ms;
         std::chrono::steady_clock::now() < until;) {
        defaults->setValue("volume", ++notch / 1000.0);
        EXPECT_EQ(defaults->value("volume"), DefaultsValue(notch / 1000.0));
        // Runs what is ready without blocking. Nothing else turns the main loop in this test, so
        // work posted to it would otherwise never be done.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    // Whatever the pool is doing at this moment, the file must hold the last notch once the store
    // is gone, and no older write may land after it.
    defaults.reset();
    // Doubles can be compared exactly here, since the JSON library writes enough digits to read
    // the same value back.
    EXPECT_EQ(Json::parse(readFile(document))["volume"], notch / 1000.0);
    EXPECT_EQ(told, 0);
}

TEST_F(StoredHotkeyTable, ALeftoverFromAnInterruptedWriteIsIgnored) {
    // The name fits the writer's pattern, but the store was opened in SetUp before this file
    // appeared, and the file is new, so it has to be left alone.
    const auto leftover = folder / ".defaults.json.Xq81ab";
    writeFile(leftover, "{\"hotkeyChannels\": [\"\", \"half");

    EXPECT_EQ(manager->channelId(1), "before");
    manager->setChannel("after", 2);

    EXPECT_EQ(manager->channelId(1), "before");
    EXPECT_EQ(manager->channelId(2), "after");
    EXPECT_EQ(readFile(leftover), "{\"hotkeyChannels\": [\"\", \"half") << "another writer's file";
}

TEST_F(JsonDefaults, ABindingStoredByOneProcessIsReadByTheNext) {
    // The macro has to be a string literal for the two parts to join, and the tool has to be built
    // before this test runs.
    const std::string tool = KESTRUM_BUILD_DIR "/bin/tests/hotkey_bindings_tool";
    // No X server: the combinations are refused quietly and the table still works.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + home.path(), "DISPLAY="};
    int status = -1;

    // Each call is a process of its own, so the binding can pass from one to the next only through
    // the document. The fixture's id and configuration home are handed on, which makes it the same
    // file that is parsed at the end.
    EXPECT_EQ(testing::runCommand({tool, appId, "set", "3", "channel-x"}, &status, env),
              "registered 0\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::runCommand({tool, appId, "get", "3"}, &status, env),
              "registered 0\nchannel-x\n");
    EXPECT_EQ(status, 0);

    EXPECT_EQ(testing::runCommand({tool, appId, "set", "3", "-"}, &status, env), "registered 0\n");
    EXPECT_EQ(testing::runCommand({tool, appId, "get", "3"}, &status, env), "registered 0\n-\n");
    // Unbinding empties the slot's text and does not remove the key: the table is stored at its
    // full length of five, with an empty string for each slot that has no channel.
    EXPECT_EQ(Json::parse(readFile(document)),
              Json::parse(R"({"hotkeyChannels": ["", "", "", "", ""]})"));
}

}  // namespace
}  // namespace kestrum
