#include "host/commands.h"

#include "account/docusign_login.h"
#include "account/docusign_sign_up.h"
#include "host/elements.h"
#include "host/plugin_state.h"
#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "platform/boundary.h"
#include "platform/messages.h"
#include "platform/utf8.h"
#include "resources/resource_store.h"
#include "resources/strings.h"
#include "session/main_view.h"
#include "session/session_state.h"
#include "session/workers.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace host {
using namespace hostapi;
namespace {

void show_information(int id) {
    resources::show_string(id, resources::mb_information);
}

// The document's full path (26/27); the host is then told the path was read (26/25).
std::u16string read_document_path(QvDocument* document) {
    HostWideString path;
    host_call(ops::document_path)(document, path.get());
    host_call(ops::document_path_read)(document);
    return path.text();
}

void run_session_command(CommandRecord* record) {
    PluginState& state = plugin_state();
    session::SessionState& sessions = session::session_state();
    if (sessions.session_tab_open) {
        show_information(resources::str_one_pdf_at_a_time);
        return;
    }
    state.current_document = host_call(ops::app_active_document)();
    if (!state.current_document) {
        show_information(resources::str_open_local_document);
        return;
    }
    if (host_call(ops::document_modified)(state.current_document) != 0) {
        show_information(resources::str_save_document_changes);
        return;
    }
    if (state.logged_in) {
        const std::u16string path = read_document_path(state.current_document);
        // Copies: open_session may replace the record the kept values live in.
        const std::u16string email = sessions.account ? sessions.account->kept_email : u"";
        const std::u16string password = sessions.account ? sessions.account->kept_password : u"";
        open_session(email, password, -1, path, record);
        return;
    }
    account::CDocuSignLogin dialog;
    if (dialog.do_modal() != platform::result_ok)
        return;
    const std::u16string path = read_document_path(state.current_document);
    open_session(dialog.email(), dialog.password(), dialog.remember(), path, record);
}

} // namespace

void run_command(CommandRecord* record) {
    if (!record)
        return;
    platform::guarded("command " + std::to_string(record->kind), [&] {
        if (session::session_state().upload_in_progress) {
            // The command returns at once; the message follows on the UI thread
            // (toolkit dialogs belong to it), after this handler is done.
            platform::post_unbound_task(
                [] { show_information(resources::str_upload_in_progress); });
            return;
        }
        switch (record->kind) {
        case command_login: {
            account::CDocuSignSignUp dialog;
            if (dialog.do_modal() == platform::result_ok && dialog.logged_in())
                complete_login_command(dialog.login_email(), dialog.login_password(),
                                       record->ribbon == 1);
            return;
        }
        case command_logout:
            logout(record->ribbon == 1);
            return;
        case command_sign:
        case command_send:
            run_session_command(record);
            return;
        }
    });
}

void open_session(std::u16string_view email, std::u16string_view password, int remember,
                  const std::u16string& document_path, CommandRecord* record) {
    PluginState& state = plugin_state();
    session::SessionState& sessions = session::session_state();
    session::SharedSecret email_utf8 = session::make_shared_secret(platform::to_utf8(email));
    session::SharedSecret password_utf8 = session::make_shared_secret(platform::to_utf8(password));

    if (!state.logged_in || !sessions.account)
        sessions.account = std::make_unique<session::AccountRecord>();
    session::AccountRecord& account = *sessions.account;
    if (remember > 0) {
        state.logged_in = 1;
        show_logout_form(host_call(ops::app_has_ribbon)() != 0);
        account.kept_email = std::u16string(email);
        account.kept_password = std::u16string(password);
    }
    // A worker of an earlier session keeps its own references to the old texts.
    account.email_utf8 = std::move(email_utf8);
    account.password_utf8 = std::move(password_utf8);
    // The view is the tab's from its take-over on; until then only this handle
    // names it, and open_session_tab deletes it when no tab takes it.
    account.session_view = (new session::main_view)->handle();
    open_session_tab(document_path, record);
}

namespace {

int answer_one() {
    return 1;
}

// The record handed to the host with every session tab.
const QvTabRecord& tab_record() {
    static const QvTabRecord record{12, 0, &answer_one};
    return record;
}

std::u16string file_name_of(const std::u16string& path) {
    const auto slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Fills a worker record for the session of `view` and starts its worker.
template <typename Record, typename Worker>
bool start_worker(std::shared_ptr<Record>& slot, session::main_view& view, QvHostWindow* tab,
                  const session::AccountRecord& account, const std::u16string& document_path,
                  Worker worker) {
    // A fresh record per session: an earlier worker may still write its own.
    auto record = std::make_shared<Record>();
    record->email = account.email_utf8;
    record->password = account.password_utf8;
    record->document_path = document_path;
    record->subject = file_name_of(document_path);
    record->session_view = view.handle();
    record->tab_window = tab;
    record->deliver = 1;
    slot = record;
    view.set_worker_record(record);
    session::session_state().upload_in_progress = true;
    return session::start_session_worker([record, worker] { worker(record); });
}

} // namespace

void open_session_tab(const std::u16string& document_path, CommandRecord* record) {
    session::SessionState& sessions = session::session_state();
    session::main_view* view = sessions.account
                                   ? session::main_view::from_handle(sessions.account->session_view)
                                   : nullptr;
    // Only a view that has no tab yet is this session's.
    if (!view || view->host_window())
        return;
    std::unique_ptr<session::main_view> unowned(view);

    const std::u16string waiting_page = platform::to_utf16(resources::waiting_page_path());
    const std::u16string title =
        resources::load_text(resources::str_online_prefix) + file_name_of(document_path);
    HostWideString host_title(title);
    if (!record || (record->kind != command_sign && record->kind != command_send))
        return;
    const bool sign = record->kind == command_sign;

    sessions.session_tab_open = true;
    QvHostWindow* tab = host_call(ops::app_open_tab)(host_title.get(), 1, &tab_record());
    if (!tab) {
        sessions.session_tab_open = false;
        return;
    }
    QvTabManager* manager = host_call(ops::tab_manager)();
    view->set_tab_id(host_call(ops::tab_last)(manager));
    view->set_sign_session(sign);
    if (sign)
        view->set_local_page_address(waiting_page);
    view->set_target_address(waiting_page);
    if (!view->take_over(tab)) {
        sessions.session_tab_open = false;
        return;
    }
    unowned.release(); // the tab's now: it deletes the view when it is destroyed
    view->set_credentials(sessions.account->email_utf8, sessions.account->password_utf8);
    view->set_document(plugin_state().current_document);

    const bool started =
        sign ? start_worker(sessions.sign_record, *view, tab, *sessions.account, document_path,
                            [](auto r) { session::sign_worker(std::move(r)); })
             : start_worker(sessions.send_record, *view, tab, *sessions.account, document_path,
                            [](auto r) { session::send_worker(std::move(r)); });
    if (!started) {
        // No worker will ever report: close the tab, which drops the view and
        // clears both marks, so that the next command is not refused for good.
        QvTabManager* tabs = host_call(ops::tab_manager)();
        host_call(ops::tab_close)(tabs, view->tab_id());
        sessions.upload_in_progress = false;
        sessions.session_tab_open = false;
    }
}

void complete_login_command(std::u16string_view email, std::u16string_view password, bool ribbon) {
    plugin_state().logged_in = 1;
    show_logout_form(ribbon);
    session::SessionState& sessions = session::session_state();
    if (!sessions.account)
        sessions.account = std::make_unique<session::AccountRecord>();
    sessions.account->kept_email = std::u16string(email);
    sessions.account->kept_password = std::u16string(password);
}

void logout(bool ribbon) {
    plugin_state().logged_in = 0;
    show_information(resources::str_logged_out);
    show_login_form(ribbon);
}

} // namespace host
