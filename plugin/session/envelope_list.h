// The envelope list: the member's envelopes of the last 30 days as the service
// reports them, newest first, and the exchanges that fetch and refresh it.
//
// The list is plain data, touched on the UI thread only; the fetches run on a
// job's worker and hand back what they got. Opening fetches the whole list
// (every page of RequestStatusesEx); a refresh asks RequestStatusChanges what
// changed since the last fetch began and fetches only those envelopes again.
// Nothing polls: the list is fetched on opening and on Refresh only.
#pragma once

#include "platform/list_view.h"
#include "service/envelope_status.h"
#include "session/session_state.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace session {

/// How far back the list reaches.
inline constexpr std::chrono::hours kEnvelopeListReach{24 * 30};

/// Refreshes ask for changes from a little before the last fetch began, so a
/// change the service recorded with a clock slightly behind ours is not missed
/// (fetching an envelope twice is harmless).
inline constexpr std::chrono::minutes kRefreshOverlap{5};

/// `time` as xsd:dateTime in UTC ("2024-05-02T10:00:00Z").
std::string xsd_utc(std::chrono::system_clock::time_point time);

/// What the list's exchanges need: the member's credentials and account.
struct EnvelopeListAccess {
    SharedSecret email;
    SharedSecret password;
    std::string account_id; ///< empty: found with Login first
};

/// The result of a fetch: the envelopes got, the time the fetch began (the
/// next refresh asks for changes since then) and the account it was for.
struct EnvelopeFetch {
    std::vector<service::EnvelopeStatus> envelopes;
    std::chrono::system_clock::time_point began;
    std::string account_id;
    bool whole = true; ///< the whole list (else: only the changed envelopes)
};

/// The API's user name for the list's exchanges: the integrator key and the
/// member's e-mail address, as every API operation but the console link wants
/// it. Throws OperationFailed when the settings cannot be used.
std::string api_user(const EnvelopeListAccess& access);

/// Told the envelopes got so far each time a page came and another is to be
/// asked for (on the fetching thread).
using EnvelopePages = std::function<void(const std::vector<service::EnvelopeStatus>& so_far)>;

/// Fetches the whole list: every envelope of the account from `now` less
/// kEnvelopeListReach on, page after page (`pages`, when given, hears of each
/// but the last). Blocking (a worker's); throws what the operations throw
/// (OperationFailed, or Login's failures).
EnvelopeFetch fetch_envelope_list(const EnvelopeListAccess& access,
                                  std::chrono::system_clock::time_point now,
                                  const std::atomic<bool>* cancel, const EnvelopePages& pages = {});

/// Fetches the envelopes whose status changed since `since` (less the
/// overlap): RequestStatusChanges, then RequestStatusesEx for those alone —
/// a single exchange when nothing changed.
EnvelopeFetch refresh_envelope_list(const EnvelopeListAccess& access,
                                    std::chrono::system_clock::time_point since,
                                    std::chrono::system_clock::time_point now,
                                    const std::atomic<bool>* cancel);

/// Voids the envelope with the reason given (VoidEnvelope), then fetches it
/// again, so the list shows it as the service now has it: a fetch of that
/// envelope alone (not whole). Throws what VoidEnvelope throws; when only the
/// fetch after it fails, the fetch holds no envelope.
EnvelopeFetch void_envelope(const EnvelopeListAccess& access, const std::string& envelope_id,
                            const std::string& reason, std::chrono::system_clock::time_point now,
                            const std::atomic<bool>* cancel);

/// Sends the recipients given their notification again (CorrectAndResendEnvelope).
/// Throws what the operation throws.
void remind_recipients(const EnvelopeListAccess& access, const std::string& envelope_id,
                       const std::vector<service::RecipientStatus>& recipients,
                       const std::atomic<bool>* cancel);

/// What can be done with an envelope in its status.
bool can_open_signed_copy(const service::EnvelopeStatus& envelope);
bool can_void(const service::EnvelopeStatus& envelope);
bool can_remind(const service::EnvelopeStatus& envelope);
/// The recipients a reminder goes to: those who have not acted yet.
std::vector<service::RecipientStatus> recipients_to_remind(const service::EnvelopeStatus& envelope);

class EnvelopeList {
  public:
    /// Takes a fetch's result: a whole list replaces the list, a refresh's
    /// envelopes replace theirs (and new ones join). Envelopes created before
    /// the reach of `now` drop out. Keeps the list newest first.
    void take(EnvelopeFetch fetch, std::chrono::system_clock::time_point now);
    /// Replaces one envelope's status in place (after an action).
    void update(const service::EnvelopeStatus& envelope);

    const std::vector<service::EnvelopeStatus>& envelopes() const { return m_envelopes; }
    const service::EnvelopeStatus* find(const std::string& envelope_id) const;
    /// A fetch has been taken.
    bool loaded() const { return m_loaded; }
    /// When the last fetch taken began (the next refresh's start).
    std::chrono::system_clock::time_point last_fetch() const { return m_last_fetch; }
    const std::string& account_id() const { return m_account_id; }

  private:
    void sort();
    std::vector<service::EnvelopeStatus> m_envelopes;
    std::chrono::system_clock::time_point m_last_fetch{};
    std::string m_account_id;
    bool m_loaded = false;
};

/// The list's columns: subject, document, status, date.
std::vector<platform::ListColumn> envelope_list_columns();

/// The rows the list shows: one per envelope (subject, document names, status,
/// the date of its status) and a line for each recipient (name and address,
/// status, date). `notes` adds a text after an envelope's status (a reminder
/// sent...), by envelope ID.
std::vector<platform::ListRow>
envelope_rows(const EnvelopeList& list,
              const std::vector<std::pair<std::string, std::u16string>>& notes = {});

/// The status as the user reads it, in the current language.
std::u16string status_text(const std::string& status);

/// The envelope's document names as safe file names: the last part of each,
/// never "." or ".." or empty.
std::optional<std::filesystem::path> safe_document_name(const service::EnvelopeStatus& envelope);

/// The original each envelope was sent from in this host run, by envelope ID.
/// UI thread.
void remember_envelope_original(const std::string& envelope_id, std::filesystem::path original);
std::optional<std::filesystem::path> envelope_original(const std::string& envelope_id);

} // namespace session
