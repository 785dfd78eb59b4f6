#include "session/usage_report.h"

#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "service/service_settings.h"
#include "session/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <exception>
#include <vector>

namespace session {
std::size_t collect_answer(char* data, std::size_t size, std::size_t count, void* target);
namespace {

constexpr std::size_t kMaxEmailUnits = 225;
constexpr std::size_t kBlock = 16;
// The report is fire-and-forget, but it runs on the caller's thread (the UI
// thread for logins): a report server that never answers must not hold it.
constexpr long kConnectTimeoutMs = 10000;
constexpr long kTransferTimeoutMs = 20000;

// libcurl's global set-up is not safe to run on two threads at once; a report
// from a worker may overlap one from the UI thread. Done once per process.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return ready;
}

struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_mime* form = nullptr;
    ~CurlHandle() {
        if (curl)
            curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
        curl_mime_free(form);
    }
};

void set_common_options(CURL* curl, const std::string& url, std::string& answer) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_answer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
}

// The report text through the host's own UTF-8 encoder (18/2, 18/40, 17/45).
std::string host_utf8(const std::u16string& text) {
    hostapi::HostWideString wide(text);
    hostapi::HostByteString bytes;
    if (!wide || !bytes)
        return {};
    hostapi::host_call<Qv18_40_Fn>(18, 40)(wide.get(), bytes.get());
    return bytes.bytes();
}

void report(std::u16string_view action, std::u16string_view email) {
    if (email.size() > kMaxEmailUnits)
        return;
    const std::string url = service::ServiceSettings::current().usage_report_url;
    if (url.empty() || !curl_ready())
        return;
    CurlHandle handle;
    if (!handle.curl)
        return;

    std::string answer;
    const std::string first_url = url + "?do=first";
    set_common_options(handle.curl, first_url, answer);
    curl_easy_perform(handle.curl); // a failure leaves the answer empty
    const ReportKey key = split_first_answer(answer);

    std::u16string text(email);
    text += u",";
    text += action;
    const std::string field = encipher_report(host_utf8(text), key.key) + key.token;

    answer.clear();
    handle.headers = curl_slist_append(nullptr, "Expect:");
    handle.form = curl_mime_init(handle.curl);
    curl_mimepart* part = curl_mime_addpart(handle.form);
    curl_mime_name(part, "v");
    curl_mime_data(part, field.data(), field.size());
    set_common_options(handle.curl, url, answer);
    curl_easy_setopt(handle.curl, CURLOPT_HTTPGET, 0L);
    curl_easy_setopt(handle.curl, CURLOPT_HTTPHEADER, handle.headers);
    curl_easy_setopt(handle.curl, CURLOPT_MIMEPOST, handle.form);
    curl_easy_perform(handle.curl); // nothing of the answer matters
}

} // namespace

std::size_t collect_answer(char* data, std::size_t size, std::size_t count, void* target) {
    if (!target)
        return 0;
    const std::size_t bytes = size * count;
    try {
        static_cast<std::string*>(target)->append(data, bytes);
    } catch (...) {
        return 0; // out of memory: libcurl ends the transfer
    }
    return bytes;
}

ReportKey split_first_answer(std::string_view answer) {
    const auto pair = answer.find("\r\n");
    if (pair == std::string_view::npos)
        return {std::string(answer), {}};
    return {std::string(answer.substr(0, pair)), std::string(answer.substr(pair + 2))};
}

std::string key_block(std::string_view key) {
    std::string block(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock && i < key.size() && key[i] != '\0'; ++i)
        block[i] = key[i];
    return block;
}

std::string encipher_report(std::string_view report_utf8, std::string_view key) {
    std::vector<unsigned char> context(QV_CIPHER_CONTEXT_SIZE, 0);
    const std::string block = key_block(key);
    const unsigned char zero_iv[kBlock] = {};
    hostapi::host_call<Qv142_8_Fn>(142, 8)(context.data(), static_cast<int>(kBlock),
                                        reinterpret_cast<const unsigned char*>(block.data()),
                                        static_cast<int>(kBlock));
    hostapi::host_call<Qv142_9_Fn>(142, 9)(context.data(), zero_iv);
    const std::size_t padded = (report_utf8.size() + kBlock - 1) / kBlock * kBlock;
    if (padded == 0)
        return {};
    std::vector<unsigned char> plain(padded, 0);
    std::copy(report_utf8.begin(), report_utf8.end(), plain.begin());
    std::vector<unsigned char> cipher(padded, 0);
    hostapi::host_call<Qv142_11_Fn>(142, 11)(context.data(), cipher.data(), plain.data(),
                                          static_cast<int>(padded));
    return encode_hex_upper(cipher.data(), cipher.size());
}

bool wait_for_usage_reports(std::chrono::milliseconds) {
    return true;
}

bool stop_usage_reports(std::chrono::milliseconds) {
    return true;
}

void send_usage_report(std::u16string_view action, std::u16string_view email) {
    try {
        report(action, email);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarvel-docusign: usage report skipped: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quarvel-docusign: usage report skipped\n");
    }
}

} // namespace session
