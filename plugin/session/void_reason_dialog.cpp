#include "session/void_reason_dialog.h"

#include "hostapi/host_call.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"

namespace session {

std::u16string trimmed(std::u16string_view text) {
    constexpr std::u16string_view blanks = u" \t\r\n\u00a0";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::u16string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return std::u16string(text.substr(first, last - first + 1));
}

std::u16string literal_caption(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out += c;
        if (c == u'&')
            out += u'&';
    }
    return out;
}

void_reason_dialog::void_reason_dialog(std::u16string subject)
    : platform::Dialog(resources::void_reason_dialog_template()), m_subject(std::move(subject)) {}

void void_reason_dialog::do_data_exchange(platform::DataExchange& dx) {
    platform::ddx_text(dx, resources::ctl_void_reason, m_reason);
}

bool void_reason_dialog::on_init_dialog() {
    platform::Dialog::on_init_dialog();
    resources::localise_dialog(handle(), resources::dlg_void_reason);
    set_control_text(
        resources::ctl_void_question,
        resources::filled_text(resources::str_void_question, {literal_caption(m_subject)}));
    hostapi::host_call(hostapi::ops::hand_dialog)(handle());
    set_focus(resources::ctl_void_reason);
    return false; // the focus is in the reason's edit
}

void void_reason_dialog::on_ok() {
    update_data(true);
    m_reason = trimmed(m_reason);
    if (m_reason.empty()) {
        resources::show_string(resources::str_void_reason_missing, resources::mb_information,
                               handle());
        set_focus(resources::ctl_void_reason);
        return;
    }
    end_dialog(platform::result_ok);
}

} // namespace session
