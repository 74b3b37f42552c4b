// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl session on its own, against local servers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/linux/curl/curl_url_session.h"
#include "tests/support/desktop_env.h"
#include "tests/support/recording_http_server.h"

namespace kestrum::linux {
namespace {

using testing::HTTPReply;
using testing::RecordedHTTPRequest;
using testing::RecordingHTTPServer;

// Exercises the curl session directly against servers on this machine: what counts as a completed
// exchange, how many requests it holds, and which certificates and redirects it accepts. Most
// tests build a request with get and pass it to fetch, which turns the asynchronous completion
// into a return value. The test of the limits calls send itself, because its requests are meant to
// stay unanswered. Completions run on another thread, so results come back through a promise or
// atomic counters.
URLRequest get(const std::string& url, std::size_t limit = 1024) {
    URLRequest request;
    request.url = url;
    request.responseBodyLimit = limit;
    return request;
}

// Sends and waits for the completion; also reports the thread it ran on.
URLResponse fetch(CurlURLSession& session, URLRequest request, std::thread::id* ranOn = nullptr) {
    std::promise<std::pair<URLResponse, std::thread::id>> done;
    auto answer = done.get_future();
    session.send(std::move(request), [&done](URLResponse response) {
        done.set_value({std::move(response), std::this_thread::get_id()});
    });
    // A completion that does not come is reported as a failure, and the empty response lets the
    // test go on to its own checks.
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion";
        return {};
    }
    auto [response, thread] = answer.get();
    if (ranOn) *ranOn = thread;
    return response;
}

TEST(CurlURLSession, AnswersOffTheCallingThreadWithStatusAndBody) {
    RecordingHTTPServer server([](const RecordedHTTPRequest&) {
        return HTTPReply::answer(404, "text/html", "<p>gone</p>");
    });
    CurlURLSession session;
    std::thread::id ranOn;
    URLResponse response = fetch(session, get(server.url("/a?b=c")), &ranOn);
    EXPECT_TRUE(response.completed);
    // A 404 is still a completed exchange: completed tells whether a whole answer came back, not
    // whether the server was content.
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "<p>gone</p>");
    EXPECT_NE(ranOn, std::this_thread::get_id());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/a?b=c");
}

TEST(CurlURLSession, FailedExchangesCompleteWithoutABody) {
    RecordingHTTPServer server([](const RecordedHTTPRequest& request) {
        // The default answer is 4000 bytes long, and the cases set their limits around it: 100000
        // leaves the cut as the only reason to fail, 1000 is too small, and 4000 just fits.
        auto reply = HTTPReply::answer(200, "application/octet-stream", std::string(4000, 'x'));
        if (request.target == "/truncated") reply.behaviour = HTTPReply::Behaviour::truncate;
        if (request.target == "/to-file") {
            reply = HTTPReply::answer(302, "text/plain", "");
            reply.extraHeaders = {{"Location", "file:///etc/passwd"}};
        }
        return reply;
    });
    const std::string down = "http://127.0.0.1:" + std::to_string(testing::unusedLocalPort()) + "/";
    struct Case {
        const char* what;
        URLRequest request;
    };
    const std::vector<Case> cases = {
        {"a body cut short", get(server.url("/truncated"), 100000)},
        {"a body over the limit", get(server.url("/large"), 1000)},
        {"nobody listening", get(down)},
        {"a file address", get("file:///etc/passwd", 1 << 20)},
        {"a redirect to a file", get(server.url("/to-file"))},
        {"not an address at all", get("::not a url::")},
    };
    // One session serves all the cases, so a failed exchange must also leave it fit for the next
    // one, up to the successful fetch at the end.
    CurlURLSession session;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        URLResponse response = fetch(session, c.request);
        EXPECT_FALSE(response.completed);
        // Bytes that came in before the cut or the limit are not passed on, so a caller cannot
        // mistake a part for the whole.
        EXPECT_TRUE(response.body.empty());
    }
    URLResponse whole = fetch(session, get(server.url("/large"), 4000));
    EXPECT_TRUE(whole.completed) << "exactly at the limit is fine";
    EXPECT_EQ(whole.body.size(), 4000u);
}

TEST(CurlURLSession, AServerThatNeverAnswersHoldsABoundedNumberOfRequests) {
    RecordingHTTPServer server([](const RecordedHTTPRequest&) { return HTTPReply::hanging(); });
    CurlURLSession::Options small;
    // Two transfers and three waiting requests make five places. Of the 40 requests sent, 35 must
    // be refused.
    small.maxTransfers = 2;
    small.maxWaiting = 3;
    CurlURLSession session(small);
    std::atomic<int> refused = 0;
    std::atomic<int> answered = 0;
    for (int i = 0; i < 40; ++i) {
        // A refused request still gets its completion, with completed false. That is how refusals
        // are counted apart from answers.
        session.send(get(server.url("/" + std::to_string(i))),
                     [&](URLResponse response) { (response.completed ? answered : refused)++; });
        EXPECT_LE(session.pendingCount(), 5u);
    }
    // The refusals may still be on their way when the loop ends, so the count is polled.
    ASSERT_TRUE(testing::spinUntil([&] { return refused == 35; }, std::chrono::seconds(30)));
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(session.pendingCount(), 5u);
    EXPECT_EQ(server.requestCount(), 2u) << "only two on the network at once";
    EXPECT_EQ(answered, 0);
    // Destroying the session abandons the five without calling their completions.
}

TEST(CurlURLSession, VerifiesCertificates) {
    testing::TemporaryDirectory folder;
    const std::string cert = folder.path() + "/cert.pem";
    const std::string key = folder.path() + "/key.pem";
    int status = -1;
    testing::runCommand(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert},
        &status);
    ASSERT_EQ(status, 0);
    const std::string portFile = folder.path() + "/port";
    testing::ChildProcess server({"python3", KESTRUM_TLS_SERVER_SCRIPT, cert, key, portFile});
    // The server's port is not known in advance. The test waits for the file that carries it
    // before building the URL.
    ASSERT_TRUE(testing::spinUntil([&] { return std::filesystem::exists(portFile); },
                                   std::chrono::seconds(20)));
    std::string port;
    std::ifstream(portFile) >> port;
    const std::string url = "https://127.0.0.1:" + port + "/";

    CurlURLSession systemTrust;
    URLResponse untrusted = fetch(systemTrust, get(url));
    EXPECT_FALSE(untrusted.completed) << "a self-signed certificate is refused";

    CurlURLSession::Options trustingTheServer;
    // The certificate signed itself, so it can serve as its own authority. Only the trust differs
    // from the refused session above; the server and URL are the same.
    trustingTheServer.caBundle = cert;
    CurlURLSession ownTrust(trustingTheServer);
    URLResponse trusted = fetch(ownTrust, get(url));
    EXPECT_TRUE(trusted.completed);
    EXPECT_EQ(std::string(trusted.body.begin(), trusted.body.end()), "secure");

    // A secure request may be sent on to a secure address, never to a plain one.
    URLResponse staysSecure = fetch(ownTrust, get(url + "redirect?" + url));
    EXPECT_TRUE(staysSecure.completed);
    EXPECT_EQ(std::string(staysSecure.body.begin(), staysSecure.body.end()), "secure");
    // This server would answer 200 to anyone, so if the redirect were followed, the fetch would
    // complete and the request would be counted.
    RecordingHTTPServer plain(
        [](const RecordedHTTPRequest&) { return HTTPReply::answer(200, "text/plain", "plain"); });
    URLResponse downgraded = fetch(ownTrust, get(url + "redirect?" + plain.url("/")));
    EXPECT_FALSE(downgraded.completed);
    EXPECT_EQ(plain.requestCount(), 0u) << "the plain address was asked";
}

}  // namespace
}  // namespace kestrum::linux
