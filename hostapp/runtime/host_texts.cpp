/*
 * Holds the host's own interface texts in English and German and fills in their placeholders. A
 * lookup goes from the HostText value through one switch to a pair of literals, and the language
 * identifier picks one of the two. The overloads with arguments fetch the pattern the same way and
 * then replace "%1" to "%9" in it. Nothing is cached or shared, so a text fetched before a
 * language change stays in the old language until the caller asks again.
 */
#include "runtime/host_texts.h"

#include "runtime/host_runtime.h"

#include <vector>

namespace qvhost {

namespace {

// Both pointers refer to string literals, so copies of the pair stay valid for the whole run.
struct Texts {
    const char* english;
    const char* german;
};

// Each case returns both languages together, so a new text cannot be added in one and forgotten in
// the other. Placeholders must carry the same numbers in both, since callers pass the same
// arguments for either language.
Texts texts_of(HostText text) {
    switch (text) {
    case HostText::menu_file:
        // The underscore marks the access key, as in GTK labels; the tool_ texts further down
        // carry none.
        return {"_File", "_Datei"};
    case HostText::menu_edit:
        return {"_Edit", "_Bearbeiten"};
    case HostText::menu_view:
        return {"_View", "_Ansicht"};
    case HostText::item_open:
        // Within one menu the marked letters have to differ. From open to quit they are O, S, C,
        // P, N, Q in English and F, S, C, V, N, B in German, which is why some stand inside the
        // word.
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
        // W and O keep this button's key apart from Save (S in both languages) and Cancel (C and
        // A).
        return {"Close _without Saving", "_Ohne Speichern schließen"};
    case HostText::save_changes_question:
        // The quotation marks belong to the pattern and differ by language, so the name is passed
        // without any.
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
    case HostText::seal_line:
        // %3 takes one of the seal_state texts. The English ones go on in lower case after the
        // colon, while the German ones are full sentences and start with a capital.
        return {"Signed by %1 (%2): %3", "Signiert von %1 (%2): %3"};
    case HostText::seal_state_valid:
        return {"the signature is valid and the document has not been changed since it was "
                "signed.",
                "Die Signatur ist gültig, und das Dokument wurde seit dem Signieren nicht "
                "verändert."};
    case HostText::seal_state_changed:
        // %1 takes a seal_reason text, which therefore has no capital at the start and no full
        // stop.
        return {"the document was changed after it was signed (%1).",
                "Das Dokument wurde nach dem Signieren verändert (%1)."};
    case HostText::seal_state_unverifiable:
        return {"the signature cannot be verified (%1).",
                "Die Signatur kann nicht geprüft werden (%1)."};
    case HostText::seal_unknown_signer:
        // Stands in for %1 of seal_line; the German is in the dative because it follows "von". The
        // unknown issuer below follows the same rule.
        return {"an unknown signer", "einem unbekannten Unterzeichner"};
    case HostText::seal_unknown_time:
        return {"date unknown", "Datum unbekannt"};
    case HostText::seal_time_format:
        // These are strftime fields, not placeholders: no digit from 1 to 9 follows a percent
        // sign, so host_text() leaves them as they are.
        return {"%Y-%m-%d %H:%M", "%d.%m.%Y, %H:%M"};
    case HostText::seal_reason_digest_mismatch:
        // The German "sein" refers to the document, so this reason fits seal_state_changed; "ihr"
        // in the unsupported format text refers to the signature and fits seal_state_unverifiable.
        return {"its content differs from what was signed",
                "sein Inhalt weicht vom signierten Inhalt ab"};
    case HostText::seal_reason_appended:
        return {"content was added after signing", "nach dem Signieren wurde Inhalt angefügt"};
    case HostText::seal_reason_range_incomplete:
        return {"the signature does not cover the whole document",
                "die Signatur deckt nicht das ganze Dokument ab"};
    case HostText::seal_reason_range_unreadable:
        return {"the signed part of the file cannot be read",
                "der signierte Teil der Datei kann nicht gelesen werden"};
    case HostText::seal_reason_signature_invalid:
        return {"the signature value is not valid", "der Signaturwert ist ungültig"};
    case HostText::seal_reason_decoding_error:
        return {"the signature data is malformed", "die Signaturdaten sind fehlerhaft"};
    case HostText::seal_reason_verification_failed:
        return {"the check failed", "die Prüfung ist fehlgeschlagen"};
    case HostText::seal_reason_not_found:
        return {"the signature data is missing", "die Signaturdaten fehlen"};
    case HostText::seal_reason_not_verified:
        return {"the signature was not checked", "die Signatur wurde nicht geprüft"};
    case HostText::seal_reason_unsupported_format:
        return {"its signature format is not supported",
                "ihr Signaturformat wird nicht unterstützt"};
    case HostText::seal_reason_unknown_issuer:
        // This reason has a placeholder of its own and must be filled before it is passed on as an
        // argument. Inserted unfilled, its "%1" would show up literally, because arguments are not
        // searched.
        return {"the signer's certificate is from an issuer that is not trusted: %1",
                "das Zertifikat des Unterzeichners stammt von einem nicht vertrauenswürdigen "
                "Aussteller: %1"};
    case HostText::seal_reason_outside_validity:
        return {"the signer's certificate has expired or is not yet valid",
                "das Zertifikat des Unterzeichners ist abgelaufen oder noch nicht gültig"};
    case HostText::seal_reason_not_for_signing:
        return {"the signer's certificate is not meant for signing documents",
                "das Zertifikat des Unterzeichners ist nicht zum Signieren von Dokumenten "
                "bestimmt"};
    case HostText::seal_reason_certificate_error:
        return {"the signer's certificate cannot be checked",
                "das Zertifikat des Unterzeichners kann nicht geprüft werden"};
    case HostText::seal_certificate:
        return {"Certificate of %1, issued by %2", "Zertifikat von %1, ausgestellt von %2"};
    case HostText::seal_unknown_issuer:
        return {"an unknown issuer", "einem unbekannten Aussteller"};
    }
    // A value without a case gets empty strings rather than null pointers, which std::string could
    // not be built from.
    return {"", ""};
}

} // namespace

std::string host_text(HostText text, int language) {
    const Texts t = texts_of(text);
    // Everything but German falls back to English: 1031 gives the German text, 1033 or an unknown
    // identifier the English one.
    return language == language_german ? t.german : t.english;
}

std::string host_text(HostText text, int language, const std::string& argument) {
    // The braces select the initializer_list overload; without them this function would call
    // itself forever.
    return host_text(text, language, {argument});
}

std::string host_text(HostText text, int language, std::initializer_list<std::string> arguments) {
    const std::string pattern = host_text(text, language);
    // Copied to a vector because an initializer_list has no index operator.
    const std::vector<std::string> args(arguments);
    // One pass over the pattern: "%N" becomes argument N, so an argument's own
    // text (a name with "%2" in it) is never read as a placeholder.
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The zero stands for "nothing follows", so a percent sign at the very end is copied as it
        // is.
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        // Only one digit counts, so "%10" is argument 1 followed by "0". A number beyond the
        // arguments stays visible: "%3" with two arguments is copied unchanged. The range test
        // comes before the subtraction, so the index is never negative.
        if (pattern[i] == '%' && next >= '1' && next <= '9' &&
            static_cast<std::size_t>(next - '1') < args.size()) {
            // With the arguments "A %2" and "B", "Certificate of %1, issued by %2" becomes
            // "Certificate of A %2, issued by B".
            out += args[static_cast<std::size_t>(next - '1')];
            // Steps onto the digit; the loop's own increment then moves past it.
            ++i;
        } else {
            // Copying byte by byte keeps UTF-8 intact, since no byte of a multi-byte character
            // equals a percent sign or a digit.
            out += pattern[i];
        }
    }
    return out;
}

} // namespace qvhost
