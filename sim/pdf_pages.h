// The document as the service's pages show it: the shown size of each page
// and each page drawn as a PNG image (poppler's Splash renderer, which also
// draws pages whose images are larger than cairo's surfaces allow), at a
// bounded size whatever the page's own size.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace sim {

/// A page's size as shown (after its crop box and rotation), in points.
struct PageSize {
    double width = 0;
    double height = 0;
};

/// The size of every page of the PDF file `file`, or nullopt when poppler
/// cannot read it.
std::optional<std::vector<PageSize>> pdf_page_sizes(const std::string& file);

/// The size in CSS pixels a page is shown at on the service's pages: as
/// large as fits 600 x 900, never less than one pixel a side.
struct ShownPixels {
    int width = 0;
    int height = 0;
};
ShownPixels shown_pixels(const PageSize& page);

/// Draws on a page image; `cr` is in the shown page's points, y downwards.
using PageOverlay = std::function<void(cairo_t* cr, const PageSize& page)>;

/// Page `page` (from 1) of `file` as PNG bytes, drawn at one and a half
/// times its shown size (sharp on a scaled display) with its longest side
/// at most 1600 pixels, then `overlay` on top; nullopt when the document
/// cannot be read or has no such page.
std::optional<std::string> render_pdf_page_png(const std::string& file, int page,
                                               const PageOverlay& overlay = nullptr);

} // namespace sim
