// The web browser that fills a session tab. It shows the local waiting page,
// then DocuSign's signing or sender page, and watches every navigation: a return
// page of the return-page server is reported to the session view by posting its
// registered message, and in a Sign session a second load of the signing page
// ends the session. It never cancels, redirects or alters a navigation.
#pragma once

#include "platform/html_view.h"
#include "session/registered_messages.h"

#include <functional>
#include <span>
#include <string>

namespace session {

class docusign_chtml_view : public platform::HtmlView {
  public:
    /// The browser's control identifier inside its session view.
    static constexpr int kControlId = 292930;

    /// A watched return page: `return_page_base_url` followed by `name` posts `message`.
    struct ReturnPage {
        const char* name;
        platform::MessageId RegisteredMessages::*message;
    };
    /// The watched pages, in the order they are compared.
    static std::span<const ReturnPage> return_pages();

    /// Receives the return-page messages.
    void set_owner_view(platform::WindowHandle owner) { m_owner_view = owner; }
    /// Switches the signing-page tracking on (Sign sessions).
    void set_sign_session(bool sign) { m_is_sign_session = sign; }
    /// The local waiting page, which is not the signing page. Kept in the form
    /// the browser reports it (a local path becomes a file address there).
    void set_local_page_address(const std::u16string& address);
    /// Receives CATCH_SEND_ON_COMPLETE_PAGE (3) when the signing page comes back.
    void set_notify_window(platform::WindowHandle window) { m_notify_window = window; }
    /// Runs `then` once, when the first page of the service (not a local file)
    /// has loaded: work that must not compete with that page for the machine.
    void after_first_service_page(std::function<void()> then) { m_after_first = std::move(then); }

    bool is_sign_session() const { return m_is_sign_session; }
    const std::u16string& local_page_address() const { return m_local_page_address; }
    const std::u16string& signing_page_address() const { return m_signing_page_address; }
    bool signing_page_revisited() const { return m_signing_page_revisited; }

  protected:
    void on_initial_update() override;
    void on_before_navigate(const std::u16string& url) override;
    void on_navigate_complete(const std::u16string& url) override;
    /// A failed load is shown the way the browser shows it and otherwise counts
    /// as a load that ended; a page refused for its certificate also gets a box
    /// naming the host and the certificate's problem.
    void on_navigate_failed(const platform::LoadFailure& failure) override;

  private:
    void page_ended(const std::u16string& url);

    platform::WindowHandle m_owner_view = 0;
    bool m_is_sign_session = false;
    std::u16string m_local_page_address;
    std::u16string m_signing_page_address;
    platform::WindowHandle m_notify_window = 0;
    bool m_signing_page_revisited = false;
    std::function<void()> m_after_first;
};

/// The box text for a page of `host` refused for its certificate's `problems`
/// (`platform::CertificateProblem` bits), in the current language.
std::u16string certificate_refused_text(const std::string& host, unsigned problems);

/// True when both texts are equal ignoring the letter case of ASCII letters
/// (addresses compare that way).
bool equal_ignoring_case(std::u16string_view a, std::u16string_view b);

} // namespace session
