/*
 * Places a signer's mark on a page and renders it in two forms, PDF operators and cairo drawing
 * calls. `mark_box` gives the rectangle, and `layout` turns that into baselines, sizes and bracket
 * corners that both renderers use, which keeps the two looking alike. The PDF form measures on a
 * throwaway context, the drawn form on the caller's own. The script font is chosen once per
 * process and shared by both.
 */
#include "signature_mark.h"

#include "pdf_text.h"

#include <algorithm>
#include <cairo.h>
#include <ctime>
#include <fontconfig/fontconfig.h>
#include <memory>

namespace sim {
namespace {

// The mark's design size in points; smaller pages get it scaled down.
constexpr double kWidth = 180;
constexpr double kHeight = 56;
constexpr double kMargin = 24;
// The size before fitting; `layout` lowers it for a name too wide for the box.
constexpr double kNameSize = 24;

struct Rgb {
    double r, g, b;
};
constexpr Rgb kInk{0.05, 0.13, 0.45};
constexpr Rgb kBracket{0.12, 0.25, 0.55};
constexpr double kGrey = 0.35;

struct CairoFree {
    void operator()(cairo_t* p) const { cairo_destroy(p); }
};
using Context = std::unique_ptr<cairo_t, CairoFree>;

// Lists the fonts that carry this family instead of asking for the best match, because a match
// would return some substitute even when the family is absent.
bool family_installed(const char* family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    const bool found = fonts && fonts->nfont > 0;
    // The list, the field set and the pattern each belong to this function, so `found` is read
    // before they are destroyed.
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    return found;
}

struct Script {
    const char* family;
    cairo_font_slant_t slant;
};

/// The handwriting-like script when it is installed (Debian's
/// fonts-dancingscript), else an italic serif.
const Script& script() {
    // Set up on first use, once even with several threads. A font installed later is not noticed
    // until the process restarts.
    static const Script chosen =
        family_installed("Dancing Script") ? Script{"Dancing Script", CAIRO_FONT_SLANT_NORMAL}
        : family_installed("DejaVu Serif") ? Script{"DejaVu Serif", CAIRO_FONT_SLANT_ITALIC}
                                           : Script{"serif", CAIRO_FONT_SLANT_ITALIC};
    return chosen;
}

/// Whether the current font of `cr` has a glyph for every character.
bool has_every_glyph(cairo_t* cr, const std::string& text) {
    // Starting from null makes cairo allocate the array, which must go back through
    // `cairo_glyph_free`. The scaled font is only borrowed from `cr` and must not be destroyed.
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text.c_str(), static_cast<int>(text.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) != CAIRO_STATUS_SUCCESS)
        return false;
    bool all = true;
    // Index 0 is the font's missing-glyph entry. An empty text has no glyphs and so passes.
    for (int i = 0; i < count; ++i)
        all = all && glyphs[i].index != 0;
    cairo_glyph_free(glyphs);
    return all;
}

/// Sets the script font for `name` at `size` on `cr`; a name the script
/// lacks glyphs for is set in an italic serif that has them.
void set_name_font(cairo_t* cr, const std::string& name, double size) {
    // The script must be selected first, as the check looks at whichever font is current on `cr`.
    cairo_select_font_face(cr, script().family, script().slant, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    if (!has_every_glyph(cr, name)) {
        cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_ITALIC, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, size);
    }
}

/// The mark's parts in shown-page coordinates (y upwards).
struct Layout {
    double scale;
    double text_left;
    double label_y, name_y, date_y;
    double label_size, date_size;
    double name_size; ///< fitted to the box
    double top, bottom, bracket_x, bracket_tick;
};

// Leaves the name's font selected on `cr` at the fitted size. `mark_operators` relies on this when
// it takes the outlines straight afterwards.
Layout layout(cairo_t* cr, const std::string& name, const MarkBox& box) {
    Layout l{};
    // Width alone gives the scale, since `mark_box` keeps the design's proportions. A box 90
    // points wide gives 0.5, which puts the label 22 points above its bottom edge.
    l.scale = box.width / kWidth;
    const double s = l.scale;
    l.text_left = box.left + 10 * s;
    l.label_y = box.bottom + 44 * s;
    l.name_y = box.bottom + 17 * s;
    l.date_y = box.bottom + 5 * s;
    l.label_size = 7 * s;
    l.date_size = 6.5 * s;
    l.top = box.bottom + box.height - 2 * s;
    l.bottom = box.bottom + 2 * s;
    l.bracket_x = box.left + 3 * s;
    l.bracket_tick = 5 * s;
    l.name_size = kNameSize * s;
    set_name_font(cr, name, l.name_size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, name.c_str(), &ext);
    // Text starts 10 units in, and 6 more stay free at the right. In a full-size box that leaves
    // 164 points, so a name measuring 328 at size 24 is set at 12.
    const double room = box.width - 16 * s;
    if (ext.x_advance > room && ext.x_advance > 0)
        l.name_size *= room / ext.x_advance;
    set_name_font(cr, name, l.name_size);
    return l;
}

/// A scratch context for measuring text and taking glyph outlines.
Context scratch() {
    // One pixel is enough because nothing is painted here. The context keeps its own reference to
    // the surface, so ours can be dropped at once.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    Context cr(cairo_create(surface));
    cairo_surface_destroy(surface);
    return cr;
}

std::string rgb(const Rgb& c, const char* op) {
    return pdf_number(c.r) + " " + pdf_number(c.g) + " " + pdf_number(c.b) + " " + op + "\n";
}

// `mode` must end in a space, because the font name follows it directly.
std::string text_at(const std::string& font, double size, double x, double y,
                    const std::string& utf8, const char* mode = "0 Tr ") {
    return std::string("BT ") + mode + font + " " + pdf_number(size) + " Tf " + pdf_number(x) +
           " " + pdf_number(y) + " Td " + pdf_literal(win_ansi(utf8)) + " Tj ET\n";
}

} // namespace

MarkBox mark_box(double page_width, double page_height, const std::optional<MarkPlace>& place,
                 int stack) {
    // On a 100 x 100 page the margin is 10 and the width decides the fit: 80 / 180 = 0.444, giving
    // a box of 80 x 24.9.
    const double margin = std::min(kMargin, std::min(page_width, page_height) / 10);
    const double fit =
        std::min({1.0, (page_width - 2 * margin) / kWidth, (page_height - 2 * margin) / kHeight});
    // The floor keeps the scale above zero when the page leaves no room between its margins.
    const double scale = std::max(fit, 0.05);
    MarkBox box{0, 0, kWidth * scale, kHeight * scale};
    if (place) {
        box.left = place->x - box.width / 2;
        box.bottom = place->y - box.height / 2;
    } else {
        box.left = page_width - margin - box.width;
        // On a 612 x 792 page the first mark has its bottom at 24 and the next at 24 + 56 + 12 =
        // 92.
        box.bottom = margin + stack * (box.height + margin / 2);
    }
    // A click at x = 10 would put a full-size box at -80, and this moves it to 0. The inner `max`
    // keeps the upper bound from falling below the lower one, which `std::clamp` does not allow.
    box.left = std::clamp(box.left, 0.0, std::max(0.0, page_width - box.width));
    box.bottom = std::clamp(box.bottom, 0.0, std::max(0.0, page_height - box.height));
    return box;
}

std::string mark_date(std::int64_t when) {
    std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
    // The reentrant call fills a local `tm`, so threads share no buffer. A `when` of 0 gives
    // "1970-01-01 00:00:00 UTC".
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

std::string mark_operators(const std::string& name, const std::string& date, const MarkBox& box,
                           const std::string& font) {
    Context cr = scratch();
    const Layout l = layout(cr.get(), name, box);
    // Paired with the closing `Q`, so the colours, line width and text mode set between them do
    // not reach the page content that follows.
    std::string ops = "q\n";
    ops += rgb(kBracket, "RG") + pdf_number(0.8 * l.scale) + " w\n";
    ops += pdf_number(l.bracket_x + l.bracket_tick) + " " + pdf_number(l.top) + " m " +
           pdf_number(l.bracket_x) + " " + pdf_number(l.top) + " l " + pdf_number(l.bracket_x) +
           " " + pdf_number(l.bottom) + " l " + pdf_number(l.bracket_x + l.bracket_tick) + " " +
           pdf_number(l.bottom) + " l S\n";
    ops += pdf_number(kGrey) + " g\n" +
           text_at(font, l.label_size, l.text_left, l.label_y, "DocuSigned by:");
    // The name's outlines, taken from the script font in cairo's y-down space.
    cairo_move_to(cr.get(), 0, 0);
    // Starting at the origin makes the outline coordinates relative to the name's baseline, which
    // is what `point` expects.
    cairo_text_path(cr.get(), name.c_str());
    cairo_path_t* path = cairo_copy_path(cr.get());
    ops += rgb(kInk, "rg");
    // Cairo gives heights above the baseline as negative, so subtracting turns y = -5 into 5
    // points above `name_y`.
    auto point = [&](const cairo_path_data_t& p) {
        return pdf_number(l.text_left + p.point.x) + " " + pdf_number(l.name_y - p.point.y) + " ";
    };
    bool any = false;
    // `header.length` counts the header and its points, so each step lands on the next header, and
    // the points of a segment start at `d[1]`.
    for (int i = 0; path && i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            ops += point(d[1]) + "m\n";
            break;
        case CAIRO_PATH_LINE_TO:
            ops += point(d[1]) + "l\n";
            break;
        case CAIRO_PATH_CURVE_TO:
            ops += point(d[1]) + point(d[2]) + point(d[3]) + "c\n";
            break;
        case CAIRO_PATH_CLOSE_PATH:
            ops += "h\n";
            break;
        }
        any = true;
    }
    if (path)
        cairo_path_destroy(path);
    // All glyphs form one path filled once; without a segment there is no path for `f` to paint.
    if (any)
        ops += "f\n";
    // The same name as invisible text over the outlines (rendering mode 3;
    // the mode is part of the graphics state, so every text sets its own).
    ops += text_at(font, l.name_size * 0.7, l.text_left, l.name_y, name, "3 Tr ");
    // The fill colour is still the name's ink here, so grey has to be set again for the date.
    ops += pdf_number(kGrey) + " g\n" + text_at(font, l.date_size, l.text_left, l.date_y, date);
    ops += "Q\n";
    return ops;
}

void draw_mark(cairo_t* cr, const std::string& name, const std::string& date, const MarkBox& box,
               double page_height) {
    // `layout` already changes the font on the caller's context, so the state is saved before it
    // runs.
    cairo_save(cr);
    const Layout l = layout(cr, name, box);
    // Shown-page y (upwards) to the image's y (downwards).
    auto y = [&](double v) { return page_height - v; };
    cairo_set_source_rgb(cr, kBracket.r, kBracket.g, kBracket.b);
    cairo_set_line_width(cr, 0.8 * l.scale);
    cairo_move_to(cr, l.bracket_x + l.bracket_tick, y(l.top));
    cairo_line_to(cr, l.bracket_x, y(l.top));
    cairo_line_to(cr, l.bracket_x, y(l.bottom));
    cairo_line_to(cr, l.bracket_x + l.bracket_tick, y(l.bottom));
    cairo_stroke(cr);
    // `layout` left the name's font selected, so the label and date need their own. For the same
    // reason the name's font is set again before the name is drawn.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, kGrey, kGrey, kGrey);
    cairo_set_font_size(cr, l.label_size);
    cairo_move_to(cr, l.text_left, y(l.label_y));
    cairo_show_text(cr, "DocuSigned by:");
    cairo_set_font_size(cr, l.date_size);
    cairo_move_to(cr, l.text_left, y(l.date_y));
    cairo_show_text(cr, date.c_str());
    set_name_font(cr, name, l.name_size);
    cairo_set_source_rgb(cr, kInk.r, kInk.g, kInk.b);
    cairo_move_to(cr, l.text_left, y(l.name_y));
    cairo_show_text(cr, name.c_str());
    cairo_restore(cr);
}

// Names the choice made for the process, not the serif that a single name may fall back to.
std::string mark_script_family() {
    return script().family;
}

void release_font_caches() {
    // Cairo goes first because its font caches can hold fontconfig objects, which must be released
    // before `FcFini`.
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace sim
