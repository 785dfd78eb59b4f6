// The bar above the pages of a document that carries signatures: one line per
// signature with its signer, signing time and state, coloured by the worst of
// them (error: changed after signing; warning: not verifiable; else info).
#pragma once

#include "runtime/signatures.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace qvhost {

class SealBar {
  public:
    SealBar();
    ~SealBar();
    SealBar(const SealBar&) = delete;
    SealBar& operator=(const SealBar&) = delete;

    /// The bar's widget, hidden until a report with signatures is shown.
    GtkWidget* widget() const { return m_bar; }
    /// Shows the report's signatures in the language (1031 German, else
    /// English); a report without signatures hides the bar.
    void show(const SignatureReport& report, int language);
    /// What the bar shows: {shown, type ("info", "warning", "error"), lines
    /// [{state, text, tooltip}]}, read from its widgets.
    nlohmann::json state() const;

  private:
    GtkWidget* m_bar = nullptr;   ///< GtkInfoBar, held by the view
    GtkWidget* m_lines = nullptr; ///< one row per signature
};

} // namespace qvhost
