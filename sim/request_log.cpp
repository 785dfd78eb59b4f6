#include "request_log.h"

#include "private_files.h"
#include "util.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace sim {
namespace {

// Local names of elements whose content is never written to the log.
bool is_secret_element(std::string_view local) {
    return local == "Password" || local == "MemberPassword" || local == "DistributorPassword";
}

} // namespace

namespace {

/// An element's content that is left out: from `from` up to its end tag (or
/// the end of the body when it has none).
struct Redaction {
    std::size_t from = 0;
    std::size_t to = 0;
    bool document = false; ///< PDFBytes (else a password)
};

/// The next content from `pos` on that redaction leaves out.
std::optional<Redaction> next_redaction(std::string_view body, std::size_t pos,
                                        Documents documents) {
    while (pos < body.size()) {
        std::size_t lt = body.find('<', pos);
        std::size_t gt = lt == std::string_view::npos ? lt : body.find('>', lt);
        if (gt == std::string_view::npos)
            return std::nullopt;
        pos = gt + 1;
        std::string_view tag = body.substr(lt + 1, gt - lt - 1);
        if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/')
            continue;
        std::size_t name_end = tag.find_first_of(" \t\r\n");
        std::string_view qname = tag.substr(0, name_end);
        std::size_t colon = qname.find(':');
        std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        const bool pdf = local == "PDFBytes" && documents == Documents::sized;
        if (!pdf && !is_secret_element(local))
            continue;
        std::string end_tag = "</" + std::string(qname) + ">";
        std::size_t end = body.find(end_tag, pos);
        if (end == std::string_view::npos)
            end = body.size();
        return Redaction{pos, end, pdf};
    }
    return std::nullopt;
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
    while (auto r = next_redaction(body, pos, documents)) {
        if (!emit(body.substr(pos, r->from - pos), r->from))
            return out;
        const std::string stand_in =
            r->document ? "(redacted " + std::to_string(r->to - r->from) + " bytes)" : "(redacted)";
        if (!emit(stand_in, r->to, false))
            return out;
    }
    emit(body.substr(pos), body.size());
    return out;
}

KeptBody::KeptBody(std::shared_ptr<const std::string> body) : m_body(std::move(body)) {
    // The body is its own from the end of its last secret on.
    std::size_t last = 0;
    while (auto r = next_redaction(*m_body, last, Documents::kept))
        last = r->to;
    m_head = redact_body(std::string_view(*m_body).substr(0, last), Documents::kept);
    m_tail_from = last;
}

std::size_t KeptBody::size() const {
    return m_head.size() + (m_body->size() - m_tail_from);
}

std::string_view KeptBody::at(std::size_t offset, std::size_t length) const {
    if (offset < m_head.size())
        return std::string_view(m_head).substr(offset, length);
    return std::string_view(*m_body).substr(m_tail_from + (offset - m_head.size()), length);
}

std::string KeptBody::text() const {
    std::string out;
    out.reserve(size());
    out += m_head;
    out.append(*m_body, m_tail_from);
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

std::size_t RequestLog::keep_last_body(const std::string& operation,
                                       std::shared_ptr<const std::string> body) {
    auto kept = std::make_shared<const KeptBody>(std::move(body));
    const std::size_t secret_part = kept->secret_part();
    std::lock_guard lock(m_mutex);
    m_last_bodies[operation] = std::move(kept);
    return secret_part;
}

std::shared_ptr<const KeptBody> RequestLog::last_body(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    auto it = m_last_bodies.find(operation);
    return it == m_last_bodies.end() ? nullptr : it->second;
}

} // namespace sim
