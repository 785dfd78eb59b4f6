#include "host/commands.h"

#include "account/docusign_login.h"
#include "account/docusign_sign_up.h"
#include "host/elements.h"
#include "host/plugin_state.h"
#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "platform/boundary.h"
#include "platform/html_view.h"
#include "platform/messages.h"
#include "platform/utf8.h"
#include "resources/resource_store.h"
#include "resources/settings_text.h"
#include "resources/strings.h"
#include "session/envelopes_view.h"
#include "session/main_view.h"
#include "session/session_job.h"
#include "session/session_state.h"

#include <exception>
#include <memory>

namespace host {
using namespace hostapi;
namespace {

void show_information(int id) {
    resources::show_string(id, resources::mb_information);
}

// The kept login: the texts it replaces are wiped first, so no earlier buffer
// goes with a password in it.
void keep_login(session::AccountRecord& account, std::u16string_view email,
                std::u16string_view password) {
    session::wipe_text(account.kept_email);
    session::wipe_text(account.kept_password);
    account.kept_email.assign(email);
    account.kept_password.assign(password);
}

// The document's full path (26/27); the host is then told the path was read (26/25).
std::u16string read_document_path(QvDocument* document) {
    HostWideString path;
    host_call(ops::document_path)(document, path.get());
    host_call(ops::document_path_read)(document);
    return path.text();
}

// The web engine is loaded when a session first needs it; when it cannot be,
// the user is told why here, before any login or exchange.
bool browser_engine_ready() {
    std::string why;
    if (platform::load_browser_engine(&why))
        return true;
    resources::show_message(
        resources::filled_text(resources::str_browser_engine_missing, {platform::to_utf16(why)}),
        resources::mb_error);
    return false;
}

void run_session_command(CommandRecord* record) {
    PluginState& state = plugin_state();
    session::SessionState& sessions = session::session_state();
    if (sessions.session_tab_open) {
        show_information(resources::str_one_pdf_at_a_time);
        return;
    }
    if (!browser_engine_ready())
        return;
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
        std::u16string email = sessions.account ? sessions.account->kept_email : u"";
        std::u16string password = sessions.account ? sessions.account->kept_password : u"";
        const session::WipedAtScopeEnd wiped(email, password);
        open_session(email, password, RememberChoice::use_kept, path, record);
        return;
    }
    account::CDocuSignLogin dialog;
    if (dialog.do_modal() != platform::result_ok)
        return;
    const std::u16string path = read_document_path(state.current_document);
    const RememberChoice remember =
        dialog.remember() > 0 ? RememberChoice::remember : RememberChoice::not_remembered;
    open_session(dialog.email(), dialog.password(), remember, path, record);
}

// The envelope list in its one host tab; a second command brings nothing new
// (the open list is refreshed).
void open_envelope_list(const std::u16string& email, const std::u16string& password) {
    if (session::envelopes_view* open = session::envelopes_view::open_view()) {
        open->refresh();
        return;
    }
    session::EnvelopeListAccess access;
    access.email = session::make_shared_secret(platform::to_utf8(email));
    access.password = session::make_shared_secret(platform::to_utf8(password));
    // The list's exchanges begin while the host makes the tab.
    auto view = std::make_unique<session::envelopes_view>();
    view->set_access(std::move(access));
    view->start_loading();
    static const QvTabRecord record{12, 0, [] { return 1; }};
    HostWideString title(resources::load_text(resources::str_envelopes_command));
    QvHostWindow* tab = host_call(ops::app_open_tab)(title.get(), 1, &record);
    if (!tab)
        return;
    view->set_tab_id(host_call(ops::tab_last)(host_call(ops::tab_manager)()));
    if (view->take_over(tab))
        view.release(); // the tab's now: it deletes the view when the host destroys it
}

void run_envelopes_command(CommandRecord* record) {
    PluginState& state = plugin_state();
    session::SessionState& sessions = session::session_state();
    if (state.logged_in && sessions.account) {
        open_envelope_list(sessions.account->kept_email, sessions.account->kept_password);
        return;
    }
    // Logged out: the login Sign asks for; "remember" logs in as it does there.
    account::CDocuSignLogin dialog;
    if (dialog.do_modal() != platform::result_ok)
        return;
    if (dialog.remember() > 0)
        complete_login_command(dialog.email(), dialog.password(), form_style(*record));
    open_envelope_list(dialog.email(), dialog.password());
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
        // A settings file that cannot be used is said before any dialog asks
        // for credentials that could not be used either.
        if (record->kind != command_logout && !resources::settings_usable_or_say_so())
            return;
        switch (record->kind) {
        case command_login: {
            account::CDocuSignSignUp dialog;
            if (dialog.do_modal() == platform::result_ok && dialog.logged_in())
                complete_login_command(dialog.login_email(), dialog.login_password(),
                                       form_style(*record));
            return;
        }
        case command_logout:
            logout(form_style(*record));
            return;
        case command_sign:
        case command_send:
            run_session_command(record);
            return;
        case command_envelopes:
            run_envelopes_command(record);
            return;
        }
    });
}

void open_session(std::u16string_view email, std::u16string_view password, RememberChoice remember,
                  const std::u16string& document_path, CommandRecord* record) {
    PluginState& state = plugin_state();
    session::SessionState& sessions = session::session_state();
    session::SharedSecret email_utf8 = session::make_shared_secret(platform::to_utf8(email));
    session::SharedSecret password_utf8 = session::make_shared_secret(platform::to_utf8(password));

    if (!state.logged_in || !sessions.account)
        sessions.account = std::make_unique<session::AccountRecord>();
    session::AccountRecord& account = *sessions.account;
    if (remember == RememberChoice::remember) {
        state.logged_in = 1;
        show_logout_form(host_call(ops::app_has_ribbon)() != 0 ? FormStyle::ribbon
                                                               : FormStyle::classic);
        keep_login(account, email, password);
    }
    // A job of an earlier session keeps its own references to the old texts.
    account.email_utf8 = std::move(email_utf8);
    account.password_utf8 = std::move(password_utf8);
    open_session_tab(std::make_unique<session::main_view>(), document_path, record);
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

} // namespace

void open_session_tab(std::unique_ptr<session::main_view> view, const std::u16string& document_path,
                      CommandRecord* record) {
    session::SessionState& sessions = session::session_state();
    if (!view || view->host_window() || !sessions.account)
        return;
    if (!record || (record->kind != command_sign && record->kind != command_send))
        return;
    const bool sign = record->kind == command_sign;

    const std::u16string waiting_page =
        platform::to_utf16(resources::waiting_page_path({}, host_call(ops::app_language)()));
    const std::u16string title =
        resources::load_text(resources::str_online_prefix) + file_name_of(document_path);
    HostWideString host_title(title);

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
    // The tab's now: it deletes the view when the host destroys the tab.
    session::main_view& session_view = *view.release();
    session_view.set_credentials(sessions.account->email_utf8, sessions.account->password_utf8);
    session_view.set_document(plugin_state().current_document);

    session::SessionRequest request;
    request.kind = sign ? session::SessionKind::sign : session::SessionKind::send;
    request.email = sessions.account->email_utf8;
    request.password = sessions.account->password_utf8;
    request.document_path = document_path;
    request.subject = file_name_of(document_path);
    sessions.upload_in_progress = true;
    // This session took the kept browser; the next one of a member who stays
    // logged in finds another already started (each session on a page, and a
    // web process, of its own). It starts once this session's page stands, so
    // that a web process starting does not slow that page down.
    session_view.browser().after_first_service_page([] {
        if (plugin_state().logged_in)
            platform::keep_spare_browser(true);
    });
    session_view.start_session(std::move(request));
}

void complete_login_command(std::u16string_view email, std::u16string_view password,
                            FormStyle style) {
    plugin_state().logged_in = 1;
    show_logout_form(style);
    session::SessionState& sessions = session::session_state();
    if (!sessions.account)
        sessions.account = std::make_unique<session::AccountRecord>();
    keep_login(*sessions.account, email, password);
}

void logout(FormStyle style) {
    plugin_state().logged_in = 0;
    platform::keep_spare_browser(false);
    // Kept for the logged-in state only.
    if (session::AccountRecord* account = session::session_state().account.get()) {
        session::wipe_text(account->kept_email);
        session::wipe_text(account->kept_password);
    }
    show_information(resources::str_logged_out);
    show_login_form(style);
}

} // namespace host
