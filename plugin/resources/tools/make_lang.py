#!/usr/bin/env python3
"""Writes the module's string tables and dialog texts (English 1033, German 1031)
as data/lang/en.json and data/lang/de.json. The English texts are the product's
own wording, kept exactly as the product shows them."""
import json
import os

SUPPORT = "Please contact Quarvel support at support@quarvel.example."

EN = {
    6000: "Chtml",
    6001: "DocuSign",
    6002: "Login to DocuSign",
    6003: "Sign with DocuSign",
    6004: "Send via DocuSign",
    6005: "Sign PDFs with DocuSign",
    6006: "Logout of DocuSign",
    6007: "DocuSign",
    6008: "Please open/select a local document.",
    6009: "Please save your document changes.",
    6010: "You are now logged out of DocuSign.",
    6011: "You are now logged in to DocuSign.",
    6012: "Document sent! This tab will now be closed.",
    6013: "Invalid email and/or password. Are you sure this DocuSign account is activated?",
    6014: "There may be some characters cannot be supported. Please check.",
    6015: "Please enter a valid email.",
    6016: "Please enter a valid password.",
    6017: "Please fill in all boxes.",
    6018: "Please do not input '&' or '<' .",
    6019: "DocuSign requires an Internet connection. ",
    6020: "Internet connection lost. ",
    6021: "Passwords must be at least 6 characters long.",
    6022: "Passwords must not contain '<' or '>'.",
    6023: "The passwords entered do not match. Please try again.",
    6024: "To activate your DocuSign account please check your email.",
    6025: "Please try another email or name because the combination of email and name entered already exists.",
    6026: "Draft saved. This tab will now be closed.",
    6027: "Document changes discarded. This tab will now be closed.",
    6028: "Unanble to send the document. Please try again.",
    6029: "Your DocuSign session has ended. Please log in again.",
    6030: "This XFA form might be corrupted or you might have lost Internet connection. Please check and then try again.",
    6031: "Unable to open ",
    6032: "An unexpected error occurred. " + SUPPORT,
    6033: "Upload in progress. Please wait.",
    6034: "Name must not exceed 1000 characters.",
    6035: "The print button is not supported yet. Please download the document and print locally.",
    6036: "Only one PDF can be DocuSigned at a time. To process a new PDF, please close currently opened one.",
    6037: "The envelope allowance for the account has been exceeded.",
    6038: "You have finished it. Please check your activities or the signed PDF in your mailbox.",
    6040: "DocuSign Server Error: unable to log in. Please try again.",
    6041: "DocuSign Server Error: unable to upload the document.",
    6042: "DocuSign Server Error: unknown error.",
    6044: "Sign PDFs with DocuSign",
    6045: "DocuSi&gn",
    6046: "[online] ",
    6051: "Sign with DocuSign",
    6052: "Send via DocuSign",
    6053: "Login to DocuSign",
    6054: "Logout of DocuSign",
    6055: "It works",
    6056: "Signed, but the copy could not be fetched: %s; it stays in your DocuSign account.",
    6057: "The signed copy was saved as %s.",
    6058: "DocuSign did not complete the envelope within the wait",
    6059: "the envelope is %s in DocuSign and will not be completed",
    6060: "it could not be written (%s)",
    6061: "fetching it was cancelled",
    6062: "the connection to DocuSign was lost",
    6063: "an unexpected error occurred (%s)",
    6080: "DocuSign Envelopes",
    6081: "Subject",
    6082: "Document",
    6083: "Status",
    6084: "Date",
    6085: "Open signed copy",
    6086: "Void…",
    6087: "Remind",
    6088: "Open in DocuSign",
    6089: "Refresh",
    6090: "Void the envelope \"%s\"? Its recipients can then no longer sign it.",
    6091: "Voided by the sender.",
    6092: "reminder sent",
    6093: "The envelope list could not be loaded: %s.",
    6094: "The envelope could not be voided: %s.",
    6095: "The reminder could not be sent: %s.",
    6096: "DocuSign could not be opened: %s.",
    6097: "Loading…",
    6098: "No envelopes in the last 30 days.",
    6099: "Draft",
    6100: "Sent",
    6101: "Delivered",
    6102: "Signed",
    6103: "Completed",
    6104: "Declined",
    6105: "Voided",
    6106: "DocuSign did not accept the e-mail address and password",
}

DE = {
    6000: "Chtml",
    6001: "DocuSign",
    6002: "Bei DocuSign anmelden",
    6003: "Mit DocuSign unterschreiben",
    6004: "Über DocuSign senden",
    6005: "PDFs mit DocuSign unterschreiben",
    6006: "Von DocuSign abmelden",
    6007: "DocuSign",
    6008: "Bitte öffnen oder wählen Sie ein lokales Dokument.",
    6009: "Bitte speichern Sie die Änderungen an Ihrem Dokument.",
    6010: "Sie sind jetzt von DocuSign abgemeldet.",
    6011: "Sie sind jetzt bei DocuSign angemeldet.",
    6012: "Dokument gesendet! Dieser Tab wird jetzt geschlossen.",
    6013: "Ungültige E-Mail-Adresse und/oder ungültiges Passwort. Sind Sie sicher, dass dieses DocuSign-Konto aktiviert ist?",
    6014: "Einige Zeichen werden möglicherweise nicht unterstützt. Bitte prüfen Sie Ihre Eingabe.",
    6015: "Bitte geben Sie eine gültige E-Mail-Adresse ein.",
    6016: "Bitte geben Sie ein gültiges Passwort ein.",
    6017: "Bitte füllen Sie alle Felder aus.",
    6018: "Bitte geben Sie weder '&' noch '<' ein.",
    6019: "DocuSign benötigt eine Internetverbindung. ",
    6020: "Die Internetverbindung wurde unterbrochen. ",
    6021: "Passwörter müssen mindestens 6 Zeichen lang sein.",
    6022: "Passwörter dürfen weder '<' noch '>' enthalten.",
    6023: "Die eingegebenen Passwörter stimmen nicht überein. Bitte versuchen Sie es erneut.",
    6024: "Bitte prüfen Sie Ihre E-Mails, um Ihr DocuSign-Konto zu aktivieren.",
    6025: "Bitte verwenden Sie eine andere E-Mail-Adresse oder einen anderen Namen, da diese Kombination aus E-Mail-Adresse und Name bereits existiert.",
    6026: "Entwurf gespeichert. Dieser Tab wird jetzt geschlossen.",
    6027: "Änderungen am Dokument verworfen. Dieser Tab wird jetzt geschlossen.",
    6028: "Das Dokument konnte nicht gesendet werden. Bitte versuchen Sie es erneut.",
    6029: "Ihre DocuSign-Sitzung ist beendet. Bitte melden Sie sich erneut an.",
    6030: "Dieses XFA-Formular ist möglicherweise beschädigt, oder die Internetverbindung wurde unterbrochen. Bitte prüfen Sie dies und versuchen Sie es erneut.",
    6031: "Öffnen nicht möglich: ",
    6032: "Ein unerwarteter Fehler ist aufgetreten. Bitte wenden Sie sich an den Quarvel-Support unter support@quarvel.example.",
    6033: "Hochladen läuft. Bitte warten.",
    6034: "Der Name darf höchstens 1000 Zeichen lang sein.",
    6035: "Die Schaltfläche Drucken wird noch nicht unterstützt. Bitte laden Sie das Dokument herunter und drucken Sie es lokal.",
    6036: "Es kann immer nur ein PDF mit DocuSign bearbeitet werden. Um ein neues PDF zu bearbeiten, schließen Sie bitte das gerade geöffnete.",
    6037: "Das Umschlagkontingent des Kontos ist überschritten.",
    6038: "Sie sind fertig. Bitte prüfen Sie Ihre Aktivitäten oder das unterschriebene PDF in Ihrem Postfach.",
    6040: "DocuSign-Serverfehler: Anmeldung nicht möglich. Bitte versuchen Sie es erneut.",
    6041: "DocuSign-Serverfehler: Das Dokument konnte nicht hochgeladen werden.",
    6042: "DocuSign-Serverfehler: unbekannter Fehler.",
    6044: "PDFs mit DocuSign unterschreiben",
    6045: "DocuSi&gn",
    6046: "[online] ",
    6051: "Mit DocuSign unterschreiben",
    6052: "Über DocuSign senden",
    6053: "Bei DocuSign anmelden",
    6054: "Von DocuSign abmelden",
    6055: "Es funktioniert",
    6056: "Signiert, aber die Kopie konnte nicht geholt werden: %s; sie bleibt in Ihrem DocuSign-Konto.",
    6057: "Die signierte Kopie wurde als %s gespeichert.",
    6058: "DocuSign hat den Umschlag nicht innerhalb der Wartezeit abgeschlossen",
    6059: "der Umschlag hat in DocuSign den Status %s und wird nicht mehr abgeschlossen",
    6060: "sie konnte nicht geschrieben werden (%s)",
    6061: "das Holen wurde abgebrochen",
    6062: "die Verbindung zu DocuSign wurde unterbrochen",
    6063: "ein unerwarteter Fehler ist aufgetreten (%s)",
    6080: "DocuSign-Umschläge",
    6081: "Betreff",
    6082: "Dokument",
    6083: "Status",
    6084: "Datum",
    6085: "Signierte Kopie öffnen",
    6086: "Stornieren…",
    6087: "Erinnern",
    6088: "In DocuSign öffnen",
    6089: "Aktualisieren",
    6090: "Den Umschlag „%s“ stornieren? Die Empfänger können ihn dann nicht mehr signieren.",
    6091: "Vom Absender storniert.",
    6092: "Erinnerung gesendet",
    6093: "Die Umschlagliste konnte nicht geladen werden: %s.",
    6094: "Der Umschlag konnte nicht storniert werden: %s.",
    6095: "Die Erinnerung konnte nicht gesendet werden: %s.",
    6096: "DocuSign konnte nicht geöffnet werden: %s.",
    6097: "Wird geladen…",
    6098: "Keine Umschläge in den letzten 30 Tagen.",
    6099: "Entwurf",
    6100: "Gesendet",
    6101: "Zugestellt",
    6102: "Signiert",
    6103: "Abgeschlossen",
    6104: "Abgelehnt",
    6105: "Storniert",
    6106: "DocuSign hat E-Mail-Adresse und Passwort nicht angenommen",
}

EN_DIALOGS = {
    6002: ("DocuSign Login", {
        1: "OK", 2: "Cancel", 6035: "Email", 6036: "Password",
        6005: "  remember authentication"}),
    6017: ("", {6041: "Checking Internet connection..."}),
    6007: ("DocuSign", {
        6030: "Login to an existing DocuSign account", 6035: "Email", 6036: "Password",
        6025: "Login trouble?", 6020: "Login",
        6031: "Sign up for a new DocuSign account", 6037: "Name  (e.g. John Smith)    ",
        6038: "Email", 6039: "Password  (at least 6 characters) ", 6040: "Confirm Password",
        6026: "Why sign up?", 6021: "Sign Up"}),
}

DE_DIALOGS = {
    6002: ("DocuSign-Anmeldung", {
        1: "OK", 2: "Abbrechen", 6035: "E-Mail", 6036: "Passwort",
        6005: "  Anmeldung merken"}),
    6017: ("", {6041: "Internetverbindung wird geprüft..."}),
    6007: ("DocuSign", {
        6030: "Vorhandenes DocuSign-Konto", 6035: "E-Mail",
        6036: "Passwort", 6025: "Anmeldeprobleme?", 6020: "Anmelden",
        6031: "Ein neues DocuSign-Konto einrichten", 6037: "Name  (z. B. Max Mustermann)",
        6038: "E-Mail", 6039: "Passwort  (mindestens 6 Zeichen) ",
        6040: "Passwort bestätigen", 6026: "Warum registrieren?", 6021: "Registrieren"}),
}


def table(strings, dialogs):
    return {
        "strings": {str(k): v for k, v in sorted(strings.items())},
        "dialogs": {
            str(d): {"caption": cap, "controls": {str(c): t for c, t in ctl.items()}}
            for d, (cap, ctl) in dialogs.items()
        },
    }


def main():
    assert set(EN) == set(DE), "both languages carry the same ids"
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "lang")
    os.makedirs(out, exist_ok=True)
    for name, strings, dialogs in (("en", EN, EN_DIALOGS), ("de", DE, DE_DIALOGS)):
        with open(os.path.join(out, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(table(strings, dialogs), f, ensure_ascii=False, indent=2)
            f.write("\n")


if __name__ == "__main__":
    main()
