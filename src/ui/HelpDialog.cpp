/*
 * Shows a fixed set of German help topics in a dialog, with a filter field above a topic list and
 * the chosen topic's text beside it. Everything comes from one static table that serves both as
 * the source of the list and as the lookup for the text. Typing refills the list from that table;
 * a change of the current list entry then looks its title up again and renders the topic's HTML.
 * The title is thus the only link between an entry and its text, as nothing else is stored with
 * the list items.
 */
#include "ui/HelpDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

// The table is built at the first call and lives until the program ends, so the returned reference
// stays valid and later calls cost nothing. Its order is the order of the list. Titles must be
// unique: load_current() takes the first topic with a matching title, so the text of a second one
// with the same title could not be reached.
const QVector<HelpDialog::Topic>& HelpDialog::topics()
{
    // Each HTML text opens with its own title as a heading, written out a second time, so a
    // renamed topic needs both places changed. The adjacent string pieces are joined with nothing
    // between them: a piece that ends inside a sentence must keep its trailing blank, or two words
    // run together in the display and a search across them fails.
    static const QVector<Topic> table = {
        {QStringLiteral("Überblick"),
         QStringLiteral("<h2>Überblick</h2><p>Die Anwendung verwaltet Lieferanten, Kontakte und Dateien mit "
                        "Preislisten.</p>")},
        {QStringLiteral("Anmeldung"),
         QStringLiteral("<h2>Anmeldung</h2><p>Ohne Anmeldung kann alles gelesen werden. Nach der Admin-Anmeldung "
                        "über 'Anmelden (Admin)' stehen die Admin-Funktionen zur Verfügung: Lieferanten anlegen "
                        "und bearbeiten, Kontakte pflegen, Dateien hochladen oder löschen und das Passwort "
                        "ändern.</p>")},
        {QStringLiteral("Lieferanten suchen"),
         QStringLiteral("<h2>Lieferanten suchen</h2><p>Nutze das Suchfeld links, um nach Name oder Kundennummer zu "
                        "filtern.</p>")},
        {QStringLiteral("Dateien hochladen"),
         QStringLiteral("<h2>Dateien hochladen</h2><p>Wähle Typ, Label (Pflicht) und Dateien. Die neueste Datei pro "
                        "Label/Typ erscheint unter 'Aktuelle Dateien'.</p>")},
        {QStringLiteral("Aktuelle Dateien"),
         QStringLiteral("<h2>Aktuelle Dateien</h2><p>Zeigt je Typ/Label die jüngste Datei. Öffnen/Löschen über "
                        "Buttons, Filtern nach Typ möglich.</p>")},
        {QStringLiteral("Historie"),
         QStringLiteral("<h2>Historie</h2><p>Alle Dateien pro Lieferant. Doppelklick öffnet, Auswahl löschen "
                        "entfernt die Einträge.</p>")},
        {QStringLiteral("Kontakte"),
         QStringLiteral("<h2>Kontakte</h2><p>Im Admin-Modus Kontakte anlegen, bearbeiten, löschen. Auswahl in der "
                        "Tabelle trifft das Ziel.</p>")},
        {QStringLiteral("Tastenkürzel"),
         QStringLiteral("<h2>Tastenkürzel</h2><p>Strg+F: Lieferantensuche; F1: Hilfe; Strg+S: Änderungen "
                        "speichern (Admin); Strg+U: Dateien hochladen (Admin); Entf: markierte "
                        "Dateieinträge löschen (Admin, nach Rückfrage); Strg+Q: Programm beenden.</p>")},
        {QStringLiteral("Backup und Restore"),
         QStringLiteral("<h2>Backup und Restore</h2><p>Im Menü ≡ sichert 'Backup (Datenordner)' alle Lieferanten, "
                        "Kontakte und Dokumente in eine ZIP-Datei. 'Restore (Datenordner)' ersetzt die Daten durch "
                        "eine solche Sicherung; danach das Programm neu starten. Auf dem Server ersetzt ein Restore "
                        "die Daten für alle Arbeitsplätze.</p>")},
        {QStringLiteral("Vorschau"),
         QStringLiteral("<h2>Vorschau</h2><p>Im Menü ≡ blendet 'Vorschau' neben den Details das markierte Dokument "
                        "ein: PDF-Seiten, Bilder, Texte und CSV-Tabellen. Mit Zurück/Weiter blätterst du, mit − und "
                        "+ zoomst du, 'Seitenbreite' passt die Seite ein. Andere Formate öffnest du mit "
                        "'Öffnen'.</p>")},
        {QStringLiteral("Suche in Dokumenten"),
         QStringLiteral("<h2>Suche in Dokumenten</h2><p>Das Feld 'In Dokumenten suchen...' findet Wörter im Text "
                        "der Dokumente aller Lieferanten, auch in Scans. Groß- und Kleinschreibung zählen nicht, "
                        "Müller findet auch Mueller und Straße auch Strasse. 'Suchindex neu aufbauen' liest alle "
                        "Dokumente neu, 'Nicht lesbare Dokumente…' zeigt, welche keinen Text hergaben.</p>")},
        {QStringLiteral("Server (mehrere Arbeitsplätze)"),
         QStringLiteral("<h2>Server (mehrere Arbeitsplätze)</h2><p>Mit 'Server verbinden…' (Admin) arbeiten "
                        "mehrere Arbeitsplätze gemeinsam mit den Daten auf einem PostgreSQL-Server. 'Verbindung "
                        "testen' prüft die Angaben. 'Auf Server übertragen…' kopiert die lokalen Daten auf einen "
                        "leeren Server, 'Lokal arbeiten' kehrt zu den Daten auf diesem Rechner zurück. Änderungen "
                        "der anderen erscheinen ohne Neustart.</p><p>Auf dem Server hat jede Person eine eigene "
                        "Anmeldung: Bei der Admin-Anmeldung den eigenen Anmeldenamen am Server und das eigene "
                        "Passwort eingeben. Was die Person darf (Lesen, Schreiben, Admin), prüft der Server. "
                        "'Passwort ändern' ändert das eigene Passwort am Server, 'Benutzer verwalten…' (Admin) "
                        "legt Personen an, setzt Passwörter und Rechte und sperrt Anmeldungen.</p>")},
        {QStringLiteral("Gleichzeitige Änderungen"),
         QStringLiteral("<h2>Gleichzeitige Änderungen</h2><p>Hat ein anderer Arbeitsplatz dieselben Angaben "
                        "inzwischen geändert, zeigt 'Änderungen speichern' beide Fassungen. 'Meine Fassung "
                        "speichern' schreibt deine, 'Gespeicherte Fassung übernehmen' zeigt die gespeicherte und "
                        "legt deinen Text in die Zwischenablage. Das automatische Speichern überschreibt nie etwas "
                        "und meldet sich in der Statusleiste.</p>")},
        {QStringLiteral("Preislisten prüfen"),
         QStringLiteral("<h2>Preislisten prüfen</h2><p>Im Menü ≡ listet 'Preislisten prüfen…' alle "
                        "Preislisten, deren Gültig-ab-Datum älter als die eingestellten Monate ist, und die "
                        "Lieferanten ohne Einkaufspreisliste. So weißt du, wo eine neue Liste fällig ist.</p>")},
        {QStringLiteral("CSV-Export"),
         QStringLiteral("<h2>CSV-Export</h2><p>Im Menü ≡ schreibt 'Lieferantenliste exportieren (CSV)…' zwei "
                        "Dateien, eine mit den Lieferanten und eine mit ihren Kontakten. Sie lassen sich mit "
                        "Excel oder LibreOffice öffnen.</p>")},
        {QStringLiteral("E-Rechnungen"),
         QStringLiteral("<h2>E-Rechnungen</h2><p>XRechnungen (XML) und ZUGFeRD-PDF zeigt die Vorschau als "
                        "lesbare Rechnung: Nummer und Datum, Verkäufer mit USt-IdNr., Fälligkeit, IBAN, "
                        "Positionen und Summen. Bei einem PDF schaltet 'E-Rechnung anzeigen' von den Seiten "
                        "zu den Rechnungsdaten, bei XML 'XML anzeigen' zur gespeicherten Datei.</p>"
                        "<p>Steht die IBAN der Rechnung nicht in den Zahlungskonditionen oder Notizen des "
                        "Lieferanten, erscheint eine rote Warnung: vor der Zahlung telefonisch beim "
                        "Lieferanten bestätigen lassen. Eine abweichende USt-IdNr. wird ebenso gemeldet.</p>"
                        "<p>Die Schema-Prüfung prüft nur die angezeigten Angaben, nicht alle Regeln der "
                        "XRechnung. Nummer, Positionen und IBAN findet auch die Suche in Dokumenten.</p>")},
        {QStringLiteral("Gültig bis und ablaufende Dokumente"),
         QStringLiteral("<h2>Gültig bis und ablaufende Dokumente</h2><p>Beim Hochladen kann unter 'Gültig bis' "
                        "mit 'befristet' der letzte gültige Tag eines Dokuments angegeben werden, etwa bei "
                        "Zertifikaten oder Verträgen; ohne Haken hat es kein Ende. Ein Datum vor 'Gültig ab' wird "
                        "abgelehnt. Im Menü ≡ listet 'Ablaufende Dokumente…' die aktuellen Dokumente, die in den "
                        "eingestellten Tagen (Vorgabe 30) ablaufen oder abgelaufen sind; ein ersetztes Dokument "
                        "zählt nicht mehr. Beim Programmstart erscheint die Liste einmal am Tag, wenn es etwas zu "
                        "melden gibt; der Haken 'Beim Programmstart prüfen' schaltet das ab. In den Dateilisten des "
                        "Lieferanten sind solche Dokumente rot (abgelaufen) oder orange markiert.</p>")},
        {QStringLiteral("Lieferanten importieren"),
         QStringLiteral("<h2>Lieferanten importieren</h2><p>Im Admin-Modus liest 'Lieferanten importieren…' "
                        "eine CSV-, XLSX- oder ODS-Datei mit einer Kopfzeile. Die Spalten werden nach ihrer "
                        "Überschrift zugeordnet und lassen sich ändern. Die Vorschau zeigt je Zeile: neu, "
                        "vorhanden (gefunden über Kundennummer, sonst Steuernummer, sonst Name), Konflikt, doppelt "
                        "oder nicht lesbar. Vorhandene Lieferanten werden nur in leeren Feldern ergänzt; abweichende "
                        "Angaben bleiben wie im Register. Der Import geschieht ganz oder gar nicht. "
                        "'Lieferantenimport zurücknehmen…' nimmt den letzten Import zurück, solange seitdem "
                        "nichts daran geändert wurde.</p>")},
        {QStringLiteral("Preisänderungen"),
         QStringLiteral("<h2>Preisänderungen</h2><p>Im Menü ≡ blendet 'Preisänderungen' unten einen Vergleich "
                        "ein: die markierte Preisliste gegen die Liste mit demselben Typ und Label, die vorher "
                        "aktuell war. Je Artikel alter und neuer Preis und die Änderung in Prozent; neue, "
                        "entfallene und nicht lesbare Artikel sind markiert. Darüber stehen der Median und der "
                        "mit dem alten Preis gewichtete Durchschnitt. 'CSV exportieren…' speichert die Tabelle. "
                        "Nach dem Hochladen einer neueren Preisliste mit Änderungen öffnet sich der Vergleich von "
                        "selbst. Sind die Spalten einer Tabelle nicht eindeutig, fragt das Programm einmal je "
                        "Lieferant und Label nach Artikelnummer und Preis.</p>")},
    };
    return table;
}

// Builds the widgets first, then connects the signals, then fills the list. populate() writes to
// the list and the content view, so it can run only once both exist.
HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("help_dialog"));
    setWindowTitle(QStringLiteral("Hilfe"));
    setModal(true);
    resize(800, 500);

    auto* layout = new QVBoxLayout(this);
    auto* search_row = new QHBoxLayout();
    search_input = new QLineEdit(this);
    search_input->setObjectName(QStringLiteral("search_input"));
    search_input->setPlaceholderText(QStringLiteral("Suche in Themen und Text ..."));
    search_row->addWidget(search_input);
    layout->addLayout(search_row);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    // The splitter as parent already places the list and the view in it. The addWidget() calls
    // below settle the order, list at index 0 and view at index 1, which the stretch factor relies
    // on.
    topics_list = new QListWidget(splitter);
    topics_list->setObjectName(QStringLiteral("topics_list"));
    content_view = new QTextBrowser(splitter);
    content_view->setObjectName(QStringLiteral("content_view"));
    content_view->setReadOnly(true);
    splitter->addWidget(topics_list);
    splitter->addWidget(content_view);
    // Index 1 is the content view. The list keeps its default factor of 0, so a wider dialog gives
    // the additional room to the text.
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    // Covers mouse, keyboard and setCurrentRow() alike, since it follows the current item and not
    // a click. The new item passed by the signal is ignored, because load_current() asks the list
    // itself.
    connect(topics_list, &QListWidget::currentItemChanged, this, [this] { load_current(); });
    // Runs for each edit of the field, and also when code sets its text, so the list follows
    // without a search button.
    connect(search_input, &QLineEdit::textChanged, this, [this](const QString& text) { populate(text); });
    // The empty default query lists all topics and opens the first, so the dialog never starts
    // with a blank text.
    populate();
}

// Lets Qt parse the HTML and reads the text back, which drops tags and resolves entities. A search
// for "h2" therefore finds nothing, although each topic's HTML contains it. Blocks are separated
// by a line break, not a blank: "kontakte im admin" does not match where the heading "Kontakte" is
// followed by the paragraph "Im Admin-Modus".
QString HelpDialog::plain_text(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    // Lower-casing here pairs with the lower-cased needle in populate(); a caller comparing
    // against mixed case would miss matches.
    return document.toPlainText().toLower();
}

// Rebuilds the list from the table for each query instead of hiding rows, so the selection is not
// kept: the first hit becomes current after each keystroke. Umlauts are compared as they are, so
// "ÜBERBLICK" finds "Überblick" but "Ueberblick" does not.
void HelpDialog::populate(const QString& query)
{
    topics_list->clear();
    // Blanks are part of the query: not trimmed.
    const QString needle = query.toLower();
    for (const Topic& topic : topics()) {
        // The order of the tests saves work. An empty needle accepts the topic without parsing, a
        // title hit is next, and only then is the HTML turned into a document, which is the costly
        // step and is repeated for each remaining topic at each keystroke.
        if (needle.isEmpty() || topic.title.toLower().contains(needle) || plain_text(topic.html).contains(needle))
            topics_list->addItem(topic.title);
    }
    if (topics_list->count() > 0) {
        topics_list->setCurrentRow(0);
        // Loads the text directly as well, so the view matches the first hit without depending on
        // the signal from the line above.
        load_current();
    } else {
        // Must come after the list was cleared, as losing the current item can itself empty the
        // view through load_current() and would wipe this message.
        content_view->setPlainText(QStringLiteral("Keine Treffer"));
    }
}

// Finds the topic by comparing the item's text with the titles, so list entries must carry the
// title unchanged; a decorated entry, say with a number in front, would match no topic and leave
// the previous text standing.
void HelpDialog::load_current()
{
    const QListWidgetItem* item = topics_list->currentItem();
    // There is no current item while the list is being emptied or when a query has no hits; the
    // old topic's text must not stay beside an empty list.
    if (!item) {
        content_view->clear();
        return;
    }
    for (const Topic& topic : topics()) {
        if (topic.title == item->text()) {
            // Uses the stored HTML, not the lower-cased plain text of the search, so case and
            // headings appear as written.
            content_view->setHtml(topic.html);
            return;
        }
    }
}
