// The session view: it takes a host tab over, fills it with the browser and is
// the session's single point of decision. The worker and the browser view tell
// it what happened by posting registered messages; it answers each on the UI
// thread by navigating, asking the service for a fresh address, showing a box
// or closing the tab. It deletes itself when the host destroys the tab.
//
// Every box runs a nested main loop in a desktop host, during which the tab may
// be closed: after each one the view is looked up by its handle again, and
// nothing of it is touched once the tab was closed.
#pragma once

#include "hostapi/host_api.h"
#include "platform/window.h"
#include "session/docusign_chtml_view.h"
#include "session/session_state.h"

#include <memory>
#include <string>

namespace session {

class main_view : public platform::View {
  public:
    main_view();
    ~main_view() override;

    /// The live session view with that handle, or null. UI thread.
    static main_view* from_handle(platform::WindowHandle handle);

    // Set before the take-over.
    void set_tab_id(QvTabId tab) { m_tab_id = tab; }
    void set_sign_session(bool sign) { m_is_sign_session = sign; }
    void set_local_page_address(std::u16string address) {
        m_local_page_address = std::move(address);
    }
    /// Replaces the address the browser loads next.
    void set_target_address(std::u16string_view address);

    /// Takes the host tab over and builds the browser in it, which loads the
    /// target address. False when there is no tab or the view has one already.
    bool take_over(QvHostWindow* tab) { return subclass_host_window(tab); }

    // Set after the take-over.
    void set_credentials(SharedSecret email, SharedSecret password);
    /// The host document the session is for (none: the unexpected-error path).
    void set_document(QvDocument* document) { m_document = document; }
    /// The worker record of this session; marks the view pending, so that its
    /// destruction lowers the record's deliver flag until the result is handed over.
    void set_worker_record(std::shared_ptr<SignADocumentClientData> record);
    void set_worker_record(std::shared_ptr<SendDocumentForSignatureClientData> record);

    /// The worker handed its result over (UI thread).
    void clear_pending() { m_pending = false; }
    bool pending() const { return m_pending; }

    QvTabId tab_id() const { return m_tab_id; }
    bool is_sign_session() const { return m_is_sign_session; }
    const std::u16string& target_address() const { return m_target_address; }
    const char* envelope_id() const { return m_envelope_id; }
    const char* recipient_email() const { return m_recipient_email; }
    docusign_chtml_view& browser() { return m_browser; }

    bool on_message(platform::MessageId message, platform::WParam wparam,
                    platform::LParam lparam) override;

  protected:
    void pre_subclass() override;
    void on_size(int width, int height) override;
    void on_destroy() override;

  private:
    struct Handler;
    void on_begin_navigate(platform::WParam kind, platform::LParam record);
    void on_complete_page(platform::WParam, platform::LParam);
    void on_send_complete_page(platform::WParam kind, platform::LParam);
    void on_sign_page_end(platform::WParam, platform::LParam);
    void on_web_connection_failed(platform::WParam, platform::LParam);
    void on_send_save(platform::WParam, platform::LParam);
    void on_send_cancel(platform::WParam, platform::LParam);
    void on_send_error(platform::WParam, platform::LParam);
    void on_send_session_end(platform::WParam, platform::LParam);
    void on_docusign_exception(platform::WParam, platform::LParam text);

    /// Loads an address in the browser; an empty one loads "about:blank".
    void navigate_to(const std::u16string& address);
    /// Asks the host to close the tab, which destroys this view.
    void close_tab();
    /// Shows `text` (type, owned by this view); on OK closes the tab. The view
    /// may be gone when this returns.
    void show_then_close(const std::u16string& text, int type);
    void show_string_then_close(int string_id);

    const char* m_envelope_id = nullptr;     ///< in the worker record, after BEGIN_NAVIGATE
    const char* m_recipient_email = nullptr; ///< in the Sign record, after BEGIN_NAVIGATE (1)
    SharedSecret m_email;
    SharedSecret m_password;
    bool m_pending = false;
    QvTabId m_tab_id = 0;
    std::u16string m_target_address;
    docusign_chtml_view m_browser;
    bool m_is_sign_session = false;
    std::u16string m_local_page_address;
    QvDocument* m_document = nullptr;
    // The session's worker record (one of the two); kept alive for the buffers
    // the handlers read and for the deliver flag.
    std::shared_ptr<SignADocumentClientData> m_sign_record;
    std::shared_ptr<SendDocumentForSignatureClientData> m_send_record;
};

/// The text of a service error box: "DocuSign: " and the reason, or the
/// string table's envelope-allowance text for that reason in any letter case.
std::u16string service_error_text(std::u16string_view reason);

} // namespace session
