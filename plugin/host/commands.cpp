#include "host/commands.h"

#include "account/docusign_login.h"
#include "host/elements.h"
#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "host/plugin_state.h"
#include "platform/messages.h"
#include "platform/utf8.h"
#include "resources/strings.h"
#include "session/session_state.h"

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
    host_call<Qv26_27_Fn>(26, 27)(document, path.get());
    host_call<Qv26_25_Fn>(26, 25)(document);
    return path.text();
}

void run_session_command(CommandRecord* record) {
    PluginState& state = plugin_state();
    session::SessionState& sessions = session::session_state();
    if (sessions.session_tab_open) {
        show_information(resources::str_one_pdf_at_a_time);
        return;
    }
    state.current_document = host_call<Qv20_24_Fn>(20, 24)();
    if (!state.current_document) {
        show_information(resources::str_open_local_document);
        return;
    }
    if (host_call<Qv26_9_Fn>(26, 9)(state.current_document) != 0) {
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
    try {
        if (session::session_state().upload_in_progress) {
            // The command returns at once; the message follows on the UI thread
            // (toolkit dialogs belong to it), after this handler is done.
            platform::post_unbound_task([] { show_information(resources::str_upload_in_progress); });
            return;
        }
        switch (record->kind) {
        case command_login:
            // The Login command's own dialog is not part of this build.
            return;
        case command_logout:
            logout(record->ribbon == 1);
            return;
        case command_sign:
        case command_send:
            run_session_command(record);
            return;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarvel-docusign: command %d failed: %s\n", record->kind, e.what());
    } catch (...) {
        std::fprintf(stderr, "quarvel-docusign: command %d failed\n", record->kind);
    }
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
        show_logout_form(host_call<Qv20_61_Fn>(20, 61)() != 0);
        account.kept_email = std::u16string(email);
        account.kept_password = std::u16string(password);
    }
    // A worker of an earlier session keeps its own references to the old texts.
    account.email_utf8 = std::move(email_utf8);
    account.password_utf8 = std::move(password_utf8);
    open_session_tab(document_path, record);
}

void open_session_tab(const std::u16string& document_path, CommandRecord* record) {
    (void)document_path;
    (void)record;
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
