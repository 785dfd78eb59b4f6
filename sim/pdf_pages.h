// The uploaded document as the service's pages show it: its page count and
// each page drawn as a PNG image (poppler and cairo).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

/// The number of pages of a PDF, or nullopt when poppler cannot read it.
std::optional<int> pdf_page_count(std::string_view pdf);

/// Page `page` (from 1) drawn `width_px` pixels wide as PNG bytes; nullopt
/// when the document cannot be read or has no such page.
std::optional<std::string> render_pdf_page_png(std::string_view pdf, int page, int width_px);

} // namespace sim
