#include "runtime/host_texts.h"

#include "runtime/host_runtime.h"

namespace qvhost {

namespace {

struct Texts {
    const char* english;
    const char* german;
};

Texts texts_of(HostText text) {
    switch (text) {
    case HostText::menu_file:
        return {"_File", "_Datei"};
    case HostText::menu_edit:
        return {"_Edit", "_Bearbeiten"};
    case HostText::menu_view:
        return {"_View", "_Ansicht"};
    case HostText::item_open:
        return {"_Open…", "Ö_ffnen…"};
    case HostText::item_save:
        return {"_Save", "_Speichern"};
    case HostText::item_close_tab:
        return {"_Close tab", "Tab s_chließen"};
    case HostText::item_previous_tab:
        return {"_Previous tab", "_Vorheriger Tab"};
    case HostText::item_next_tab:
        return {"_Next tab", "_Nächster Tab"};
    case HostText::item_quit:
        return {"_Quit", "_Beenden"};
    case HostText::item_add_note:
        return {"Add _note", "_Notiz hinzufügen"};
    case HostText::item_language:
        return {"_Language", "_Sprache"};
    case HostText::tool_open:
        return {"Open", "Öffnen"};
    case HostText::tool_save:
        return {"Save", "Speichern"};
    case HostText::tool_add_note:
        return {"Add note", "Notiz hinzufügen"};
    case HostText::ribbon_home:
        return {"Home", "Start"};
    case HostText::ribbon_protect:
        return {"Protect", "Schützen"};
    case HostText::panel_signature:
        return {"Signature", "Signatur"};
    case HostText::close_tab_tooltip:
        return {"Close", "Schließen"};
    case HostText::chooser_title:
        return {"Open", "Öffnen"};
    case HostText::chooser_filter:
        return {"PDF documents", "PDF-Dokumente"};
    case HostText::button_ok:
        return {"_OK", "_OK"};
    case HostText::button_cancel:
        return {"_Cancel", "_Abbrechen"};
    case HostText::button_yes:
        return {"_Yes", "_Ja"};
    case HostText::button_no:
        return {"_No", "_Nein"};
    case HostText::button_open:
        return {"_Open", "Ö_ffnen"};
    case HostText::button_save:
        return {"_Save", "_Speichern"};
    case HostText::button_discard:
        return {"Close _without Saving", "_Ohne Speichern schließen"};
    case HostText::save_changes_question:
        return {"Save changes to document “%1” before closing?",
                "Änderungen am Dokument „%1“ vor dem Schließen speichern?"};
    case HostText::save_changes_detail:
        return {"If you don’t save, changes will be permanently lost.",
                "Wenn Sie nicht speichern, gehen die Änderungen verloren."};
    case HostText::open_failed:
        return {"Unable to open document “%1”.", "Das Dokument „%1“ kann nicht geöffnet werden."};
    case HostText::open_not_a_pdf:
        return {"The file is not a PDF document, or it is damaged.",
                "Die Datei ist kein PDF-Dokument oder sie ist beschädigt."};
    case HostText::open_unreadable:
        return {"The file cannot be read.", "Die Datei kann nicht gelesen werden."};
    case HostText::save_failed:
        return {"Unable to save document “%1”.",
                "Das Dokument „%1“ kann nicht gespeichert werden."};
    case HostText::save_failed_detail:
        return {"The disk may be full or the folder read-only. The file on disk is unchanged.",
                "Der Datenträger ist vielleicht voll oder der Ordner schreibgeschützt. Die Datei "
                "auf dem Datenträger ist unverändert."};
    }
    return {"", ""};
}

} // namespace

std::string host_text(HostText text, int language) {
    const Texts t = texts_of(text);
    return language == language_german ? t.german : t.english;
}

std::string host_text(HostText text, int language, const std::string& argument) {
    std::string s = host_text(text, language);
    if (const auto pos = s.find("%1"); pos != std::string::npos)
        s.replace(pos, 2, argument);
    return s;
}

} // namespace qvhost
