/*
 * Shows the envelope list in a tab and carries out the user's actions on the selected envelope.
 * Keys and action commands lead to the same methods, which hand slow work to a job; the answer
 * comes back through a callback that looks the view up again by its window handle, as the view may
 * be gone by then. m_fetching admits one list fetch at a time and m_action_running one action, and
 * neither blocks the other. After a change to m_list or m_notes, show_rows rebuilds the rows and
 * the state of the actions.
 */
#include "session/envelopes_view.h"

#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "platform/boundary.h"
#include "platform/user_dirs.h"
#include "platform/utf8.h"
#include "resources/strings.h"
#include "service/operations.h"
#include "session/main_view.h"
#include "session/signed_copy.h"
#include "session/signed_copy_job.h"
#include "session/void_reason_dialog.h"

namespace session {
namespace {

using Clock = std::chrono::system_clock;

// The member console's address is at most this long (as the session's console link).
constexpr std::size_t kConsoleAddressSize = 500;

// The slot for the one open view, returned by reference so that callers can set it. pre_subclass
// fills it, and on_destroy or the destructor empties it. It does not own the view.
envelopes_view*& the_open_view() {
    static envelopes_view* view = nullptr;
    return view;
}

int answer_one() {
    return 1;
}

// The member console in a session tab, as the Send session's console link opens it.
void open_console_tab(const std::u16string& address, const EnvelopeListAccess& access) {
    using namespace hostapi;
    // One flag covers all session tabs, so the console is refused while another session has its
    // tab open.
    SessionState& sessions = session_state();
    if (sessions.session_tab_open) {
        resources::show_string(resources::str_one_pdf_at_a_time, resources::mb_information);
        return;
    }
    // Static because the host is given its address, which then stays valid after this function
    // returns.
    static const QvTabRecord record{12, 0, &answer_one};
    HostWideString title(resources::load_text(resources::str_online_prefix) +
                         resources::load_text(resources::str_docusign));
    auto view = std::make_unique<main_view>();
    view->set_target_address(address);
    // Set before the host opens the tab, so a request arriving during that call already finds the
    // place taken. Each failure path below must clear it again; after a success it stays set.
    sessions.session_tab_open = true;
    QvHostWindow* tab = host_call(ops::app_open_tab)(title.get(), 1, &record);
    if (!tab) {
        sessions.session_tab_open = false;
        return;
    }
    // Takes the last tab to be the one just opened, so nothing may open another tab between these
    // calls.
    view->set_tab_id(host_call(ops::tab_last)(host_call(ops::tab_manager)()));
    // If this fails, the unique_ptr still owns the view and destroys it on return; ownership is
    // given up only after a success.
    if (!view->take_over(tab)) {
        sessions.session_tab_open = false;
        return;
    }
    main_view& opened = *view.release(); // the tab's now
    opened.set_credentials(access.email, access.password);
}

} // namespace

std::u16string failure_reason_text(const service::Failure& failure) {
    using service::FailureKind;
    // The switch has no default label, so a compiler that warns about unhandled enumerators points
    // here when a new kind is added.
    switch (failure.kind) {
    case FailureKind::refused:
    case FailureKind::declined:
        // Here the reason is the service's own error text, so it goes through service_error_text
        // instead of being shown raw.
        return service_error_text(platform::to_utf16(failure.reason));
    case FailureKind::connection_lost:
        return resources::load_text(resources::str_copy_connection_lost);
    case FailureKind::invalid_credentials:
        return resources::load_text(resources::str_reason_invalid_login);
    case FailureKind::cancelled:
        return resources::load_text(resources::str_copy_cancelled);
    // These kinds have no text of their own and share the general one, with the failure's reason
    // filled in.
    case FailureKind::result_too_long:
    case FailureKind::document_unreadable:
    case FailureKind::not_completed:
    case FailureKind::file_not_written:
    case FailureKind::unexpected:
        break;
    }
    return resources::filled_text(resources::str_copy_unexpected,
                                  {platform::to_utf16(failure.reason)});
}

envelopes_view::envelopes_view() = default;

envelopes_view::~envelopes_view() {
    // Compared with `this` so that a view destroyed late does not clear the slot of a newer one.
    if (the_open_view() == this)
        the_open_view() = nullptr;
}

envelopes_view* envelopes_view::from_handle(platform::WindowHandle handle) {
    // Null when the window is gone or belongs to another class, so every caller has to test the
    // result before using it.
    return dynamic_cast<envelopes_view*>(platform::Window::from_handle(handle));
}

envelopes_view* envelopes_view::open_view() {
    return the_open_view();
}

void envelopes_view::pre_subclass() {
    the_open_view() = this;
    m_view.create(*this, envelope_list_columns());
    const platform::WindowHandle self = handle();
    // The list's events may come while a box of this view is up; they find the
    // view by its handle.
    m_view.on_key = [self](platform::ListKey key) {
        if (envelopes_view* v = from_handle(self))
            v->on_key(key);
    };
    m_view.on_action = [self](int id) {
        if (envelopes_view* v = from_handle(self))
            v->on_action(id);
    };
    m_view.on_selection_changed = [self] {
        if (envelopes_view* v = from_handle(self))
            v->update_actions();
    };
    // The list is normally not loaded yet, so this puts up the loading row until the first pages
    // or the result arrive.
    show_rows();
    m_view.focus();
    if (!m_list.loaded())
        start_fetch(); // nothing when it was started before the take-over
}

void envelopes_view::on_size(int width, int height) {
    m_view.move(0, 0, width, height);
}

void envelopes_view::on_destroy() {
    // Jobs still running find no window when they answer: their results are dropped.
    if (the_open_view() == this)
        the_open_view() = nullptr;
    m_view.destroy_window();
}

void envelopes_view::refresh() {
    start_fetch();
}

void envelopes_view::start_fetch() {
    // A refresh asked for during a running fetch is dropped, not queued.
    if (m_fetching)
        return;
    m_fetching = true;
    const platform::WindowHandle self = handle();
    // Decided here on the UI thread and copied into the job. After a failed first fetch the list
    // is still not loaded, so the next Refresh fetches the whole list again.
    const bool whole = !m_list.loaded();
    EnvelopeListAccess access = m_access;
    // With the account known from the last fetch, the exchanges skip Login.
    if (m_list.loaded())
        access.account_id = m_list.account_id();
    // The work runs on a worker, so it captures copies of what it needs and of the handle, and
    // never touches the view's members.
    start_job<EnvelopeFetch>(
        "envelope list", self,
        [access, whole, since = m_list.last_fetch(), exchanges = m_exchanges,
         self](const JobControl& control) {
            // Taken when the work begins, before any exchange; it becomes the start time that the
            // next refresh counts from.
            const Clock::time_point now = Clock::now();
            // The first pages of a long list show while the rest come: tasks
            // bound to the view, dropped once it is gone.
            const EnvelopePages pages = [self](const std::vector<service::EnvelopeStatus>& so_far) {
                // `so_far` is copied into the task because the worker goes on adding to its vector
                // while the task waits for the UI thread.
                platform::post_task(self, [self, so_far] {
                    if (envelopes_view* v = from_handle(self))
                        v->on_first_pages(so_far);
                });
            };
            return whole ? exchanges.fetch(access, now, control.flag(), pages)
                         : exchanges.refresh(access, since, now, control.flag());
        },
        [self](JobResult<EnvelopeFetch> result) {
            if (envelopes_view* v = from_handle(self))
                v->on_fetched(std::move(result));
        });
}

void envelopes_view::on_fetched(JobResult<EnvelopeFetch> result) {
    // Cleared before anything else, so that Refresh works again after a failure too and show_rows
    // enables its action.
    m_fetching = false;
    if (!result.ok()) {
        if (!m_list.loaded()) {
            m_view.set_rows({}); // no "Loading…" row stays behind
        }
        // A failed refresh leaves the loaded list and its rows as they were. The box comes last
        // because the tab may be closed while it is up, and nothing after it may touch the view.
        show_failure(resources::str_list_not_loaded, result.failure());
        return;
    }
    m_list.take(std::move(result.value()), Clock::now());
    show_rows();
}

void envelopes_view::on_first_pages(std::vector<service::EnvelopeStatus> so_far) {
    // Only while the whole list is still on its way; the list itself stays
    // unloaded until the fetch ends (a failure then leaves no part behind).
    if (!m_fetching || m_list.loaded())
        return;
    // A throwaway list sorts and prunes the partial result exactly as the final one will be. Each
    // report holds all envelopes so far, so the rows are replaced, not added to.
    EnvelopeList first;
    first.take(EnvelopeFetch{std::move(so_far), {}, {}, true}, Clock::now());
    m_view.set_rows(envelope_rows(first, m_notes));
    // selected() searches m_list, which is still empty, so the envelopes shown early can be read
    // but not acted on yet.
    update_actions();
}

void envelopes_view::show_rows() {
    // A reminder's note stays only while the envelope still waits for its
    // recipients (voided or completed since, it would mislead).
    std::erase_if(m_notes, [this](const auto& note) {
        // An envelope that has dropped out of the list loses its note as well.
        const service::EnvelopeStatus* e = m_list.find(note.first);
        return !e || !can_remind(*e);
    });
    std::vector<platform::ListRow> rows = envelope_rows(m_list, m_notes);
    if (rows.empty()) {
        const int text = m_list.loaded() ? resources::str_list_empty : resources::str_list_loading;
        // The empty key makes selected() return null, so the message row cannot be acted on as an
        // envelope.
        rows.push_back({"", {resources::load_text(text), u"", u"", u""}, {}});
    }
    m_view.set_rows(std::move(rows));
    update_actions();
}

// The pointer leads into m_list and is good only until the list changes. Callers copy what they
// need before they open a dialog or start a job.
const service::EnvelopeStatus* envelopes_view::selected() const {
    const std::string key = m_view.selected_key();
    return key.empty() ? nullptr : m_list.find(key);
}

void envelopes_view::update_actions() {
    using resources::load_text;
    const service::EnvelopeStatus* e = selected();
    // The envelope actions wait for a running action, while Refresh depends only on m_fetching and
    // so stays available during one.
    const bool idle = !m_action_running;
    m_view.set_actions({
        {action_open_copy, load_text(resources::str_action_open_copy),
         idle && e && can_open_signed_copy(*e)},
        {action_void, load_text(resources::str_action_void), idle && e && can_void(*e)},
        {action_remind, load_text(resources::str_action_remind), idle && e && can_remind(*e)},
        {action_open_docusign, load_text(resources::str_action_open_docusign), idle && e},
        {action_refresh, load_text(resources::str_action_refresh), !m_fetching},
    });
}

// Keys arrive whether or not the matching action is enabled, which is why the methods called here
// check the selection and the status themselves.
void envelopes_view::on_key(platform::ListKey key) {
    switch (key) {
    case platform::ListKey::enter:
        open_signed_copy();
        return;
    case platform::ListKey::del:
        void_selected();
        return;
    case platform::ListKey::f5:
        refresh();
        return;
    }
}

void envelopes_view::on_action(int id) {
    switch (id) {
    case action_open_copy:
        open_signed_copy();
        return;
    case action_void:
        void_selected();
        return;
    case action_remind:
        remind_selected();
        return;
    case action_open_docusign:
        open_in_docusign();
        return;
    case action_refresh:
        refresh();
        return;
    }
}

template <typename T>
void envelopes_view::start_action(const char* name, JobWork<T> work,
                                  std::function<void(envelopes_view&, JobResult<T>)> done) {
    // A second action started while one is running is dropped, not queued.
    if (m_action_running)
        return;
    m_action_running = true;
    update_actions();
    const platform::WindowHandle self = handle();
    // `work` runs on the worker and must not touch the view. `done` runs after it with the view
    // found anew; if the tab was closed in the meantime, the result is dropped.
    start_job<T>(name, self, std::move(work), [self, done = std::move(done)](JobResult<T> result) {
        envelopes_view* v = from_handle(self);
        if (!v)
            return;
        // Cleared before `done` is called, since `done` may show a box or open a tab and the view
        // should not count as busy during that.
        v->m_action_running = false;
        v->update_actions();
        done(*v, std::move(result));
    });
}

void envelopes_view::show_failure(int text_id, const service::Failure& failure) {
    // A cancellation needs no message box.
    if (failure.kind == service::FailureKind::cancelled)
        return;
    resources::show_message(resources::filled_text(text_id, {failure_reason_text(failure)}),
                            resources::mb_information, handle());
}

void envelopes_view::open_signed_copy() {
    const service::EnvelopeStatus* e = selected();
    if (!e || !can_open_signed_copy(*e) || m_action_running)
        return;
    // Beside the original it was sent from in this host run; else in the
    // documents folder under the envelope's document name.
    std::filesystem::path original;
    // Without a known original, a document named "a/b/contract.pdf" gives contract.pdf in the
    // documents folder, and an envelope without a usable name gives DocuSign.pdf.
    if (auto known = envelope_original(e->envelope_id))
        original = *known;
    else
        original = platform::user_documents_dir() /
                   safe_document_name(*e).value_or(std::filesystem::path("DocuSign.pdf"));
    // Holds everything the worker needs, so the job does not depend on the list or the view.
    SignedCopyRequest request;
    request.email = m_access.email;
    request.password = m_access.password;
    request.envelope_id = e->envelope_id;
    request.original_path = std::move(original);
    start_action<std::filesystem::path>(
        "signed copy",
        [request = std::move(request)](const JobControl& control) {
            return fetch_signed_copy(request, *control.flag());
        },
        [](envelopes_view&, JobResult<std::filesystem::path> result) {
            // Failures go there too, so this action does not call show_failure.
            present_signed_copy(result);
        });
}

void envelopes_view::void_selected() {
    const service::EnvelopeStatus* e = selected();
    if (!e || !can_void(*e) || m_action_running)
        return;
    // Copied because a fetch may finish while the dialog is up and replace the list, which would
    // leave `e` dangling.
    const std::string id = e->envelope_id;
    const platform::WindowHandle self = handle();
    void_reason_dialog dialog(platform::to_utf16(e->subject));
    const int answer = dialog.do_modal(self);
    envelopes_view* v = from_handle(self); // the dialog's loop may have closed the tab
    if (!v || answer != platform::result_ok)
        return;
    const std::string reason = platform::to_utf8(dialog.reason());
    // From here on `v` is used instead of `this`, which may have been destroyed during the dialog.
    // start_action tests the running flag again, as it too may have changed.
    EnvelopeListAccess access = v->m_access;
    access.account_id = v->m_list.account_id();
    v->start_action<EnvelopeFetch>(
        "void envelope",
        [access, id, reason, exchanges = v->m_exchanges](const JobControl& control) {
            return exchanges.void_envelope(access, id, reason, Clock::now(), control.flag());
        },
        [id, reason](envelopes_view& view, JobResult<EnvelopeFetch> result) {
            // Means that the voiding itself failed: void_envelope reports a failed fetch
            // afterwards as a result without envelopes.
            if (!result.ok()) {
                view.show_failure(resources::str_void_failed, result.failure());
                return;
            }
            // Only this envelope: the last fetch's time stays for the next refresh.
            for (const auto& e : result.value().envelopes)
                view.m_list.update(e);
            if (result.value().envelopes.empty())
                if (const service::EnvelopeStatus* listed = view.m_list.find(id)) {
                    // Voided, though it could not be fetched again.
                    service::EnvelopeStatus voided = *listed;
                    // Changed in a copy, since update overwrites the very element `listed` points
                    // to. If a refresh has removed the envelope meanwhile, nothing is marked.
                    voided.status = "Voided";
                    voided.void_reason = reason;
                    view.m_list.update(voided);
                }
            // Also drops the envelope's reminder note, because can_remind no longer holds for it.
            view.show_rows();
        });
}

void envelopes_view::remind_selected() {
    const service::EnvelopeStatus* e = selected();
    if (!e || !can_remind(*e) || m_action_running)
        return;
    // Copied for the worker, as the list may change while the job runs.
    const std::vector<service::RecipientStatus> recipients = recipients_to_remind(*e);
    if (recipients.empty())
        return;
    const std::string id = e->envelope_id;
    start_action<Done>(
        "remind",
        [access = m_access, id, recipients, exchanges = m_exchanges](const JobControl& control) {
            exchanges.remind(access, id, recipients, control.flag());
            // The reminder yields no data; Done only gives the job a result type to report success
            // with.
            return Done{};
        },
        [id](envelopes_view& view, JobResult<Done> result) {
            if (!result.ok()) {
                view.show_failure(resources::str_remind_failed, result.failure());
                return;
            }
            // The old note goes first, because envelope_rows appends every note with a matching ID
            // and a second reminder would show the text twice.
            std::erase_if(view.m_notes, [&](const auto& n) { return n.first == id; });
            view.m_notes.emplace_back(id, resources::load_text(resources::str_reminder_sent));
            view.show_rows();
        });
}

void envelopes_view::open_in_docusign() {
    const service::EnvelopeStatus* e = selected();
    if (!e || m_action_running)
        return;
    // Only the address is fetched in the job. The tab is opened in the callback, because the host
    // calls and the session state belong to the UI side.
    start_action<std::u16string>(
        "console link",
        [access = m_access, id = e->envelope_id](const JobControl&) {
            // A false return, an empty address and one that is too long all become the same
            // refusal. The test is "500 or more", so 499 bytes is the longest address that passes.
            std::string address;
            // The member console is asked for with the bare e-mail address.
            if (!service::call_get_authentication_token(text_of(access.email),
                                                        text_of(access.password), id, address) ||
                address.empty() || address.size() >= kConsoleAddressSize)
                throw service::OperationFailed(service::FailureKind::refused,
                                               "DocuSign gave no address of its console.");
            return platform::to_utf16(address);
        },
        [](envelopes_view& view, JobResult<std::u16string> result) {
            if (!result.ok()) {
                view.show_failure(resources::str_console_failed, result.failure());
                return;
            }
            open_console_tab(result.value(), view.m_access);
        });
}

} // namespace session
