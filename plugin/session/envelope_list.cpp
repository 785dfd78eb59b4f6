/*
 * Fetches an account's envelopes from the service, keeps them in order and turns them into rows
 * for a list view. The fetch functions block and hand back an EnvelopeFetch; EnvelopeList::take
 * merges it, drops what is older than the reach and sorts, and envelope_rows formats the outcome.
 * A refresh builds on an earlier fetch: it needs that fetch's start time, and the account take
 * stored spares it a Login. The map of originals near the end is one object for the whole process
 * and has no lock, so its two functions must stay on one thread.
 */
#include "session/envelope_list.h"

#include "platform/user_dirs.h"
#include "platform/utf8.h"
#include "resources/strings.h"
#include "service/failures.h"
#include "service/operations.h"
#include "session/flows.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace session {
namespace {

using Clock = std::chrono::system_clock;

// Paging stops after this many pages whatever the answers say, so an answer
// that keeps promising more cannot keep a worker asking forever.
constexpr int kMostPages = 100;

// The account's envelopes from `begin`, only `ids` when any are given, every
// page; `pages` hears of each page another follows.
std::vector<service::EnvelopeStatus>
fetch_pages(const EnvelopeListAccess& access, const std::string& account_id,
            const std::string& begin, const std::vector<std::string>& ids,
            const std::atomic<bool>* cancel, const EnvelopePages& pages = {}) {
    std::vector<service::EnvelopeStatus> all;
    std::set<std::string> seen;
    for (int page = 0; page < kMostPages; ++page) {
        // The last field is the number of envelopes held so far, so it moves on with each page: 0
        // at first, 100 after a page of 100 new ones.
        service::StatusFilter filter{account_id, begin, {}, ids, all.size()};
        service::EnvelopeStatusPage got = service::call_request_statuses_ex(
            api_user(access), text_of(access.password), filter, cancel);
        std::size_t added = 0;
        // An envelope may turn up on two pages when the account changes during the paging. The
        // first copy is kept, and a repeat does not count as added.
        for (service::EnvelopeStatus& e : got.envelopes)
            if (seen.insert(e.envelope_id).second) {
                all.push_back(std::move(e));
                ++added;
            }
        // A page that adds nothing ends it, whatever size the answer claims.
        if (added == 0 || static_cast<long>(all.size()) >= got.result_set_size ||
            page + 1 == kMostPages)
            break;
        // Reached only when another page will be asked for. With 250 envelopes in pages of 100,
        // `pages` hears of 100 and then 200, and the full 250 come as the return value.
        if (pages)
            pages(all);
    }
    return all;
}

// A known account ID saves the Login exchange. Otherwise Login fills the ID in through its last
// argument, and its failures pass on to the caller.
std::string account_of(const EnvelopeListAccess& access) {
    if (!access.account_id.empty())
        return access.account_id;
    std::string account_id;
    service::call_login(text_of(access.email), text_of(access.password), false, nullptr,
                        account_id);
    return account_id;
}

// The date the list shows for an envelope: that of its status.
const std::string& status_date(const service::EnvelopeStatus& e) {
    // At most one entry is set, since the status can equal only one of the names. A status without
    // an entry, such as "Voided", or one whose time is empty falls back to the creation time. The
    // reference returned points into `e` and lives no longer than it.
    const std::string* candidates[] = {
        e.status == "Completed" ? &e.completed_time : nullptr,
        e.status == "Declined" ? &e.declined_time : nullptr,
        e.status == "Signed" ? &e.signed_time : nullptr,
        e.status == "Delivered" ? &e.delivered_time : nullptr,
        e.status == "Sent" ? &e.sent_time : nullptr,
    };
    for (const std::string* c : candidates)
        if (c && !c->empty())
            return *c;
    return e.created_time;
}

// Goes from the last step back to the first and takes the first time that is set, without looking
// at the recipient's status. When none is set the result is an empty text, which gives an empty
// cell.
const std::string& recipient_date(const service::RecipientStatus& r) {
    if (!r.signed_time.empty())
        return r.signed_time;
    if (!r.declined_time.empty())
        return r.declined_time;
    if (!r.delivered_time.empty())
        return r.delivered_time;
    return r.sent_time;
}

// "2024-05-02T10:00:00.000Z" as "2024-05-02 10:00": the date and the minute.
std::u16string shown_date(const std::string& time) {
    // A shorter text is kept whole and an empty one stays empty; the size test below guards the
    // access to position 10. The time stays in the zone the service wrote it in.
    std::string shown = time.substr(0, 16);
    if (shown.size() > 10 && shown[10] == 'T')
        shown[10] = ' ';
    return platform::to_utf16(shown);
}

// Two names give "a.pdf, b.pdf"; no names give an empty cell.
std::u16string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        if (!text.empty())
            text += ", ";
        text += n;
    }
    return platform::to_utf16(text);
}

} // namespace

std::string api_user(const EnvelopeListAccess& access) {
    try {
        // Callers expect OperationFailed for unusable settings, so the exception is turned into
        // one with the same text. Other exception types pass through.
        return api_user_name(text_of(access.email));
    } catch (const service::QuarvelException& e) {
        // The only failure there: a settings file that cannot be used.
        throw service::OperationFailed(service::FailureKind::unexpected, e.what());
    }
}

std::string xsd_utc(Clock::time_point time) {
    const std::time_t t = Clock::to_time_t(time);
    std::tm tm{};
    // gmtime_r fills this call's own `tm` instead of a shared buffer, so a worker and the UI
    // thread can format times at once.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

EnvelopeFetch fetch_envelope_list(const EnvelopeListAccess& access, Clock::time_point now,
                                  const std::atomic<bool>* cancel, const EnvelopePages& pages) {
    EnvelopeFetch fetch;
    // The start is kept, not the end: a change made while the pages come in then falls within the
    // span the next refresh asks about.
    fetch.began = now;
    fetch.account_id = account_of(access);
    fetch.envelopes =
        fetch_pages(access, fetch.account_id, xsd_utc(now - kEnvelopeListReach), {}, cancel, pages);
    return fetch;
}

EnvelopeFetch refresh_envelope_list(const EnvelopeListAccess& access, Clock::time_point since,
                                    Clock::time_point now, const std::atomic<bool>* cancel) {
    EnvelopeFetch fetch;
    fetch.began = now;
    // Tells take to merge these envelopes into the list instead of replacing it.
    fetch.whole = false;
    fetch.account_id = account_of(access);
    // With a last fetch begun at 10:00 and an overlap of 5 minutes, this asks for changes since
    // 09:55.
    const std::vector<service::EnvelopeStatusChange> changes = service::call_request_status_changes(
        api_user(access), text_of(access.password), fetch.account_id,
        xsd_utc(since - kRefreshOverlap), cancel);
    // One envelope can have several changes; each ID is collected once.
    std::vector<std::string> ids;
    for (const auto& c : changes)
        if (std::find(ids.begin(), ids.end(), c.envelope_id) == ids.end())
            ids.push_back(c.envelope_id);
    // An empty ID list must not reach fetch_pages, where it means no restriction and would fetch
    // the whole list. The result still carries its start time and account, so take moves the next
    // refresh's start on.
    if (ids.empty())
        return fetch;
    fetch.envelopes =
        fetch_pages(access, fetch.account_id, xsd_utc(now - kEnvelopeListReach), ids, cancel);
    return fetch;
}

EnvelopeFetch void_envelope(const EnvelopeListAccess& access, const std::string& envelope_id,
                            const std::string& reason, Clock::time_point now,
                            const std::atomic<bool>* cancel) {
    // Stands outside the `try`: when the voiding itself fails, the caller gets the exception and
    // nothing is fetched.
    service::call_void_envelope(api_user(access), text_of(access.password), envelope_id, reason,
                                cancel);
    EnvelopeFetch fetch;
    fetch.whole = false;
    fetch.began = now;
    // The envelope is voided now, whatever the fetch after it meets: a failure
    // there leaves the fetch empty and the list marks the envelope itself.
    try {
        fetch.account_id = account_of(access);
        fetch.envelopes = fetch_pages(access, fetch.account_id, xsd_utc(now - kEnvelopeListReach),
                                      {envelope_id}, cancel);
    } catch (...) {
        // Whatever was thrown ends here, a cancellation too, because the caller must not take a
        // voided envelope for a failed voiding.
        fetch.envelopes.clear();
    }
    return fetch;
}

void remind_recipients(const EnvelopeListAccess& access, const std::string& envelope_id,
                       const std::vector<service::RecipientStatus>& recipients,
                       const std::atomic<bool>* cancel) {
    service::call_correct_and_resend(api_user(access), text_of(access.password), envelope_id,
                                     recipients, cancel);
}

bool can_open_signed_copy(const service::EnvelopeStatus& e) {
    return e.completed();
}

bool can_void(const service::EnvelopeStatus& e) {
    return !e.completed() && !e.ended_uncompleted();
}

bool can_remind(const service::EnvelopeStatus& e) {
    // Names the accepted statuses, so an unknown one gets no reminder, whereas can_void rules out
    // only the ended ones.
    return e.status == "Sent" || e.status == "Delivered";
}

std::vector<service::RecipientStatus> recipients_to_remind(const service::EnvelopeStatus& e) {
    // Can come out empty although can_remind holds, as that looks at the envelope's status and
    // this at each recipient's; callers must check.
    std::vector<service::RecipientStatus> out;
    for (const auto& r : e.recipients)
        if (r.status == "Sent" || r.status == "Delivered")
            out.push_back(r);
    return out;
}

void EnvelopeList::take(EnvelopeFetch fetch, Clock::time_point now) {
    if (fetch.whole) {
        m_envelopes = std::move(fetch.envelopes);
    } else {
        // Matched by envelope ID: a known envelope is overwritten in its place, a new one is
        // appended and finds its position in the sort below.
        for (service::EnvelopeStatus& e : fetch.envelopes) {
            auto it = std::find_if(m_envelopes.begin(), m_envelopes.end(),
                                   [&](const auto& k) { return k.envelope_id == e.envelope_id; });
            if (it != m_envelopes.end())
                *it = std::move(e);
            else
                m_envelopes.push_back(std::move(e));
        }
    }
    // Times are compared as the service writes them (one format for all).
    const std::string oldest = xsd_utc(now - kEnvelopeListReach).substr(0, 19);
    std::erase_if(m_envelopes, [&](const service::EnvelopeStatus& e) {
        // An envelope without a creation time stays, as its age is unknown, and so does one
        // created exactly at the limit.
        return !e.created_time.empty() && e.created_time.substr(0, 19) < oldest;
    });
    m_last_fetch = fetch.began;
    m_account_id = std::move(fetch.account_id);
    // Set even when the fetch held no envelopes; the view tells an empty list from one still
    // loading by this.
    m_loaded = true;
    sort();
}

// An ID that is not in the list changes nothing, whereas take would append it. The last fetch's
// time is left alone.
void EnvelopeList::update(const service::EnvelopeStatus& envelope) {
    for (auto& e : m_envelopes)
        if (e.envelope_id == envelope.envelope_id)
            e = envelope;
    sort();
}

// The pointer leads into the vector, so it must not be kept across take or update, which move or
// overwrite elements.
const service::EnvelopeStatus* EnvelopeList::find(const std::string& envelope_id) const {
    for (const auto& e : m_envelopes)
        if (e.envelope_id == envelope_id)
            return &e;
    return nullptr;
}

void EnvelopeList::sort() {
    // Newest first, comparing the times as text. Envelopes created at the same time keep their
    // order, and those without a time come last.
    std::stable_sort(m_envelopes.begin(), m_envelopes.end(),
                     [](const auto& a, const auto& b) { return a.created_time > b.created_time; });
}

std::vector<platform::ListColumn> envelope_list_columns() {
    using resources::load_text;
    // envelope_rows fills its cells in this same order; change both together.
    return {{load_text(resources::str_column_subject), 260},
            {load_text(resources::str_column_document), 200},
            {load_text(resources::str_column_status), 160},
            {load_text(resources::str_column_date), 140}};
}

std::u16string status_text(const std::string& status) {
    static const std::map<std::string, int> kTexts = {
        {"Created", resources::str_status_created},
        {"Sent", resources::str_status_sent},
        {"Delivered", resources::str_status_delivered},
        {"Signed", resources::str_status_signed},
        {"Completed", resources::str_status_completed},
        {"Declined", resources::str_status_declined},
        {"Voided", resources::str_status_voided},
    };
    // A status without an entry, or whose text cannot be loaded, is shown as the service wrote it
    // rather than as an empty cell.
    const auto it = kTexts.find(status);
    if (it == kTexts.end())
        return platform::to_utf16(status);
    const std::u16string text = resources::load_text(it->second);
    return text.empty() ? platform::to_utf16(status) : text;
}

std::vector<platform::ListRow>
envelope_rows(const EnvelopeList& list,
              const std::vector<std::pair<std::string, std::u16string>>& notes) {
    std::vector<platform::ListRow> rows;
    for (const service::EnvelopeStatus& e : list.envelopes()) {
        platform::ListRow row;
        // The view finds the selected envelope by this key, so it has to be the ID.
        row.key = e.envelope_id;
        std::u16string status = status_text(e.status);
        for (const auto& [id, note] : notes)
            if (id == e.envelope_id)
                status += u" (" + note + u")";
        row.cells = {platform::to_utf16(e.subject), joined(e.document_names), status,
                     shown_date(status_date(e))};
        for (const service::RecipientStatus& r : e.recipients) {
            std::string who = r.user_name;
            if (!r.email.empty())
                who += " <" + r.email + ">";
            // Recipient lines use the same four columns: the indented name stands under the
            // subject, and the document cell stays empty.
            row.lines.push_back({u"    " + platform::to_utf16(who), u"", status_text(r.status),
                                 shown_date(recipient_date(r))});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::filesystem::path> safe_document_name(const service::EnvelopeStatus& e) {
    // The first usable name wins. "a/b/contract.pdf" gives "contract.pdf", while "docs/" leaves an
    // empty last part and is passed over.
    for (const std::string& name : e.document_names) {
        // The service's text names no folder here: only its last part is taken.
        const std::size_t slash = name.find_last_of("/\\");
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos)
            continue;
        return std::filesystem::path(last);
    }
    return std::nullopt;
}

namespace {
std::map<std::string, std::filesystem::path>& originals() {
    // Allocated once and never freed, so no destructor runs at exit while something might still
    // use it.
    static auto* map = new std::map<std::string, std::filesystem::path>; // the host run's
    return *map;
}
} // namespace

void remember_envelope_original(const std::string& envelope_id, std::filesystem::path original) {
    // A later original for the same envelope replaces the earlier one; an empty ID or path is
    // ignored.
    if (!envelope_id.empty() && !original.empty())
        originals()[envelope_id] = std::move(original);
}

std::optional<std::filesystem::path> envelope_original(const std::string& envelope_id) {
    // Looks up with find, as operator[] would add an empty entry for every unknown ID.
    const auto it = originals().find(envelope_id);
    if (it == originals().end())
        return std::nullopt;
    return it->second;
}

} // namespace session
