// The session view: it takes a host tab over, fills it with the browser and is
// the session's single point of decision. Its jobs (the session's start, and the
// exchanges some return pages call for) answer it with their results, bound to
// its window; the browser view tells it which return page came by posting
// registered messages. It answers each on the UI thread by navigating, showing
// a box or closing the tab. It deletes itself when the host destroys the tab.
//
// Every box runs a nested main loop in a desktop host, during which the tab may
// be closed: after each one the view is looked up by its handle again, and
// nothing of it is touched once the tab was closed.
#pragma once

#include "hostapi/host_api.h"
#include "platform/window.h"
#include "service/failure.h"
#include "session/docusign_chtml_view.h"
#include "session/job.h"
#include "session/session_job.h"
#include "session/session_state.h"
#include "session/signed_copy.h"
#include "session/upload_progress.h"

#include <memory>
#include <string>
#include <vector>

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
    /// Starts the session's job; the view is pending until its result comes
    /// (a closed tab never gets it). `flow` stands in for the service in tests.
    /// A document larger than the settings' max_document_mb gets its box and
    /// the tab closes instead: no job starts.
    void start_session(SessionRequest request, SessionFlow flow = &run_session_flow);

    /// The session's job has not answered yet.
    bool pending() const { return m_pending; }

    /// Shows the upload's progress on the waiting page (a document above 1 MiB);
    /// the page's answer says whether its Cancel button was pressed, which
    /// cancels the upload. UI thread.
    void show_upload_progress(const UploadTick& tick);
    /// The waiting page's Cancel: the session's job is cancelled (the transfer
    /// stops within a second, no later step runs, an envelope made already
    /// stays a draft) and the tab closes without a box.
    void cancel_upload();
    bool upload_cancelled() const { return m_upload_cancelled; }
    /// Every progress report shown so far, in order (tests).
    const std::vector<UploadTick>& upload_ticks() const { return m_upload_ticks; }
    /// The session's job answered: with the page to load, or with why not.
    void on_session_started(JobResult<SessionStart> result);

    QvTabId tab_id() const { return m_tab_id; }
    bool is_sign_session() const { return m_is_sign_session; }
    const std::u16string& target_address() const { return m_target_address; }
    /// The session's envelope and signer, once its job answered (empty before).
    const std::string& envelope_id() const { return m_envelope_id; }
    const std::string& recipient_email() const { return m_recipient_email; }
    /// The signer finished signing in this session (the signing-complete page came).
    bool signing_completed() const { return m_signing_completed; }
    /// A reissue or console-link job runs; a second trigger is ignored meanwhile.
    bool exchange_running() const { return m_exchange_running; }
    const std::u16string& document_path() const { return m_document_path; }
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

    /// Where a failure is shown: the session could not start, or an exchange a
    /// return page asked for failed (the tab then closes on OK, whatever it was).
    enum class FailureStage { session_start, renavigation };
    /// The one place a failure becomes its box (and the tab's end).
    void show_failure(const service::Failure& failure, FailureStage stage);
    /// A document larger than the service accepts: its box, then the tab
    /// closes, and true; no upload is started.
    bool refuse_document_beyond_limit();
    /// Runs one exchange a return page asked for as a job bound to this view;
    /// its address is loaded when it comes. Ignored while one runs.
    void start_renavigation(const char* name, JobWork<std::u16string> work);
    void on_renavigation(JobResult<std::u16string> result);

    /// Loads an address in the browser; an empty one loads "about:blank".
    void navigate_to(const std::u16string& address);
    /// Asks the host to close the tab, which destroys this view.
    void close_tab();
    /// Shows `text` (type, owned by this view); on OK closes the tab. The view
    /// may be gone when this returns.
    void show_then_close(const std::u16string& text, int type);
    void show_string_then_close(int string_id);

    /// Starts fetching the signed copy once the signing has completed; it is
    /// named and opened when this view is gone (m_copy_session_end).
    void start_signed_copy_fetch();

    std::string m_envelope_id;
    std::string m_recipient_email;
    bool m_signing_completed = false;
    /// The signed copy's fetch, started at the completed signing, waits on this
    /// for the tab to go before the copy gets its name.
    std::shared_ptr<SessionEnd> m_copy_session_end;
    bool m_exchange_running = false;
    SharedSecret m_email;
    SharedSecret m_password;
    bool m_pending = false;
    Job m_job;
    bool m_upload_cancelled = false;
    std::vector<UploadTick> m_upload_ticks;
    std::u16string m_document_path; ///< the session's document, as its request named it
    QvTabId m_tab_id = 0;
    std::u16string m_target_address;
    docusign_chtml_view m_browser;
    bool m_is_sign_session = false;
    std::u16string m_local_page_address;
    QvDocument* m_document = nullptr;
};

/// The text of a service error box: "DocuSign: " and the reason, or the
/// string table's envelope-allowance text for that reason in any letter case.
std::u16string service_error_text(std::u16string_view reason);

} // namespace session
