#include "pdf_pages.h"

#include <cairo.h>
#include <memory>
#include <poppler.h>

namespace sim {
namespace {

struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
using Document = std::unique_ptr<PopplerDocument, GObjectUnref>;
using Page = std::unique_ptr<PopplerPage, GObjectUnref>;

/// Opens the bytes in place: poppler keeps a reference to the GBytes, which
/// only borrows `pdf`, so the document must not outlive the caller's text.
Document open_document(std::string_view pdf) {
    GBytes* bytes = g_bytes_new_static(pdf.data(), pdf.size());
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
    g_bytes_unref(bytes);
    if (error)
        g_error_free(error);
    return Document(doc);
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::optional<int> pdf_page_count(std::string_view pdf) {
    Document doc = open_document(pdf);
    if (!doc)
        return std::nullopt;
    return poppler_document_get_n_pages(doc.get());
}

std::optional<std::string> render_pdf_page_png(std::string_view pdf, int page, int width_px) {
    Document doc = open_document(pdf);
    if (!doc || page < 1 || page > poppler_document_get_n_pages(doc.get()) || width_px < 1)
        return std::nullopt;
    Page p(poppler_document_get_page(doc.get(), page - 1));
    if (!p)
        return std::nullopt;
    double width = 0, height = 0;
    poppler_page_get_size(p.get(), &width, &height);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const double scale = width_px / width;
    const int height_px = static_cast<int>(height * scale + 0.5);
    if (height_px < 1 || height_px > 20000)
        return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_px, height_px);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(p.get(), cr);
    cairo_destroy(cr);
    std::string png;
    const bool ok =
        cairo_surface_write_to_png_stream(surface, append_png, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok)
        return std::nullopt;
    return png;
}

} // namespace sim
