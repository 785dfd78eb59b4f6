#include "request_log.h"

#include "util.h"

#include <fstream>
#include <sstream>

namespace sim {
namespace {

// Local names of elements whose content is never written to the log.
bool is_secret_element(std::string_view local) {
    return local == "Password" || local == "MemberPassword" || local == "DistributorPassword";
}

} // namespace

std::string redact_body(std::string_view body) {
    std::string out;
    out.reserve(body.size() < 8192 ? body.size() : 8192);
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t lt = body.find('<', pos);
        if (lt == std::string_view::npos) {
            out.append(body.substr(pos));
            break;
        }
        std::size_t gt = body.find('>', lt);
        if (gt == std::string_view::npos) {
            out.append(body.substr(pos));
            break;
        }
        out.append(body.substr(pos, gt + 1 - pos));
        pos = gt + 1;
        std::string_view tag = body.substr(lt + 1, gt - lt - 1);
        if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/')
            continue;
        std::size_t name_end = tag.find_first_of(" \t\r\n");
        std::string_view qname = tag.substr(0, name_end);
        std::size_t colon = qname.find(':');
        std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        bool pdf = local == "PDFBytes";
        if (!pdf && !is_secret_element(local))
            continue;
        std::string end_tag = "</" + std::string(qname) + ">";
        std::size_t end = body.find(end_tag, pos);
        if (end == std::string_view::npos)
            end = body.size();
        if (pdf)
            out += "(redacted " + std::to_string(end - pos) + " bytes)";
        else
            out += "(redacted)";
        pos = end;
    }
    return out;
}

RequestLog::RequestLog(std::string path) : m_path(std::move(path)) {}

void RequestLog::append(std::string_view server, std::string_view method, std::string_view path,
                        std::string_view soap_action, std::string_view operation, int status,
                        std::string_view fault, std::string_view body, nlohmann::json extra) {
    nlohmann::json line = {{"time", iso_time(now_seconds())},
                           {"server", server},
                           {"method", method},
                           {"path", path},
                           {"soap_action", soap_action},
                           {"operation", operation},
                           {"status", status},
                           {"fault", fault},
                           {"body", redact_body(body)}};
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

void RequestLog::keep_last_body(const std::string& operation,
                                std::shared_ptr<const std::string> body) {
    std::lock_guard lock(m_mutex);
    m_last_bodies[operation] = std::move(body);
}

std::shared_ptr<const std::string> RequestLog::last_body(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    auto it = m_last_bodies.find(operation);
    return it == m_last_bodies.end() ? nullptr : it->second;
}

} // namespace sim
