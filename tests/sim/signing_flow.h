// A signer's way through the local service for tests: an envelope made and
// sent, its signing page opened, a click on a page image, Finish; the
// document requests and what poppler's command-line tools say of a PDF.
#pragma once

#include "sim_process.h"
#include "soap_requests.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv_test {

/// A page of a test PDF: its media box, an optional crop box, its rotation
/// and its content stream.
struct TestPage {
    double width = 612;
    double height = 792;
    int rotate = 0;
    std::optional<std::vector<double>> crop; ///< x0 y0 x1 y1
    std::string content = "BT /F1 12 Tf 72 700 Td (Page text) Tj ET";
};

/// A PDF of these pages (Helvetica as /F1, inherited from the page tree), with
/// a classic cross-reference table or a cross-reference stream.
std::string test_pdf(const std::vector<TestPage>& pages, bool xref_stream = false);

/// Creates and sends an envelope of `pdf` for the demo member with the
/// given recipients (user name, e-mail); `extra` is added to the Envelope
/// element (e.g. CustomFields). The envelope ID.
std::string send_envelope(const SimProcess& sim, const DemoLogin& login, const std::string& pdf,
                          const std::vector<std::pair<std::string, std::string>>& recipients,
                          const std::string& extra = "");
/// The same without sending: a draft.
std::string draft_envelope(const SimProcess& sim, const DemoLogin& login, const std::string& pdf);

/// An open signing (or viewing) page.
struct SigningPage {
    std::string html;
    std::string code; ///< the ceremony code its forms carry
};

/// Opens the page of a fresh recipient token of `user_name`/`email`.
SigningPage open_signing_page(const SimProcess& sim, const DemoLogin& login,
                              const std::string& envelope, const std::string& user_name,
                              const std::string& email);
/// Posts a click at (x, y) CSS pixels on page `page`'s image, as the page's
/// image input does; a successful answer is the signing page again.
HttpResult click_page(const SimProcess& sim, const SigningPage& page, int page_number, double x,
                      double y);
/// Presses a button of the page's ceremony form ("finish", "close"...).
HttpResult press_button(const SimProcess& sim, const SigningPage& page, const std::string& button);

/// An attribute of the element with this id (unescaped), or nullopt.
std::optional<std::string> element_attribute(const std::string& html, const std::string& id,
                                             const std::string& name);

/// An envelope request `<Op><EnvelopeID>id</EnvelopeID>extra</Op>` as `login`.
std::string envelope_request(const std::string& operation, const std::string& username,
                             const std::string& password, const std::string& envelope,
                             const std::string& extra = "");
/// The `which`-th PDFBytes of an answer, decoded; nullopt when there is none.
std::optional<std::string> pdf_bytes(const std::string& answer, int which = 0);

/// A temporary folder, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    std::string write(const std::string& name, const std::string& bytes) const;
};

/// Runs a command (its arguments are the caller's own paths and numbers);
/// its standard output and error.
std::string run_command(const std::string& command);
/// pdfsig's report of a file.
std::string pdfsig(const std::string& file);
/// pdftotext of page `page` (from 1) of a file.
std::string page_text(const std::string& file, int page);
/// The number of pages poppler counts.
int page_count(const std::string& file);

/// A word's box as pdftotext -bbox reports it (points, from the top left).
struct WordBox {
    std::string word;
    double x_min, y_min, x_max, y_max;
};
std::vector<WordBox> page_words(const std::string& file, int page);

} // namespace qv_test
