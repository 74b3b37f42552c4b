// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/curl/redirect_target.h"

#include <curl/curl.h>

#include <strings.h>
#include <cstddef>

#include "platform/linux/files/ca_bundle.h"

namespace kestrum::linux {
namespace {

// The answer's body is of no interest: a redirect's is empty or a note, a stream's
// endless. Taking none ends the transfer once the headers are in.
std::size_t refuseBody(char*, std::size_t, std::size_t, void*) {
    return 0;
}

// The transfer's own error as the player names a failure.
std::string unreachableCause(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return "connection refused";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "server name not found";
        case CURLE_OPERATION_TIMEDOUT:
            return "no answer from the server";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return "certificate not trusted";
        case CURLE_SSL_CONNECT_ERROR:
            return "secure connection failed";
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return "connection reset";
        default:
            return "";
    }
}

}  // namespace

bool isSecureAddress(std::string_view url) {
    return url.size() >= 8 && strncasecmp(url.data(), "https://", 8) == 0;
}

bool isDowngrade(const std::string& from, const std::string& to) {
    return isSecureAddress(from) && !isSecureAddress(to);
}

bool isWebAddress(std::string_view url) {
    std::size_t schemeEnd = 0;
    if (url.size() > 7 && strncasecmp(url.data(), "http://", 7) == 0) {
        schemeEnd = 7;
    } else if (url.size() > 8 && strncasecmp(url.data(), "https://", 8) == 0) {
        schemeEnd = 8;
    } else {
        return false;
    }
    // A host must follow; control characters and spaces never belong in an address, and
    // a NUL would end it early on its way into the media library.
    if (url[schemeEnd] == '/' || url[schemeEnd] == '?' || url[schemeEnd] == '#') return false;
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

ServerAnswer askServer(const RedirectQuery& query) {
    CURL* easy = curl_easy_init();
    if (!easy) return {};
    std::string caFile = query.caFile.empty() ? systemCABundle() : query.caFile;
    curl_easy_setopt(easy, CURLOPT_URL, query.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, query.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(query.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &refuseBody);
    CURLcode result = curl_easy_perform(easy);  // a refused body ends it with an error
    ServerAnswer answer;
    char* location = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status) != CURLE_OK)
        answer.status = 0;
    if (answer.status >= 300 && answer.status < 400 &&
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        answer.redirect = location;
    }
    if (answer.status == 0) answer.unreachable = unreachableCause(result);
    curl_easy_cleanup(easy);
    return answer;
}

}  // namespace kestrum::linux
