#include "desktop/page_view.h"

#include "desktop/desktop_internal.h"

#include <algorithm>
#include <poppler.h>

namespace qvhost {

namespace {
constexpr int page_gap = 12;
} // namespace

PageView::PageView(std::shared_ptr<const std::vector<unsigned char>> bytes)
    : m_bytes(std::move(bytes)) {
    if (!m_bytes)
        return;
    GBytes* gb = g_bytes_new_static(m_bytes->data(), m_bytes->size());
    m_pdf = poppler_document_new_from_bytes(gb, nullptr, nullptr);
    g_bytes_unref(gb);
}

PageView::~PageView() {
    if (m_scrolled) {
        // The view holds its page and its drawing area: the window may have
        // destroyed both already (at the host's end), and the area must still be
        // there to be let go of.
        g_signal_handlers_disconnect_by_data(m_area, this);
        gtk_widget_destroy(m_scrolled);
        g_object_unref(m_area);
        g_object_unref(m_scrolled);
    }
    if (m_pdf)
        g_object_unref(m_pdf);
}

GtkWidget* PageView::widget() {
    if (m_scrolled)
        return m_scrolled;
    m_scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    g_object_ref_sink(m_scrolled);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    m_area = gtk_drawing_area_new();
    g_object_ref_sink(m_area);
    g_signal_connect(m_area, "draw", G_CALLBACK(&PageView::on_draw), this);
    gtk_container_add(GTK_CONTAINER(m_scrolled), m_area);
    return m_scrolled;
}

gboolean PageView::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    safely([&] { static_cast<PageView*>(self)->draw(widget, cr); });
    return TRUE;
}

void PageView::draw(GtkWidget* widget, cairo_t* cr) {
    const int width = gtk_widget_get_allocated_width(widget);
    cairo_set_source_rgb(cr, 0.82, 0.83, 0.85);
    cairo_paint(cr);
    if (!m_pdf)
        return;
    const int n = poppler_document_get_n_pages(m_pdf);
    double y = page_gap;
    for (int i = 0; i < n; ++i) {
        PopplerPage* page = poppler_document_get_page(m_pdf, i);
        if (!page)
            continue;
        double pw = 0, ph = 0;
        poppler_page_get_size(page, &pw, &ph);
        // Zoom to width: the page fills the view less a margin on each side.
        const double scale = std::max(0.05, (width - 2.0 * page_gap) / pw);
        cairo_save(cr);
        cairo_translate(cr, page_gap, y);
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, pw, ph);
        cairo_fill(cr);
        poppler_page_render(page, cr);
        cairo_restore(cr);
        y += ph * scale + page_gap;
        g_object_unref(page);
    }
    const int needed = static_cast<int>(y);
    if (gtk_widget_get_allocated_height(widget) != needed && m_last_width != width) {
        m_last_width = width;
        gtk_widget_set_size_request(widget, -1, needed);
    }
}

} // namespace qvhost
