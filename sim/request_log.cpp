#include "request_log.h"

#include "private_files.h"
#include "util.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

// Local names of elements whose content is never written to the log.
bool is_secret_element(std::string_view local) {
    return local == "Password" || local == "MemberPassword" || local == "DistributorPassword";
}

} // namespace

std::string redact_body(std::string_view body, Documents documents, std::size_t max_size) {
    std::string out;
    out.reserve(std::min({body.size(), max_size, std::size_t{8192}}));
    std::size_t pos = 0;
    // Appends `text`, which stands for the body from `pos` up to `next`;
    // false once the result is full, after noting how much of the body was
    // left out. A stand-in (not body text) is left out whole.
    auto emit = [&](std::string_view text, std::size_t next, bool body_text = true) {
        if (out.size() + text.size() > max_size) {
            const std::size_t room = body_text && max_size > out.size() ? max_size - out.size() : 0;
            out.append(text.substr(0, room));
            out += " ... (" + std::to_string(body.size() - pos - room) + " bytes not logged)";
            return false;
        }
        out.append(text);
        pos = next;
        return true;
    };
    while (pos < body.size()) {
        std::size_t lt = body.find('<', pos);
        std::size_t gt = lt == std::string_view::npos ? lt : body.find('>', lt);
        if (gt == std::string_view::npos) {
            emit(body.substr(pos), body.size());
            break;
        }
        if (!emit(body.substr(pos, gt + 1 - pos), gt + 1))
            break;
        std::string_view tag = body.substr(lt + 1, gt - lt - 1);
        if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/')
            continue;
        std::size_t name_end = tag.find_first_of(" \t\r\n");
        std::string_view qname = tag.substr(0, name_end);
        std::size_t colon = qname.find(':');
        std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        bool pdf = local == "PDFBytes" && documents == Documents::sized;
        if (!pdf && !is_secret_element(local))
            continue;
        std::string end_tag = "</" + std::string(qname) + ">";
        std::size_t end = body.find(end_tag, pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string stand_in =
            pdf ? "(redacted " + std::to_string(end - pos) + " bytes)" : "(redacted)";
        if (!emit(stand_in, end, false))
            break;
    }
    return out;
}

RequestLog::RequestLog(std::string path) : m_path(std::move(path)) {
    ensure_private_file(m_path);
}

Redacted redact_for_log(std::string_view body) {
    return {redact_body(body, Documents::sized, kLoggedBodyLimit)};
}

void RequestLog::append(std::string_view server, std::string_view method, std::string_view path,
                        std::string_view soap_action, std::string_view operation, int status,
                        std::string_view fault, std::string_view body, nlohmann::json extra) {
    append(server, method, path, soap_action, operation, status, fault, redact_for_log(body),
           std::move(extra));
}

void RequestLog::append(std::string_view server, std::string_view method, std::string_view path,
                        std::string_view soap_action, std::string_view operation, int status,
                        std::string_view fault, const Redacted& body, nlohmann::json extra) {
    nlohmann::json line = {{"time", iso_time(now_seconds())},
                           {"server", server},
                           {"method", method},
                           {"path", path},
                           {"soap_action", soap_action},
                           {"operation", operation},
                           {"status", status},
                           {"fault", fault},
                           {"body", body.text}};
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it)
            line[it.key()] = it.value();
    // Invalid UTF-8 in a body must not stop the log.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(m_mutex);
    std::ofstream out(m_path, std::ios::app | std::ios::binary);
    out << text << '\n';
}

std::string RequestLog::contents() const {
    std::lock_guard lock(m_mutex);
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void RequestLog::keep_last_body(const std::string& operation, std::string_view body) {
    auto kept = std::make_shared<const std::string>(redact_body(body, Documents::kept));
    std::lock_guard lock(m_mutex);
    m_last_bodies[operation] = std::move(kept);
}

std::shared_ptr<const std::string> RequestLog::last_body(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    auto it = m_last_bodies.find(operation);
    return it == m_last_bodies.end() ? nullptr : it->second;
}

} // namespace sim
