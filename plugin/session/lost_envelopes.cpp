/*
 * Keeps a mutex-guarded list of create requests that got no answer, one entry per member, path and
 * content hash. The list lives in file globals rather than in LostEnvelopes, so every instance
 * works on the same entries. holds() needs only member and path, while find(), remember() and
 * forget() compare the full key, which DocumentIdentity::key() completes by running its hash
 * callback.
 */
#include "session/lost_envelopes.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <openssl/evp.h>
#include <vector>

namespace session {
namespace {

struct Entry {
    DocumentKey key;
    LostCreate lost;
};

std::mutex g_mutex;
// Few documents fail per run; a list is all it needs.
std::vector<Entry> g_entries;

} // namespace

std::string content_hash(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {}; // never the same as a real hash: the document is not recognised again
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA7 gives "a7".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

DocumentIdentity::DocumentIdentity(std::string member, std::u16string path,
                                   std::function<std::string()> content_hash)
    : m_key{std::move(member), std::move(path), {}}, m_content_hash(std::move(content_hash)) {}

const DocumentKey& DocumentIdentity::key() {
    if (!m_hashed) {
        // Set before the callback runs, so one that throws is not tried again. The flag has no
        // lock: do not call key() on one identity from two threads at once.
        m_hashed = true;
        try {
            if (m_content_hash)
                m_key.content_hash = m_content_hash();
        } catch (...) {
            m_key.content_hash.clear();
        }
    }
    return m_key;
}

std::string utc_date_time(std::chrono::system_clock::time_point time, std::chrono::seconds margin) {
    // With a margin of 300 seconds, 15:00:00 UTC comes out as 14:55:00Z.
    const std::time_t t = std::chrono::system_clock::to_time_t(time - margin);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void LostEnvelopes::remember(const DocumentKey& key, LostCreate lost) {
    // Failed hashes are all empty, so different contents at one path would compare equal if such
    // keys were stored.
    if (key.content_hash.empty())
        return;
    std::lock_guard lock(g_mutex);
    // Replacing in place keeps one entry per key, so find() can stop at its first match.
    for (Entry& e : g_entries)
        if (e.key == key) {
            e.lost = std::move(lost);
            return;
        }
    g_entries.push_back({key, std::move(lost)});
}

void LostEnvelopes::forget(const DocumentKey& key) {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_entries, [&](const Entry& e) { return e.key == key; });
}

std::optional<LostCreate> LostEnvelopes::find(const DocumentKey& key) const {
    std::lock_guard lock(g_mutex);
    for (const Entry& e : g_entries)
        if (e.key == key)
            return e.lost;
    return std::nullopt;
}

bool LostEnvelopes::holds(const std::string& member, const std::u16string& path) const {
    std::lock_guard lock(g_mutex);
    // The hash is left out, so true means only that find() may succeed.
    return std::any_of(g_entries.begin(), g_entries.end(), [&](const Entry& e) {
        return e.key.member == member && e.key.path == path;
    });
}

void LostEnvelopes::forget_all() {
    std::lock_guard lock(g_mutex);
    g_entries.clear();
}

LostEnvelopes& lost_envelopes() {
    static LostEnvelopes memory;
    return memory;
}

} // namespace session
