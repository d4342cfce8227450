#include "ui/HelpDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

const QVector<HelpDialog::Topic>& HelpDialog::topics()
{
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
    };
    return table;
}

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
    topics_list = new QListWidget(splitter);
    topics_list->setObjectName(QStringLiteral("topics_list"));
    content_view = new QTextBrowser(splitter);
    content_view->setObjectName(QStringLiteral("content_view"));
    content_view->setReadOnly(true);
    splitter->addWidget(topics_list);
    splitter->addWidget(content_view);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    connect(topics_list, &QListWidget::currentItemChanged, this, [this] { load_current(); });
    connect(search_input, &QLineEdit::textChanged, this, [this](const QString& text) { populate(text); });
    populate();
}

QString HelpDialog::plain_text(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText().toLower();
}

void HelpDialog::populate(const QString& query)
{
    topics_list->clear();
    // Blanks are part of the query: not trimmed.
    const QString needle = query.toLower();
    for (const Topic& topic : topics()) {
        if (needle.isEmpty() || topic.title.toLower().contains(needle) || plain_text(topic.html).contains(needle))
            topics_list->addItem(topic.title);
    }
    if (topics_list->count() > 0) {
        topics_list->setCurrentRow(0);
        load_current();
    }
}

void HelpDialog::load_current()
{
    const QListWidgetItem* item = topics_list->currentItem();
    if (!item) {
        content_view->clear();
        return;
    }
    for (const Topic& topic : topics()) {
        if (topic.title == item->text()) {
            content_view->setHtml(topic.html);
            return;
        }
    }
}
