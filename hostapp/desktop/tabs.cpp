// The host's tabs: one notebook page per document or plug-in window.
#include "desktop/desktop_host.h"
#include "desktop/desktop_internal.h"
#include "desktop/page_view.h"
#include "desktop/seal_bar.h"
#include "runtime/host_texts.h"
#include "runtime/text.h"

namespace qvhost {

namespace {

void on_switch(GtkNotebook*, GtkWidget* page, guint, gpointer p) {
    safely([&] { host_of(p)->on_switch_page(page); });
}
void on_page_allocate(GtkWidget* page, GdkRectangle* alloc, gpointer p) {
    safely([&] { host_of(p)->on_page_size(page, alloc->width, alloc->height); });
}

struct CloseData {
    DesktopHost* host;
    GtkWidget* page;
};
void on_close_clicked(GtkWidget*, gpointer p) {
    auto* d = static_cast<CloseData*>(p);
    safely([&] { d->host->on_tab_close_clicked(d->page); });
}
void free_close_data(gpointer p, GClosure*) {
    delete static_cast<CloseData*>(p);
}

} // namespace

// ---- tabs ------------------------------------------------------------------------
GtkWidget* DesktopHost::build_notebook() {
    m_notebook = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(m_notebook), TRUE);
    g_signal_connect(m_notebook, "switch-page", G_CALLBACK(on_switch), this);
    return m_notebook;
}

GtkWidget* DesktopHost::make_tab_label(Tab& tab, GtkWidget* page) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* label = gtk_label_new(to_utf8(tab.title).c_str());
    gtk_widget_set_name(label, "tab-title");
    GtkWidget* close = gtk_button_new_from_icon_name("window-close", GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_widget_set_name(close, "tab-close");
    gtk_widget_set_tooltip_text(
        close, host_text(HostText::close_tab_tooltip, m_runtime->language()).c_str());
    g_signal_connect_data(close, "clicked", G_CALLBACK(on_close_clicked), new CloseData{this, page},
                          &free_close_data, GConnectFlags(0));
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    return box;
}

void* DesktopHost::create_tab_page(Tab& tab, bool activate) {
    GtkWidget* page = nullptr;
    void* container = nullptr;
    if (tab.document) {
        // The seal bar above the pages; it shows once the signatures are checked.
        auto doc_page = std::make_unique<DocumentPage>();
        doc_page->bar = std::make_unique<SealBar>();
        doc_page->view = std::make_unique<PageView>(tab.document->bytes);
        page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(page), doc_page->bar->widget(), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(page), doc_page->view->widget(), TRUE, TRUE, 0);
        m_views[page] = std::move(doc_page);
    } else {
        // The plug-in's tab: an empty box it fills with its own widgets.
        page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        container = page;
    }
    gtk_widget_set_hexpand(page, TRUE);
    gtk_widget_set_vexpand(page, TRUE);
    g_signal_connect(page, "size-allocate", G_CALLBACK(on_page_allocate), this);
    m_pages[page] = &tab;
    tab.native_page = page;
    GtkAllocation alloc;
    gtk_widget_get_allocation(m_notebook, &alloc);
    if (alloc.width > 1) {
        tab.width = alloc.width;
        tab.height = std::max(1, alloc.height - 30);
    }
    gtk_widget_show_all(page);
    const int index =
        gtk_notebook_append_page(GTK_NOTEBOOK(m_notebook), page, make_tab_label(tab, page));
    gtk_notebook_set_tab_reorderable(GTK_NOTEBOOK(m_notebook), page, TRUE);
    if (activate)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_notebook), index);
    return container;
}

void DesktopHost::destroy_tab_page(Tab& tab) {
    auto* page = static_cast<GtkWidget*>(tab.native_page);
    if (!page)
        return;
    tab.native_page = nullptr;
    m_pages.erase(page);
    const int index = gtk_notebook_page_num(GTK_NOTEBOOK(m_notebook), page);
    if (index >= 0)
        gtk_notebook_remove_page(GTK_NOTEBOOK(m_notebook), index);
    m_views.erase(page);
    update_title();
}

void DesktopHost::show_tab(Tab& tab) {
    auto* page = static_cast<GtkWidget*>(tab.native_page);
    if (!page)
        return;
    const int index = gtk_notebook_page_num(GTK_NOTEBOOK(m_notebook), page);
    if (index >= 0 && gtk_notebook_get_current_page(GTK_NOTEBOOK(m_notebook)) != index)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_notebook), index);
    update_title();
}

Tab* DesktopHost::tab_of_page(GtkWidget* page) {
    auto it = m_pages.find(page);
    return it == m_pages.end() ? nullptr : it->second;
}

void DesktopHost::on_switch_page(GtkWidget* page) {
    Tab* t = tab_of_page(page);
    if (t && m_runtime)
        m_runtime->tab_activated(t);
    update_title();
}

GtkWidget* DesktopHost::close_button_of(GtkWidget* page) {
    GtkWidget* label_box = gtk_notebook_get_tab_label(GTK_NOTEBOOK(m_notebook), page);
    if (!label_box || !GTK_IS_CONTAINER(label_box))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(label_box));
    for (GList* l = children; l; l = l->next)
        if (GTK_IS_BUTTON(l->data))
            found = GTK_WIDGET(l->data);
    g_list_free(children);
    return found;
}

// A document with unsaved changes is asked about before its tab closes.
void DesktopHost::on_tab_close_clicked(GtkWidget* page) {
    if (Tab* t = tab_of_page(page))
        m_runtime->close_tab_asking(t->id);
}

void DesktopHost::on_close_active_tab() {
    if (Tab* t = m_runtime->active_tab())
        m_runtime->close_tab_asking(t->id);
}

void DesktopHost::on_page_size(GtkWidget* page, int width, int height) {
    if (Tab* t = tab_of_page(page))
        m_runtime->tab_resized(*t, width, height);
}

DesktopHost::DocumentPage::~DocumentPage() = default;

void DesktopHost::signatures_checked(Tab& tab) {
    const auto it = m_views.find(static_cast<GtkWidget*>(tab.native_page));
    if (it != m_views.end())
        it->second->bar->show(tab.signatures, m_runtime->language());
}

nlohmann::json DesktopHost::seal_bar(QvTabId id) {
    Tab* tab = m_runtime->find_tab(id);
    const auto it = tab ? m_views.find(static_cast<GtkWidget*>(tab->native_page)) : m_views.end();
    return it == m_views.end() ? nlohmann::json(nullptr) : it->second->bar->state();
}

void DesktopHost::document_changed(Document& doc) {
    if (doc.tab && doc.tab->native_page) {
        auto* page = static_cast<GtkWidget*>(doc.tab->native_page);
        GtkWidget* label_box = gtk_notebook_get_tab_label(GTK_NOTEBOOK(m_notebook), page);
        if (label_box) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(label_box));
            if (children && GTK_IS_LABEL(children->data)) {
                std::string text = to_utf8(doc.tab->title) + (doc.modified ? " *" : "");
                gtk_label_set_text(GTK_LABEL(children->data), text.c_str());
            }
            g_list_free(children);
        }
    }
    update_title();
}

} // namespace qvhost
