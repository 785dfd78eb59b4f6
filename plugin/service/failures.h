// How the service client reports failure, and the two process-wide flags that
// remember how the connection to DocuSign went.
//
// Operations throw one of two kinds:
//  - a plain `const char*` with one of the texts below (or, for a refused sign-up,
//    the message buffer of NewAccount): the connection failed, or the credentials
//    were refused; callers tell them apart by content;
//  - QuarvelException: the service answered with an error; what() is its reason.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>

namespace service {

/// Thrown when the HTTP layer fails in any operation.
inline constexpr const char* kInternetConnectionRequired =
    "DocuSign requires an Internet connection.";
/// Thrown when Login is refused or its answer names no account.
inline constexpr const char* kInvalidCredentials =
    "Invalid email and/or password. Are you sure this DocuSign account is activated?";

/// The refusals of a sign-up that the sign-up dialog tells apart (NewAccount
/// throws them as plain texts, copied into its message buffer).
inline constexpr const char* kAwaitingActivation =
    "To activate your DocuSign account please check your email.";
inline constexpr const char* kAccountAlreadyExists =
    "The member email and user name already exists for this account.";

/// An error answered by the service. Thrown by value, caught by reference.
class QuarvelException : public std::exception {
  public:
    explicit QuarvelException(std::string message) : m_message(std::move(message)) {}
    QuarvelException(const QuarvelException& other)
        : std::exception(other), m_message(other.m_message) {}
    QuarvelException& operator=(const QuarvelException& other) = default;
    ~QuarvelException() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }

  private:
    std::string m_message;
};

/// False from the first failure of the HTTP layer until the next Login that
/// succeeds. Written by the operations on any thread.
inline constinit std::atomic<bool> connection_ok{true};
/// True until the first Login or NewAccount starts.
inline constinit std::atomic<bool> first_login_pending{true};

/// The host edition's name that signing pages return to ("Quarvel Reader" or
/// "Quarvel Tessary"). The host part installs the provider; until then, and when
/// it is cleared, the reader edition's name is used. Thread-safe.
void set_app_title_provider(std::function<std::string()> provider);
std::string app_title();

/// The user text "There may be some characters cannot be supported. Please
/// check." in the user's language (string 6014), as UTF-8. The string table
/// installs the provider; the English text is the default. Thread-safe.
void set_unsupported_characters_text_provider(std::function<std::string()> provider);
std::string unsupported_characters_text();

} // namespace service
