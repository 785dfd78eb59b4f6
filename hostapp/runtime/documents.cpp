// The open documents: opening a PDF into a tab, editing, saving, asking about
// unsaved changes, and the document events the plug-in hears.
#include "runtime/document_file.h"
#include "runtime/host_runtime.h"
#include "runtime/host_texts.h"
#include "runtime/seal_checker.h"
#include "runtime/text.h"

#include <algorithm>
#include <cstdio>
#include <poppler.h>

namespace qvhost {

namespace {

std::string file_title(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

// Searches the raw bytes without parsing the PDF: one occurrence of the four bytes anywhere in the
// file gives 1, none gives 0.
int document_kind_of(const std::vector<unsigned char>& bytes) {
    // An XFA form is a PDF whose interactive form carries an /XFA entry.
    static const std::string key = "/XFA";
    auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    return it != bytes.end() ? 1 : 0;
}

// Makes every check before any record exists, so a refused file leaves no document, tab or event
// behind and only fills `error`, when the caller passed one. After that the order is records,
// page, events, then the plug-in's callbacks. The returned document is owned by m_documents.
Document* HostRuntime::open_document(const std::filesystem::path& path, std::string* error,
                                     OpenedBy by) {
    const std::string name = file_title(path.string());
    auto fail = [&](HostText reason) -> Document* {
        if (error)
            *error = host_text(HostText::open_failed, m_language, name) + "\n\n" +
                     host_text(reason, m_language);
        return nullptr;
    };
    std::vector<unsigned char> bytes;
    if (!read_regular_file(path, bytes))
        return fail(HostText::open_unreadable);
    static const std::string magic = "%PDF-";
    // The size is tested first because std::equal reads five bytes from the start: a file of three
    // bytes would be read past its end.
    if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin()))
        return fail(HostText::open_not_a_pdf);
    // A file that only starts like a PDF would show as an empty page: it is
    // refused as clearly as any other file that is no PDF.
    {
        // The GBytes borrows the vector's memory without copying it, so `bytes` must not be moved
        // or changed until the trial document is released at the end of this block.
        GBytes* gb = g_bytes_new_static(bytes.data(), bytes.size());
        PopplerDocument* pdf = poppler_document_new_from_bytes(gb, nullptr, nullptr);
        g_bytes_unref(gb);
        if (!pdf)
            return fail(HostText::open_not_a_pdf);
        g_object_unref(pdf);
    }
    auto doc = std::make_unique<Document>();
    auto tab = std::make_unique<Tab>();
    // Taken before the owners are moved into the lists. The objects stay where they are on the
    // heap, so both pointers remain good afterwards.
    Document* d = doc.get();
    Tab* t = tab.get();
    {
        // Ids, fields and both insertions share one lock, so a thread holding the mutex never
        // finds a document without its tab. The lock ends before the plug-in is called, which may
        // come back through document_path or document_kind and take the same mutex.
        std::lock_guard lock(mutex);
        doc->id = m_next_document_id++;
        std::error_code ec;
        // An absolute path keeps a later save on the same file even if the working directory
        // changes. Normalising works on the text alone: /a/./b/../c.pdf becomes /a/c.pdf.
        auto absolute = std::filesystem::absolute(path, ec);
        doc->path = (ec ? path : absolute).lexically_normal().string();
        // Must come before the next line, which moves the contents out of `bytes`.
        doc->kind = document_kind_of(bytes);
        doc->bytes = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
        doc->tab = t;
        tab->id = m_next_tab_id++;
        tab->title = to_utf16(file_title(d->path));
        tab->document = d;
        m_documents.push_back(std::move(doc));
        m_tabs.push_back(std::move(tab));
    }
    m_frontend->create_tab_page(*t, true);
    const int index = tab_index(*t);
    emit({{"event", "document_opened"},
          {"document", d->id},
          {"path", d->path},
          {"kind", d->kind},
          {"tab", t->id},
          {"index", index},
          {"by", by == OpenedBy::plugin ? "plugin" : "host"}});
    emit({{"event", "tab_opened"},
          {"tab", t->id},
          {"title", to_utf8(t->title)},
          {"plugin", false},
          {"index", index}});
    if (m_seal_checker) {
        // Set before the check starts: set afterwards, it could overwrite the `done` of a report
        // that signatures_arrived had already taken in.
        t->seal_check = SealCheck::pending;
        m_seal_checker->check(t->id, d->bytes);
    }
    // The plug-in hears that the document opened before tab_activated tells it that the document
    // is the active one.
    fire_document_opened(d);
    tab_activated(t);
    m_frontend->show_tab(*t);
    return d;
}

// An empty path gives 0 without a box; any other failure shows the reason first and then gives 0.
int HostRuntime::open_document_tab(const std::u16string& path) {
    if (path.empty())
        return 0;
    std::string error;
    if (open_document(to_utf8(path), &error, OpenedBy::plugin))
        return 1;
    // The same box as File > Open's.
    show_error_box(error);
    return 0;
}

// Finds the tab again by its id, since it may have closed while the check ran. A report for a
// closed tab, or for one without a document, is dropped.
void HostRuntime::signatures_arrived(QvTabId id, const SignatureReport& report) {
    Tab* t = find_tab(id);
    if (!t || !t->open || !t->document)
        return;
    t->seal_check = SealCheck::done;
    t->signatures = report;
    emit({{"event", "signatures_checked"},
          {"tab", t->id},
          {"document", t->document->id},
          {"path", t->document->path},
          {"signatures", signatures_json(report, m_language)}});
    m_frontend->signatures_checked(*t);
}

bool HostRuntime::edit_active_document() {
    Document* d = active_document();
    if (!d)
        return false;
    {
        // document_modified reads this flag under the same mutex.
        std::lock_guard lock(mutex);
        d->modified = true;
    }
    m_frontend->document_changed(*d);
    emit({{"event", "document_changed"}, {"document", d->id}, {"modified", true}});
    return true;
}

bool HostRuntime::save_active_document(std::string* error) {
    Document* d = active_document();
    if (!d) {
        if (error)
            *error = "no active document";
        return false;
    }
    return save_document(*d, error);
}

bool HostRuntime::save_document(Document& document, std::string* error) {
    Document* d = &document;
    // Written beside the file first, then moved over it, so a failed save never
    // leaves a half-written document.
    const std::filesystem::path target = save_target(d->path);
    auto fail = [&] {
        if (error)
            *error = host_text(HostText::save_failed, m_language, file_title(d->path)) + "\n\n" +
                     host_text(HostText::save_failed_detail, m_language);
        return false;
    };
    if (!d->bytes)
        return fail();
    const std::filesystem::path temp = write_beside(target, *d->bytes);
    if (temp.empty())
        return fail();
    // The new file lies in the target's own folder, so the rename replaces the target in one step
    // and a reader finds either the old file or the new one, whole.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail();
    }
    {
        std::lock_guard lock(mutex);
        // Cleared only once the rename has succeeded: after any earlier failure the document still
        // counts as modified.
        d->modified = false;
    }
    m_frontend->document_changed(*d);
    emit({{"event", "document_changed"}, {"document", d->id}, {"modified", false}});
    return true;
}

void HostRuntime::show_error_box(const std::string& text) {
    MessageBoxInfo box;
    box.type = QV_MB_ERROR;
    box.text = to_utf16(text);
    box.caption = title();
    show_message_box(box);
}

// True means the caller may go on. Discarding leaves the modified flag set, so the result and not
// the flag tells what was decided. A save that fails counts as a refusal, after its error box.
bool HostRuntime::settle_unsaved(Document& doc) {
    switch (ask_about_unsaved(doc)) {
    case UnsavedChoice::save: {
        std::string error;
        if (!save_document(doc, &error)) {
            show_error_box(error);
            return false;
        }
        return true;
    }
    case UnsavedChoice::discard:
        return true;
    case UnsavedChoice::cancel:
        break;
    }
    return false;
}

HostRuntime::UnsavedChoice HostRuntime::ask_about_unsaved(const Document& doc) {
    MessageBoxInfo box;
    box.type = QV_MB_QUESTION | 3;
    box.caption = title();
    box.text =
        to_utf16(host_text(HostText::save_changes_question, m_language, file_title(doc.path)) +
                 "\n\n" + host_text(HostText::save_changes_detail, m_language));
    box.buttons = {{7, to_utf16(host_text(HostText::button_discard, m_language))},
                   {2, to_utf16(host_text(HostText::button_cancel, m_language))},
                   {6, to_utf16(host_text(HostText::button_save, m_language))}};
    // The numbers are the answers given to the buttons above. Any other one, such as the 1 of
    // Frontend's default, means cancel, so no change is dropped without a clear choice.
    switch (show_message_box(box)) {
    case 6:
        return UnsavedChoice::save;
    case 7:
        return UnsavedChoice::discard;
    default:
        return UnsavedChoice::cancel; // Cancel, the close box, or no answer at all
    }
}

bool HostRuntime::close_tab_asking(QvTabId id) {
    Tab* t = find_tab(id);
    if (!t || !t->open)
        return false;
    if (t->document && t->document->modified) {
        if (!settle_unsaved(*t->document))
            return false;
        // The box ran a nested loop: the tab may have gone meanwhile.
        t = find_tab(id);
        if (!t || !t->open)
            return false;
    }
    return close_tab(id);
}

bool HostRuntime::confirm_close_documents() {
    // Closes nothing itself. The first refusal stops the round, and documents already saved in it
    // stay saved.
    for (Tab* t : open_tabs()) {
        if (!t->open || !t->document || !t->document->modified)
            continue;
        // The document in question is the one on screen while it is asked about.
        tab_activated(t);
        m_frontend->show_tab(*t);
        if (!settle_unsaved(*t->document))
            return false;
    }
    return true;
}

Document* HostRuntime::active_document() const {
    return m_active_tab && m_active_tab->open ? m_active_tab->document : nullptr;
}

// tab_activated changes m_active_tab under this mutex, so this is the form to call from outside
// the UI thread; the function table does so.
Document* HostRuntime::active_document_locked() const {
    std::lock_guard lock(mutex);
    return active_document();
}

// A closed tab counts as no tab, and activating the current one again does nothing, so the plug-in
// hears only real changes. For a plug-in's tab it gets a null document.
void HostRuntime::tab_activated(Tab* tab) {
    if (tab && !tab->open)
        tab = nullptr;
    if (tab == m_active_tab)
        return;
    {
        std::lock_guard lock(mutex);
        m_active_tab = tab;
    }
    emit({{"event", "tab_activated"}, {"tab", tab ? tab->id : 0}});
    fire_document_activated(active_document());
}

void HostRuntime::fire_document_opened(Document* doc) {
    // The handle is the Document's own address under another type; the function table casts it
    // back.
    if (document_event_record && document_event_record->on_document_opened)
        document_event_record->on_document_opened(reinterpret_cast<QvDocument*>(doc));
    refresh_element_states();
}

void HostRuntime::fire_document_activated(Document* doc) {
    if (document_event_record && document_event_record->on_document_activated)
        document_event_record->on_document_activated(reinterpret_cast<QvDocument*>(doc));
    refresh_element_states();
}

} // namespace qvhost
