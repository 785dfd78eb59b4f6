/*
 * Measures PDF pages with poppler and draws one page as a PNG. Sizes are taken after crop box and
 * rotation, and both the shown size and the drawing scale come from them, so marks placed in page
 * points land on the right pixels. Each call opens the document afresh and keeps nothing between
 * calls.
 */
#include "pdf_pages.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <memory>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

namespace sim {
namespace {

constexpr double kShownWidth = 600;
constexpr double kShownHeight = 900;
constexpr double kSharpness = 1.5;
constexpr double kLongestSide = 1600;

std::unique_ptr<poppler::document> open_document(const std::string& file) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file));
    // A document that still needs a password counts as unreadable.
    if (!doc || doc->is_locked())
        return nullptr;
    return doc;
}

PageSize size_of(const poppler::page& page) {
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    PageSize s{std::abs(box.width()), std::abs(box.height())};
    const auto o = page.orientation();
    // A quarter turn either way swaps the sides: a 612 x 792 page is shown as 792 x 612.
    if (o == poppler::page::landscape || o == poppler::page::seascape)
        std::swap(s.width, s.height);
    return s;
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::optional<std::vector<PageSize>> pdf_page_sizes(const std::string& file) {
    auto doc = open_document(file);
    if (!doc)
        return std::nullopt;
    std::vector<PageSize> sizes;
    const int count = doc->pages();
    sizes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        // A page that cannot be opened still gets an entry of zero size, so index i stays page i +
        // 1.
        sizes.push_back(page ? size_of(*page) : PageSize{});
    }
    return sizes;
}

ShownPixels shown_pixels(const PageSize& page) {
    if (page.width <= 0 || page.height <= 0)
        return {static_cast<int>(kShownWidth), static_cast<int>(kShownWidth)};
    // The tighter side decides. For 612 x 792 points the ratios are 0.980 and 1.136, so the page
    // is shown at 600 x 776.
    const double scale = std::min(kShownWidth / page.width, kShownHeight / page.height);
    return {std::max(1, static_cast<int>(std::lround(page.width * scale))),
            std::max(1, static_cast<int>(std::lround(page.height * scale)))};
}

std::optional<std::string> render_pdf_page_png(const std::string& file, int page,
                                               const PageOverlay& overlay) {
    auto doc = open_document(file);
    if (!doc || page < 1 || page > doc->pages())
        return std::nullopt;
    std::unique_ptr<poppler::page> p(doc->create_page(page - 1));
    if (!p)
        return std::nullopt;
    const PageSize size = size_of(*p);
    if (size.width <= 0 || size.height <= 0)
        return std::nullopt;
    const ShownPixels shown = shown_pixels(size);
    double scale = kSharpness * shown.width / size.width;
    // Matters for extreme shapes. A page of 1 x 10000 points is shown one pixel wide, which would
    // give a scale of 1.5 and 15000 pixels of height; the cap lowers the scale to 0.16.
    scale = std::min(scale, kLongestSide / std::max(size.width, size.height));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    poppler::image image = renderer.render_page(p.get(), 72.0 * scale, 72.0 * scale);
    if (!image.is_valid() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    // The surface draws straight into the image's pixels without copying them, so image must
    // outlive it. The ARGB32 format set on the renderer has to match the one named here.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(image.data()), CAIRO_FORMAT_ARGB32, image.width(),
        image.height(), image.bytes_per_row());
    if (overlay) {
        cairo_t* cr = cairo_create(surface);
        // Lets the overlay draw in page points. The factors come from the real pixel size, which
        // rounding can move slightly from the scale asked for.
        cairo_scale(cr, image.width() / size.width, image.height() / size.height);
        overlay(cr, size);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    std::string png;
    const bool ok =
        cairo_surface_write_to_png_stream(surface, append_png, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok)
        return std::nullopt;
    return png;
}

} // namespace sim
