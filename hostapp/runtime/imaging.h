// Bitmaps, PNG decoding and PDF page rendering for the plug-in's icons, and the
// PDF access the hosts use for their page views.
#pragma once

#include "runtime/objects.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

struct QvPdfDocument {
    PopplerDocument* document = nullptr;
    std::vector<unsigned char> bytes; ///< poppler reads from these while the document lives
    ~QvPdfDocument();
};

struct QvPdfPage {
    PopplerPage* page = nullptr;
    ~QvPdfPage();
};

namespace qvhost {

/// Sizes an image; only format 0x220 (32-bit RGB) is known. Returns 1 on success.
int image_set_size(QvImage& image, int width, int height, int format);
void image_fill(QvImage& image, std::uint32_t rgb);

/// Decodes PNG bytes; null when they are not a readable image.
std::unique_ptr<QvImage> decode_png(const unsigned char* bytes, std::size_t size);

/// Opens PDF bytes; null when they are not a PDF.
std::unique_ptr<QvPdfDocument> open_pdf(std::vector<unsigned char> bytes);
std::unique_ptr<QvPdfPage> pdf_page(QvPdfDocument& doc, int index);

/// Draws the page scaled to fill (x, y, width, height) of the image, rotated by
/// `rotation` degrees (0, 90, 180, 270). Returns 1 on success.
int render_page(QvImage& target, QvPdfPage& page, int x, int y, int width, int height,
                int rotation);

} // namespace qvhost
