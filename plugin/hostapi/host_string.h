// Owning wrappers of the host's wide and byte strings (categories 18 and 17).
#pragma once

#include "hostapi/host_call.h"

#include <string>
#include <string_view>

namespace hostapi {

/// A host wide string this code made and destroys (18/0 or 18/2, 18/3).
class HostWideString {
  public:
    /// An empty host string (18/0).
    HostWideString() : m_string(host_call(ops::wide_string_create)()) {}
    /// A host string holding `text` (18/2).
    explicit HostWideString(std::u16string_view text)
        : m_string(host_call(ops::wide_string_create_from)(text.data(),
                                                           static_cast<int>(text.size()))) {}
    ~HostWideString() {
        if (m_string)
            host_call(ops::wide_string_destroy)(m_string);
    }
    HostWideString(const HostWideString&) = delete;
    HostWideString& operator=(const HostWideString&) = delete;

    QvWideString* get() const { return m_string; }
    explicit operator bool() const { return m_string != nullptr; }

    /// The string's text (18/42); empty when there is none.
    std::u16string text() const {
        if (!m_string)
            return {};
        const char16_t* buffer = host_call(ops::wide_string_buffer)(m_string);
        return buffer ? std::u16string(buffer) : std::u16string();
    }

  private:
    QvWideString* m_string;
};

/// A host byte string this code made and destroys (17/0, 17/6).
class HostByteString {
  public:
    HostByteString() : m_string(host_call(ops::byte_string_create)()) {}
    ~HostByteString() {
        if (m_string)
            host_call(ops::byte_string_destroy)(m_string);
    }
    HostByteString(const HostByteString&) = delete;
    HostByteString& operator=(const HostByteString&) = delete;

    QvByteString* get() const { return m_string; }
    explicit operator bool() const { return m_string != nullptr; }

    /// The bytes (17/45 for the buffer, 17/7 for the length).
    std::string bytes() const {
        if (!m_string)
            return {};
        const char* buffer = host_call(ops::byte_string_buffer)(m_string);
        int length = host_call(ops::byte_string_length)(m_string);
        if (!buffer || length <= 0)
            return {};
        return std::string(buffer, static_cast<std::size_t>(length));
    }

  private:
    QvByteString* m_string;
};

} // namespace hostapi
