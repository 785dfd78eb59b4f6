// What this host run remembers of CreateEnvelope requests that ended without
// an answer: the service may have stored the envelope all the same. The next
// Sign or Send of the same document by the same member first looks for that
// envelope (flows.cpp) instead of making a second one the other party would
// also get.
//
// A document is the same when its file and its content are: a changed file is
// a new document, and so is the same content under another name.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace session {

struct DocumentKey {
    std::string member;       ///< the member's e-mail address
    std::u16string path;      ///< the document's file
    std::string content_hash; ///< SHA-256 of the document's content, hex
    bool operator==(const DocumentKey&) const = default;
};

/// A document as the memory knows it, whose content hash is worked out only
/// when the memory needs it (a pass over the whole document): when it holds an
/// entry for the member and the file, or when a lost request is remembered.
class DocumentIdentity {
  public:
    /// `content_hash` gives the hash when asked; what it throws counts as a
    /// document that cannot be recognised (an empty hash, never remembered).
    DocumentIdentity(std::string member, std::u16string path,
                     std::function<std::string()> content_hash);
    const std::string& member() const { return m_key.member; }
    const std::u16string& path() const { return m_key.path; }
    /// The whole key; the hash is worked out on the first call. Never throws.
    const DocumentKey& key();

  private:
    DocumentKey m_key;
    std::function<std::string()> m_content_hash;
    bool m_hashed = false;
};

/// The last CreateEnvelope of a document that got no answer.
struct LostCreate {
    std::string transaction_id;
    std::chrono::system_clock::time_point attempted; ///< just before the request was sent
};

/// The SHA-256 of the text, as 64 lower-case hex digits.
std::string content_hash(std::string_view text);

/// `time` less `margin`, as xsd:dateTime in UTC ("2026-12-30T14:55:00Z"): the
/// margin covers a service whose clock runs behind ours.
std::string utc_date_time(std::chrono::system_clock::time_point time,
                          std::chrono::seconds margin = std::chrono::seconds(0));

/// This host run's memory, shared by all session jobs (locked inside). Any thread.
class LostEnvelopes {
  public:
    /// Records that the document's last CreateEnvelope got no answer.
    void remember(const DocumentKey& key, LostCreate lost);
    /// The document's last CreateEnvelope got an answer (or its envelope was found).
    void forget(const DocumentKey& key);
    std::optional<LostCreate> find(const DocumentKey& key) const;
    /// Whether anything is remembered of the member's documents at `path`,
    /// whatever their content.
    bool holds(const std::string& member, const std::u16string& path) const;
    /// Forgets everything, as a new host run starts (tests begin from here).
    void forget_all();
};

LostEnvelopes& lost_envelopes();

} // namespace session
