// The signer's mark: "DocuSigned by:", the signer's full name in a
// handwriting-like script and the date, drawn the same way on the signing
// page's page images (cairo) and into the completed document's page content
// (PDF operators: the name as filled glyph outlines, so it shows in every
// viewer and in print without an embedded font, with the same text laid
// invisibly over it so it can be searched and copied).
//
// Positions are in points on the page as it is shown: after its crop box
// and rotation, origin at the bottom left, y upwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

typedef struct _cairo cairo_t;

namespace sim {

/// Where a signer placed the mark: the point clicked on a page.
struct MarkPlace {
    int page = 1;   ///< from 1
    double x = 0.0; ///< from the shown page's left edge
    double y = 0.0; ///< from the shown page's bottom edge
};

/// The mark's rectangle on a page.
struct MarkBox {
    double left = 0;
    double bottom = 0;
    double width = 0;
    double height = 0;
};

/// The box of a mark on a page of `page_width` x `page_height` points:
/// centred on `place` when given, else at the bottom right corner (the
/// `stack`-th mark there sits above those before it). Always inside the
/// page, made smaller on a page too small for it.
MarkBox mark_box(double page_width, double page_height, const std::optional<MarkPlace>& place,
                 int stack = 0);

/// The date line of a mark made at `when`.
std::string mark_date(std::int64_t when);

/// The mark as PDF content operators in shown-page coordinates. `font` is
/// the resource name of a Helvetica font with WinAnsiEncoding ("/F1").
std::string mark_operators(const std::string& name, const std::string& date, const MarkBox& box,
                           const std::string& font);

/// Draws the mark on `cr`, whose user space is the shown page in points
/// with y downwards (as an image of the page is drawn), `page_height` high.
void draw_mark(cairo_t* cr, const std::string& name, const std::string& date, const MarkBox& box,
               double page_height);

/// The family of the script font the name is drawn in (for the record).
std::string mark_script_family();

/// Lets go of what cairo and fontconfig keep for the whole process (font
/// caches, the font configuration), at its end, when no thread draws any
/// more: leak checkers then find nothing left.
void release_font_caches();

} // namespace sim
