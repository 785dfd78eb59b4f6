/*
 * Turns PNG and PDF bytes into 0x00RRGGBB pixels in a QvImage, with gdk-pixbuf decoding the PNGs
 * and poppler drawing pages through cairo. For a PDF, open_pdf takes over the bytes, pdf_page
 * fetches one page of the document, and render_page paints it straight into an image that already
 * has its pixels. Failures come back as null or 0, and the PDF wrappers drop their poppler
 * references when they are destroyed.
 */
#include "runtime/imaging.h"

#include "runtime/host_log.h"

#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>

// The body runs before the members are destroyed, so the reference is dropped while `bytes` still
// exists.
QvPdfDocument::~QvPdfDocument() {
    if (document)
        g_object_unref(document);
}

QvPdfPage::~QvPdfPage() {
    if (page)
        g_object_unref(page);
}

namespace qvhost {

// The checks come before the first write, so a refused call leaves the image as it was. On success
// all pixels start black.
int image_set_size(QvImage& image, int width, int height, int format) {
    if (format != 0x220) {
        host_log("image format 0x%x is not supported", format);
        return 0;
    }
    // 16384 x 16384 is far beyond any icon; refusing more keeps a bad size from
    // turning into a huge allocation.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return 0;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return 1;
}

void image_fill(QvImage& image, std::uint32_t rgb) {
    // Clearing the top byte keeps the 0x00RRGGBB layout: 0xFF336699 is stored as 0x00336699.
    std::fill(image.pixels.begin(), image.pixels.end(), rgb & 0xFFFFFFu);
}

std::unique_ptr<QvImage> decode_png(const unsigned char* bytes, std::size_t size) {
    if (!bytes || size == 0)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes, size, &error);
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    // A loader must be closed before its last reference goes, even after a failed write. The call
    // stands left of && so that a false `ok` cannot skip it.
    ok = gdk_pixbuf_loader_close(loader, &error) && ok;
    if (error)
        g_error_free(error);
    std::unique_ptr<QvImage> image;
    // The pixbuf belongs to the loader, which is therefore released only after the pixels are
    // copied.
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) {
        image = std::make_unique<QvImage>();
        const int w = gdk_pixbuf_get_width(pixbuf);
        const int h = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
        image->width = w;
        image->height = h;
        image->pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Rows may be padded, so they are found by the stride and not by w * channels.
                const guchar* p = data + y * stride + x * channels;
                unsigned r = p[0], g = p[1], b = p[2];
                if (alpha) {
                    // Composite over white, the colour of the host's bars.
                    const unsigned a = p[3];
                    // Black at alpha 128 becomes (0 * 128 + 255 * 127) / 255 = 127, a mid grey.
                    r = (r * a + 255 * (255 - a)) / 255;
                    g = (g * a + 255 * (255 - a)) / 255;
                    b = (b * a + 255 * (255 - a)) / 255;
                }
                image->pixels[static_cast<std::size_t>(y) * w + x] = (r << 16) | (g << 8) | b;
            }
        }
    }
    g_object_unref(loader);
    return image;
}

std::unique_ptr<QvPdfDocument> open_pdf(std::vector<unsigned char> bytes) {
    if (bytes.empty())
        return nullptr;
    auto doc = std::make_unique<QvPdfDocument>();
    doc->bytes = std::move(bytes);
    // The GBytes copies nothing and points into doc->bytes. That is why the vector is moved to its
    // final place first, and it must not be resized afterwards.
    GBytes* gb = g_bytes_new_static(doc->bytes.data(), doc->bytes.size());
    GError* error = nullptr;
    doc->document = poppler_document_new_from_bytes(gb, nullptr, &error);
    g_bytes_unref(gb);
    if (error)
        g_error_free(error);
    if (!doc->document)
        return nullptr;
    return doc;
}

// The index counts from 0. Keep `doc` alive while its pages are in use, since they depend on its
// bytes.
std::unique_ptr<QvPdfPage> pdf_page(QvPdfDocument& doc, int index) {
    if (!doc.document || index < 0 || index >= poppler_document_get_n_pages(doc.document))
        return nullptr;
    auto page = std::make_unique<QvPdfPage>();
    page->page = poppler_document_get_page(doc.document, index);
    if (!page->page)
        return nullptr;
    return page;
}

int render_page(QvImage& target, QvPdfPage& page, int x, int y, int width, int height,
                int rotation) {
    if (!page.page || target.pixels.empty() || width <= 0 || height <= 0)
        return 0;
    // Our pixel layout (0x00RRGGBB in native-endian 32-bit words) is cairo's RGB24.
    const int stride = target.width * 4;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, target.width) != stride)
        return 0;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(target.pixels.data()), CAIRO_FORMAT_RGB24, target.width,
        target.height, stride);
    cairo_t* cr = cairo_create(surface);
    double pw = 0, ph = 0;
    poppler_page_get_size(page.page, &pw, &ph);
    // Brings negative and large angles into 0..359: -90 becomes 270, 450 becomes 90.
    rotation = ((rotation % 360) + 360) % 360;
    // A quarter turn swaps the sides: a 612 x 792 page at 90 degrees counts as 792 x 612, so a 396
    // x 306 rectangle gives a scale of 0.5 both ways.
    const bool sideways = rotation == 90 || rotation == 270;
    const double src_w = sideways ? ph : pw;
    const double src_h = sideways ? pw : ph;
    // Clipped before the scaling, while coordinates are still image pixels.
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / src_w, height / src_h);
    // Rotate about the page's corner and move it back into the rectangle.
    switch (rotation) {
    case 90:
        // Turning by 90 sends the page point (px, py) to (-py, px); adding ph brings x back into
        // 0..ph.
        cairo_translate(cr, ph, 0);
        break;
    case 180:
        cairo_translate(cr, pw, ph);
        break;
    case 270:
        cairo_translate(cr, 0, pw);
        break;
    }
    cairo_rotate(cr, rotation * G_PI / 180.0);
    // Paper first, so a page without a background is not black.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_fill(cr);
    poppler_page_render(page.page, cr);
    // The status has to be read before cairo_destroy drops the context.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return ok ? 1 : 0;
}

} // namespace qvhost
