// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/analytics/analytics.h"
#include "core/shell/service.h"
#include "core/shell/url_session.h"

namespace kestrum::testing {

// One analytics event as a recorded request body shows it.
struct RecordedEvent {
    std::string name;
    std::string url;
    std::string domain;
    std::map<std::string, std::string> props;
};

// A URL session that never touches the network: it keeps every request and answers it
// at once, on the sending thread (unlike a real session), with `response`.
class RecordingURLSession final : public URLSession {
  public:
    void send(URLRequest request, URLCompletion completion) override {
        URLResponse answer;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
            answer = response_;
        }
        if (completion) completion(std::move(answer));
    }

    void setResponse(URLResponse response) {
        std::lock_guard lock(mutex_);
        response_ = std::move(response);
    }

    std::vector<URLRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    // The analytics events among the requests, in order; only those named so when a name
    // is given.
    std::vector<RecordedEvent> events(const std::string& name = {}) const {
        std::vector<RecordedEvent> out;
        for (const auto& request : requests()) {
            auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("name")) continue;
            RecordedEvent event{
                body.value("name", ""), body.value("url", ""), body.value("domain", ""), {}};
            if (body.contains("props")) {
                event.props = body["props"].get<std::map<std::string, std::string>>();
            }
            if (name.empty() || event.name == name) out.push_back(std::move(event));
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<URLRequest> requests_;
    URLResponse response_{true, 202, {}, {}};
};

// While it lives, the shared Analytics sends to a RecordingURLSession under a test
// endpoint and domain; the services installed before come back afterwards. For example:
//     AnalyticsRecorder recorder;
//     ... play a channel ...
//     auto played = recorder.events("Channel Played");  // played[0].props["channel"]
class AnalyticsRecorder {
  public:
    static constexpr const char* endpoint = "https://collector.invalid/api/event";
    static constexpr const char* domain = "kestrum.test";

    AnalyticsRecorder() = default;
    AnalyticsRecorder(const AnalyticsRecorder&) = delete;
    AnalyticsRecorder& operator=(const AnalyticsRecorder&) = delete;

    RecordingURLSession& session() { return *session_; }
    std::vector<RecordedEvent> events(const std::string& name = {}) const {
        return session_->events(name);
    }

  private:
    std::shared_ptr<RecordingURLSession> session_ = std::make_shared<RecordingURLSession>();
    ScopedService<URLSession> sessionService_{session_};
    ScopedService<AnalyticsSettings> settingsService_{
        std::make_shared<AnalyticsSettings>(AnalyticsSettings{endpoint, domain})};
};

}  // namespace kestrum::testing
