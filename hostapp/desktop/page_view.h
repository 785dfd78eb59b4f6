// A document's pages, drawn one below the other at the view's width.
#pragma once

#include <gtk/gtk.h>
#include <memory>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;

namespace qvhost {

class PageView {
  public:
    /// Parses the document's bytes (held for as long as the view lives).
    explicit PageView(std::shared_ptr<const std::vector<unsigned char>> bytes);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    /// True when the bytes are a PDF document poppler can show.
    bool loaded() const { return m_pdf != nullptr; }
    /// The scrolled page that holds the drawing area; made on the first call.
    GtkWidget* widget();

  private:
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    void draw(GtkWidget* widget, cairo_t* cr);

    std::shared_ptr<const std::vector<unsigned char>> m_bytes;
    PopplerDocument* m_pdf = nullptr;
    GtkWidget* m_scrolled = nullptr;
    GtkWidget* m_area = nullptr;
    int m_last_width = 0;
};

} // namespace qvhost
