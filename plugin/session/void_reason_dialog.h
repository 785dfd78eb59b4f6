// The Void dialog: asks whether to void the envelope it names and for the
// reason the recipients are told (VoidEnvelope requires one). OK closes it only
// with a reason typed; Cancel and Escape leave the envelope as it is.
#pragma once

#include "platform/dialog.h"

#include <string>

namespace session {

class void_reason_dialog : public platform::Dialog {
  public:
    /// A dialog on template 6107 asking about the envelope with that subject.
    explicit void_reason_dialog(std::u16string subject);

    /// After `do_modal()` answered 1: the reason typed, without the spaces
    /// around it.
    const std::u16string& reason() const { return m_reason; }

    bool on_init_dialog() override;
    /// Closes with 1 when a reason is typed; else says one is needed and keeps
    /// the dialog open with the focus in the reason's edit.
    void on_ok() override;
    void do_data_exchange(platform::DataExchange& dx) override;

  private:
    std::u16string m_subject;
    std::u16string m_reason;
};

/// `text` with the spaces, tabs and line breaks around it removed.
std::u16string trimmed(std::u16string_view text);

/// `text` as a caption shows it literally: every "&" doubled, so none of it
/// is taken for a mnemonic mark.
std::u16string literal_caption(std::u16string_view text);

} // namespace session
