// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/curl/curl_url_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/linux/curl/curl_library.h"
#include "platform/linux/curl/redirect_target.h"
#include "platform/linux/files/ca_bundle.h"

namespace kestrum::linux {
namespace {

constexpr long maxRedirects = 5;
// How long the worker sleeps when nothing happens; libcurl wakes it earlier for its
// own timers and curl_multi_wakeup for new work or shutdown.
constexpr int idlePollMilliseconds = 1000;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    URLRequest request;
    URLCompletion completion;
    URLResponse response;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

size_t receiveBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const size_t limit = transfer.request.responseBodyLimit;
    if (limit == 0) return length;
    auto& body = transfer.response.body;
    // Returning less than was offered makes libcurl fail the transfer.
    if (length > limit - body.size()) return 0;
    body.insert(body.end(), data, data + length);
    return length;
}

void callCompletion(const URLCompletion& completion, URLResponse response) {
    if (!completion) return;
    try {
        completion(std::move(response));
    } catch (...) {
        // A failing completion must not take the worker, and every later request, down.
    }
}

bool hasHeader(const URLRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return std::equal(
            header.first.begin(), header.first.end(), name.begin(), name.end(),
            [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    });
}

// Prepares the easy handle; false when libcurl refuses the request as given.
bool configure(Transfer& transfer, const std::string& caBundle) {
    const URLRequest& request = transfer.request;
    CURL* easy = transfer.easy = curl_easy_init();
    if (!easy) return false;

    for (const auto& [name, value] : request.headers) {
        transfer.headers = curl_slist_append(transfer.headers, (name + ": " + value).c_str());
    }
    // A body is sent at once rather than after a "100 Continue" round trip.
    if (!request.body.empty() && !hasHeader(request, "Expect")) {
        transfer.headers = curl_slist_append(transfer.headers, "Expect:");
    }

    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    // Only the web: an address from outside must not reach files or other protocols,
    // neither directly nor through a redirect.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // A request made over an encrypted connection is never sent on to a plain one.
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                                isSecureAddress(request.url) ? "https" : "http,https") == CURLE_OK;
    if (!ok) return false;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Abandoning a transfer must not wait for a name lookup still in progress.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        // The transfer owns the request, so the body stays put until libcurl is done.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    return true;
}

}  // namespace

struct CurlURLSession::Worker {
    explicit Worker(Options options) : options(std::move(options)) {}

    ~Worker() {
        if (!multi) return;
        for (auto& transfer : running) curl_multi_remove_handle(multi, transfer->easy);
        running.clear();
        curl_multi_cleanup(multi);
    }

    // Wakes the worker for new work or shutdown; before libcurl is ready it looks at
    // both by itself.
    void wake() {
        CURLM* ready = nullptr;
        {
            std::lock_guard lock(mutex);
            ready = multi;
        }
        if (ready)
            curl_multi_wakeup(ready);
        else
            changed.notify_all();
    }

    void run();
    void failUntilStopped(const std::string& problem);
    void startWaiting(std::vector<std::unique_ptr<Transfer>> starting);
    void collectFinished();
    void publishRunningCount() {
        std::lock_guard lock(mutex);
        active = running.size();
    }

    const Options options;
    CURLM* multi = nullptr;  // set once by the worker thread, under mutex

    mutable std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> waiting;  // guarded by mutex
    std::vector<URLCompletion> refused;             // guarded by mutex
    std::size_t active = 0;                         // guarded by mutex
    bool stopping = false;                          // guarded by mutex
    // Wakes a worker that has no libcurl to wait in.
    std::condition_variable changed;

    std::vector<std::unique_ptr<Transfer>> running;  // the worker thread's alone
};

void CurlURLSession::Worker::run() {
    // libcurl is loaded here, off the caller's thread, with the first request.
    initialiseCurlOnce();
    const std::string problem = curlLibraryProblem();
    CURLM* made = problem.empty() ? curl_multi_init() : nullptr;
    {
        std::lock_guard lock(mutex);
        multi = made;
    }
    if (!made) {
        failUntilStopped(problem.empty() ? "libcurl could not start" : problem);
        return;
    }
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> starting;
        std::vector<URLCompletion> refusedNow;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            refusedNow.swap(refused);
            while (!waiting.empty() && running.size() + starting.size() < options.maxTransfers) {
                starting.push_back(std::move(waiting.front()));
                waiting.pop_front();
            }
            active = running.size() + starting.size();
        }
        for (const auto& completion : refusedNow) callCompletion(completion, {});
        startWaiting(std::move(starting));

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        collectFinished();
        curl_multi_poll(multi, nullptr, 0, idlePollMilliseconds, nullptr);
    }
    // Abandoned: nothing more is sent and no completion is called. Connections close
    // without waiting for their peers.
    for (auto& transfer : running) curl_multi_remove_handle(multi, transfer->easy);
    running.clear();
}

// Without libcurl every request fails at once with the reason, on this thread as
// always, until the session goes.
void CurlURLSession::Worker::failUntilStopped(const std::string& problem) {
    URLResponse failed;
    failed.problem = problem;
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> failing;
        std::vector<URLCompletion> refusedNow;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping || !waiting.empty() || !refused.empty(); });
            if (stopping) return;
            failing.swap(waiting);
            refusedNow.swap(refused);
            active = failing.size();
        }
        for (auto& transfer : failing) {
            callCompletion(transfer->completion, failed);
            transfer.reset();
        }
        for (const auto& completion : refusedNow) callCompletion(completion, failed);
        publishRunningCount();
    }
}

void CurlURLSession::Worker::startWaiting(std::vector<std::unique_ptr<Transfer>> starting) {
    bool refusedAny = false;
    for (auto& transfer : starting) {
        if (configure(*transfer, options.caBundle) &&
            curl_multi_add_handle(multi, transfer->easy) == CURLM_OK) {
            running.push_back(std::move(transfer));
        } else {
            refusedAny = true;
            callCompletion(transfer->completion, {});
            transfer.reset();
        }
    }
    if (refusedAny) publishRunningCount();
}

void CurlURLSession::Worker::collectFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi, easy);

        auto found = std::find_if(running.begin(), running.end(),
                                  [&](const auto& transfer) { return transfer->easy == easy; });
        if (found == running.end()) continue;
        std::unique_ptr<Transfer> transfer = std::move(*found);
        running.erase(found);

        URLResponse response = std::move(transfer->response);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
        response.completed = result == CURLE_OK;
        if (!response.completed) response.body.clear();
        callCompletion(transfer->completion, std::move(response));
        // A request stays pending until its completion has run and been let go of, so
        // nothing it holds outlives a pending count of zero.
        transfer.reset();
        publishRunningCount();
    }
}

CurlURLSession::CurlURLSession() : CurlURLSession(Options{}) {}

CurlURLSession::CurlURLSession(Options options) {
    if (options.caBundle.empty()) options.caBundle = systemCABundle();
    worker_ = std::make_shared<Worker>(std::move(options));
}

CurlURLSession::~CurlURLSession() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
    }
    if (!thread_.joinable()) return;
    worker_->wake();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void CurlURLSession::send(URLRequest request, URLCompletion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    {
        std::lock_guard lock(worker_->mutex);
        const Options& options = worker_->options;
        if (worker_->waiting.size() + worker_->active >=
            options.maxTransfers + options.maxWaiting) {
            // Full: the request is dropped, and its completion learns so on the worker.
            if (transfer->completion)
                worker_->refused.push_back(std::move(transfer->completion));
            else
                return;
        } else {
            worker_->waiting.push_back(std::move(transfer));
        }
    }
    // The worker and libcurl start with the first request: a session that never sends
    // (analytics without a collector, channels without pictures) never loads libcurl.
    // The thread shares the worker, so the worker outlives the session if the last
    // reference to the session is dropped inside a completion on that very thread.
    std::call_once(started_,
                   [this] { thread_ = std::thread([worker = worker_] { worker->run(); }); });
    worker_->wake();
}

std::size_t CurlURLSession::pendingCount() const {
    std::lock_guard lock(worker_->mutex);
    return worker_->waiting.size() + worker_->active;
}

std::string CurlURLSession::systemCABundle() {
    return kestrum::linux::systemCABundle();
}

}  // namespace kestrum::linux
