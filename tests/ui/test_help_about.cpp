/*
 * Checks the help dialog, the about box and the toolbar with its menu, all on a freshly built main
 * window that nobody has logged in to. The help dialog is modal, so a test first queues a function
 * with Prompt and then opens the dialog; the function gets the open dialog, works on it through
 * HelpView and returns the code that closes it. A flag or a list filled inside tells the test
 * afterwards that the function really ran. The topic list is kept in one place and shared by the
 * tests that expect every topic.
 */
#include "TestSupport.h"

#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// The seven fixed topics, then the list of keyboard shortcuts and the topics
// of the later features.
QStringList all_topics()
{
    // The order counts, because the lists are compared entry by entry. "Überblick" has to be
    // first, as the topic selected on opening, and the tests reach "Anmeldung" and "Kontakte" by
    // their rows 1 and 6. A new topic has to be added here at the place where the dialog lists it.
    return {QStringLiteral("Überblick"),          QStringLiteral("Anmeldung"),
            QStringLiteral("Lieferanten suchen"),   QStringLiteral("Dateien hochladen"),
            QStringLiteral("Aktuelle Dateien"),     QStringLiteral("Historie"),
            QStringLiteral("Kontakte"),             QStringLiteral("Tastenkürzel"),
            QStringLiteral("Backup und Restore"),   QStringLiteral("Vorschau"),
            QStringLiteral("Suche in Dokumenten"),  QStringLiteral("Server (mehrere Arbeitsplätze)"),
            QStringLiteral("Gleichzeitige Änderungen"), QStringLiteral("Preislisten prüfen"),
            QStringLiteral("CSV-Export"),           QStringLiteral("E-Rechnungen"),
            QStringLiteral("Gültig bis und ablaufende Dokumente"),
            QStringLiteral("Lieferanten importieren"),
            QStringLiteral("Preisänderungen")};
}

// Finds the three parts of the dialog by their object names, so a renamed widget leaves a null
// pointer here. The widgets belong to the dialog; a view may be used only while that dialog
// exists, which is why it is built inside the queued functions.
struct HelpView {
    QLineEdit* search = nullptr;
    QListWidget* list = nullptr;
    QTextBrowser* content = nullptr;

    explicit HelpView(QDialog& dialog)
        : search(dialog.findChild<QLineEdit*>(QStringLiteral("search_input"))),
          list(dialog.findChild<QListWidget*>(QStringLiteral("topics_list"))),
          content(dialog.findChild<QTextBrowser*>(QStringLiteral("content_view")))
    {
    }
    // To be checked first: the other methods use the pointers without a test of their own.
    bool complete() const { return search && list && content; }

    QStringList titles() const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // After a search without a match no entry is current, and an empty string is returned for it.
    QString current() const { return list->currentItem() ? list->currentItem()->text() : QString(); }
    // The heading of the shown topic is the first line of what the reader sees.
    QString shown_heading() const { return content->toPlainText().section(QLatin1Char('\n'), 0, 0); }
};

} // namespace

class TestHelpAbout : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void help_opens_with_all_topics_and_overview()
    {
        TempWorkdir dir;
        MainWindow w;
        // Without this flag the checks inside the function would be skipped silently if the dialog
        // never opened.
        bool ran = false;
        Prompt::queue_dialog([&](QDialog& dialog) {
            ran = true;
            HelpView view(dialog);
            // QVERIFY and QCOMPARE leave their function with a plain return, which does not fit
            // one that returns an int. In this inner function a failure ends only the checks; the
            // outer one still returns its code and the dialog closes.
            [&] {
                QVERIFY(view.complete());
                QCOMPARE(dialog.objectName(), QStringLiteral("help_dialog"));
                QCOMPARE(dialog.parentWidget(), &w);
                QVERIFY(dialog.isModal());
                QCOMPARE(dialog.size(), QSize(800, 500));
                QCOMPARE(view.search->text(), QString());
                QCOMPARE(view.search->placeholderText(), QStringLiteral("Suche in Themen und Text ..."));
                QVERIFY(view.content->isReadOnly());
                auto* splitter = dialog.findChild<QSplitter*>();
                QVERIFY(splitter);
                QCOMPARE(splitter->orientation(), Qt::Horizontal);
                // Both sides of QCOMPARE need the same type, and the splitter returns plain
                // widgets, hence the cast.
                QCOMPARE(splitter->widget(0), static_cast<QWidget*>(view.list));
                QCOMPARE(splitter->widget(1), static_cast<QWidget*>(view.content));
                // QSplitter keeps the stretch factor of a part in the size policy of that widget,
                // so it can be read there.
                QCOMPARE(splitter->widget(1)->sizePolicy().horizontalStretch(), 2);
                QCOMPARE(view.titles(), all_topics());
                QCOMPARE(view.current(), QStringLiteral("Überblick"));
                // Compared as plain text, so the markup of the topic does not matter: the heading
                // becomes the first line and the paragraph the second.
                QCOMPARE(view.content->toPlainText(),
                         QStringLiteral("Überblick\nDie Anwendung verwaltet Lieferanten, Kontakte und Dateien mit "
                                        "Preislisten."));

                // Changing the row is enough to change the text on the right; nothing else has to
                // be pressed.
                view.list->setCurrentRow(1);
                QCOMPARE(view.shown_heading(), QStringLiteral("Anmeldung"));
                QVERIFY(view.content->toPlainText().contains(QStringLiteral("Admin-Anmeldung")));
                view.list->setCurrentRow(6);
                QCOMPARE(view.content->toPlainText(),
                         QStringLiteral("Kontakte\nIm Admin-Modus Kontakte anlegen, bearbeiten, löschen. Auswahl in "
                                        "der Tabelle trifft das Ziel."));
            }();
            return int(QDialog::Accepted);
        });
        // Returns only after the dialog has been closed, so the flag can be checked on the next
        // line.
        w.help_action->trigger();
        QVERIFY(ran);
        QCOMPARE(Prompt::shown().size(), 1);
        QCOMPARE(Prompt::shown().at(0).kind, QStringLiteral("dialog"));
        QCOMPARE(Prompt::shown().at(0).title, QStringLiteral("Hilfe"));
    }

    void search_filters_topics_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");

        // The word stands in the text of one topic and in no title, so this row shows that texts
        // are searched and not only titles.
        QTest::newRow("only in one text") << "Doppelklick" << QStringList{"Historie"};
        QTest::newRow("upper case query") << "DOPPELKLICK" << QStringList{"Historie"};
        // Two hits: one topic has the words in its title, the other mentions them in its text.
        // They keep the order of the full list; a match in the title does not move up.
        QTest::newRow("text names another topic")
            << "aktuelle dateien" << QStringList{"Dateien hochladen", "Aktuelle Dateien"};
        // Ignoring case has to work beyond plain ASCII letters: the capital Ü must match itself
        // while the rest of the word matches small letters.
        QTest::newRow("umlaut in title") << "ÜBERBLICK" << QStringList{"Überblick"};
        // The heading and paragraph tags belong to the markup of the topics. Were it searched,
        // this query and the next would find topics in which no reader can see the words.
        QTest::newRow("markup is not searched") << "h2" << QStringList{};
        QTest::newRow("tags are not searched") << "<p>" << QStringList{};
        QTest::newRow("one blank is not trimmed") << " " << all_topics();
        // "historie" alone finds its topic. With the blank behind it nothing matches, which shows
        // that the query is used as typed and not trimmed.
        QTest::newRow("trailing blank counts") << "historie " << QStringList{};
        QTest::newRow("nothing matches") << "xyz" << QStringList{};
        QTest::newRow("a menu entry names its topic") << "Backup (Datenordner)" << QStringList{"Backup und Restore"};
        QTest::newRow("both versions of a conflict") << "Meine Fassung" << QStringList{"Gleichzeitige Änderungen"};
        QTest::newRow("scans are searched") << "scans" << QStringList{"Suche in Dokumenten"};
        // One topic has the word in its title, the other only in its text.
        QTest::newRow("the server's topics")
            << "server" << QStringList{"Backup und Restore", "Server (mehrere Arbeitsplätze)"};
    }
    void search_filters_topics()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        TempWorkdir dir;
        MainWindow w;
        bool ran = false;
        Prompt::queue_dialog([&](QDialog& dialog) {
            ran = true;
            HelpView view(dialog);
            [&] {
                QVERIFY(view.complete());
                // Setting the text is enough to run the filter, as typing would; there is no
                // button to press and no delay to wait for.
                view.search->setText(query);
                QCOMPARE(view.titles(), titles);
                // Without a match the text of the topic shown before must not remain beside an
                // empty list, so a notice takes its place.
                if (titles.isEmpty()) {
                    QCOMPARE(view.current(), QString());
                    QCOMPARE(view.content->toPlainText(), QStringLiteral("Keine Treffer"));
                } else {
                    // The first hit is selected by itself and its text is shown, so list and text
                    // belong together without a click.
                    QCOMPARE(view.current(), titles.first());
                    QCOMPARE(view.shown_heading(), titles.first());
                }
            }();
            return int(QDialog::Rejected);
        });
        w.show_help();
        QVERIFY(ran);
    }

    void clearing_a_failed_search_shows_everything_again()
    {
        TempWorkdir dir;
        MainWindow w;
        bool ran = false;
        Prompt::queue_dialog([&](QDialog& dialog) {
            ran = true;
            HelpView view(dialog);
            [&] {
                QVERIFY(view.complete());
                // The first query matches and the second does not, so the dialog goes from a hit
                // to an empty list before the field is cleared.
                view.search->setText(QStringLiteral("Kontakte"));
                view.search->setText(QStringLiteral("Kontakte gibt es nicht"));
                QCOMPARE(view.list->count(), 0);
                QCOMPARE(view.content->toPlainText(), QStringLiteral("Keine Treffer"));
                view.search->clear();
                QCOMPARE(view.titles(), all_topics());
                // Clearing selects the first topic again and does not return to "Kontakte", the
                // last one that was found.
                QCOMPARE(view.current(), QStringLiteral("Überblick"));
                QCOMPARE(view.shown_heading(), QStringLiteral("Überblick"));
            }();
            return int(QDialog::Rejected);
        });
        w.show_help();
        QVERIFY(ran);
    }

    void reopened_help_starts_fresh()
    {
        TempWorkdir dir;
        MainWindow w;
        QStringList seen;
        // Queued functions are used up in the order they were added, one for each dialog: this one
        // for the first opening, the next for the second.
        Prompt::queue_dialog([&](QDialog& dialog) {
            HelpView view(dialog);
            view.search->setText(QStringLiteral("Historie"));
            seen << view.titles().join(QLatin1Char('|'));
            return int(QDialog::Accepted);
        });
        Prompt::queue_dialog([&](QDialog& dialog) {
            HelpView view(dialog);
            // Read before anything is entered, so these are the values the second dialog opens
            // with.
            seen << view.search->text() << view.titles().join(QLatin1Char('|')) << view.current();
            return int(QDialog::Accepted);
        });
        w.show_help();
        w.show_help();
        // One entry from the first dialog and three from the second: an empty search field, the
        // full list and the first topic. Nothing of the search for "Historie" may be left over.
        QCOMPARE(seen, (QStringList{"Historie", "", all_topics().join(QLatin1Char('|')), "Überblick"}));
    }

    void about_box()
    {
        TempWorkdir dir;
        MainWindow w;
        w.about_action->trigger();
        QCOMPARE(Prompt::shown().size(), 1);
        const Prompt::Shown about = Prompt::shown().at(0);
        QCOMPARE(about.kind, QStringLiteral("information"));
        QCOMPARE(about.title, QStringLiteral("Über"));
        const QStringList lines = about.text.split(QLatin1Char('\n'));
        // One line with a name and a year, then one for each of the four prefixes below.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("Kalmora Apps - Brendsal 2025"));
        const QStringList prefixes = {"Entwickler: ", "Adresse: ", "Kontakt: ", "Web: "};
        for (int i = 0; i < prefixes.size(); ++i) {
            QVERIFY2(lines.at(i + 1).startsWith(prefixes.at(i)), qPrintable(lines.at(i + 1)));
            // More than three characters have to follow the prefix. "Web: " has five, so that line
            // needs at least nine. This catches an entry left empty without fixing its content
            // here.
            QVERIFY2(lines.at(i + 1).size() > prefixes.at(i).size() + 3, qPrintable(lines.at(i + 1)));
        }
        QVERIFY(lines.at(3).contains(QLatin1Char('@')));
    }

    void toolbar_and_menu()
    {
        TempWorkdir dir;
        MainWindow w;
        QCOMPARE(w.toolbar->windowTitle(), QStringLiteral("Auth"));
        QVERIFY(!w.toolbar->isMovable());
        // The menu a main window normally offers on a right click could hide the toolbar, and with
        // it the login. This policy keeps the click from being passed on to the window.
        QCOMPARE(w.toolbar->contextMenuPolicy(), Qt::PreventContextMenu);
        QCOMPARE(w.toolBarArea(w.toolbar), Qt::TopToolBarArea);

        QCOMPARE(w.menu_button->text(), QStringLiteral("≡"));
        // One press opens the menu at once; the button has no action of its own.
        QCOMPARE(w.menu_button->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(w.menu_button->toolButtonStyle(), Qt::ToolButtonTextOnly);

        QMenu* menu = w.menu_button->menu();
        QVERIFY(menu);
        QStringList entries;
        QMenu* theme = nullptr;
        // The submenu for the themes is recognised by having a menu, not by its text. Its own
        // entry still counts as one of the texts compared below.
        for (QAction* action : menu->actions()) {
            QVERIFY(!action->isSeparator());
            entries << action->text();
            if (action->menu())
                theme = action->menu();
        }
        // Compared as a whole and in order, so every new menu entry has to be added here at its
        // place. The dots are the single character "…", not three full stops.
        QCOMPARE(entries, (QStringList{QStringLiteral("Hilfe"), QStringLiteral("Über"),
                                       QStringLiteral("Backup (Datenordner)"), QStringLiteral("Restore (Datenordner)"),
                                       QStringLiteral("Daten exportieren"), QStringLiteral("Daten importieren"),
                                       QStringLiteral("Theme"), QStringLiteral("Preislisten prüfen…"),
                                       QStringLiteral("Lieferantenliste exportieren (CSV)…"), QStringLiteral("Vorschau"),
                                       QStringLiteral("Server verbinden…"), QStringLiteral("Lokal arbeiten"),
                                       QStringLiteral("Auf Server übertragen…"),
                                       QStringLiteral("Suchindex neu aufbauen"), QStringLiteral("Nicht lesbare Dokumente…"),
                                       QStringLiteral("Änderungsverlauf"), QStringLiteral("Änderungsprotokoll…"),
                                       QStringLiteral("Änderungsprotokoll prüfen"),
                                       QStringLiteral("Archiv prüfen…"), QStringLiteral("Aufbewahrung…"),
                                       QStringLiteral("Aufbewahrung abgelaufen…"),
                                       QStringLiteral("Prüferpaket exportieren…"),
                                       QStringLiteral("Ablaufende Dokumente…"),
                                       QStringLiteral("Lieferanten importieren…"),
                                       QStringLiteral("Lieferantenimport zurücknehmen…"),
                                       QStringLiteral("Preisänderungen")}));
        QVERIFY(theme);
        QStringList themes;
        for (QAction* action : theme->actions()) {
            themes << action->text();
            // The themes are plain commands; no check mark shows which one is in use.
            QVERIFY(!action->isCheckable());
        }
        QCOMPARE(themes, (QStringList{"Dunkel", "Hell"}));

        // Widgets put into a toolbar with addWidget() are also listed as actions, but without a
        // text. They are skipped, so only the two named actions remain.
        QStringList toolbar_items;
        for (QAction* action : w.toolbar->actions())
            if (!action->text().isEmpty())
                toolbar_items << action->text();
        QCOMPARE(toolbar_items, (QStringList{"Anmelden (Admin)", "Passwort ändern"}));

        // Read-only mode: the button for the password change cannot be pressed.
        QVERIFY(!w.change_pw_action->isEnabled());
        // The toolbar makes the button for an action itself, so it has to be asked for it. Action
        // and button are both checked, because the user presses the button.
        QWidget* change_pw_button = w.toolbar->widgetForAction(w.change_pw_action);
        QVERIFY(change_pw_button);
        QVERIFY(!change_pw_button->isEnabled());
        // The login has to stay available in read-only mode, since it is the way out of it.
        QVERIFY(w.login_action->isEnabled());
    }
};

QTEST_MAIN(TestHelpAbout)
#include "test_help_about.moc"
