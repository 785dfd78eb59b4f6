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
    6064: "The DocuSign settings cannot be used: %s.\n\nFile: %s\n\nPlease correct the file (or remove it to use the defaults), then choose the command again.",
    6065: "%s, line %s, column %s",
    6066: "the file is not valid JSON",
    6067: "the settings must be one JSON object in braces { }",
    6068: "there is no setting \"%s\"; please check its spelling",
    6069: "the setting \"%s\" must be a text in double quotes",
    6070: "the setting \"%s\" must be a whole number",
    6071: "the value of \"%s\" is out of range",
    6072: "the value of \"%s\" must be %s",
    6073: "the file cannot be read (%s)",
    6074: "the file does not exist",
    6075: "it is a folder or a device, not a file",
    6076: "the CA file named by \"ca_file\" cannot be read: %s",
    6077: "The document %s can no longer be read (%s). This tab will now be closed.",
    6078: "No web browser could be opened. Please open this address in your browser:\n%s",
    6079: "The page from %s was not shown: its security certificate cannot be trusted (%s).",
    6130: "DocuSign cannot be used: its web browser component (WebKitGTK 4.1) could not be loaded (%s). Please install or repair it and try again.",
    6110: "The document is %s MB; DocuSign accepts documents of at most %s MB. Please make it smaller or split it, then try again.",
    6111: ".",
    6112: "Uploading your document to DocuSign…",
    6113: "%s of %s MB sent",
    6114: "About %s s left",
    6115: "About %s min left",
    6116: "Cancel",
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
    6064: "Die DocuSign-Einstellungen können nicht verwendet werden: %s.\n\nDatei: %s\n\nBitte korrigieren Sie die Datei (oder entfernen Sie sie, um die Standardwerte zu verwenden) und wählen Sie den Befehl dann erneut.",
    6065: "%s, Zeile %s, Spalte %s",
    6066: "die Datei ist kein gültiges JSON",
    6067: "die Einstellungen müssen ein JSON-Objekt in geschweiften Klammern { } sein",
    6068: "es gibt keine Einstellung \"%s\"; bitte prüfen Sie die Schreibweise",
    6069: "die Einstellung \"%s\" muss ein Text in doppelten Anführungszeichen sein",
    6070: "die Einstellung \"%s\" muss eine ganze Zahl sein",
    6071: "der Wert von \"%s\" liegt außerhalb des erlaubten Bereichs",
    6072: "der Wert von \"%s\" muss diese Form haben: %s",
    6073: "die Datei kann nicht gelesen werden (%s)",
    6074: "die Datei existiert nicht",
    6075: "es ist ein Ordner oder ein Gerät, keine Datei",
    6076: "die CA-Datei aus \"ca_file\" kann nicht gelesen werden: %s",
    6077: "Das Dokument %s kann nicht mehr gelesen werden (%s). Dieser Tab wird jetzt geschlossen.",
    6078: "Es konnte kein Webbrowser geöffnet werden. Bitte öffnen Sie diese Adresse in Ihrem Browser:\n%s",
    6079: "Die Seite von %s wurde nicht angezeigt: Ihrem Sicherheitszertifikat kann nicht vertraut werden (%s).",
    6130: "DocuSign kann nicht verwendet werden: seine Browser-Komponente (WebKitGTK 4.1) konnte nicht geladen werden (%s). Bitte installieren oder reparieren Sie sie und versuchen Sie es erneut.",
    6110: "Das Dokument ist %s MB groß; DocuSign nimmt Dokumente bis höchstens %s MB an. Bitte verkleinern oder teilen Sie es und versuchen Sie es dann erneut.",
    6111: ",",
    6112: "Ihr Dokument wird zu DocuSign hochgeladen…",
    6113: "%s von %s MB gesendet",
    6114: "Noch etwa %s s",
    6115: "Noch etwa %s min",
    6116: "Abbrechen",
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
