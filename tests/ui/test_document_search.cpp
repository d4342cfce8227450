// Searching inside the documents through the window. Built twice: on the data
// folder, and with LR_SERVER_TESTS on a PostgreSQL server.
#include "DialogSupport.h"
#include "WindowParts.h"
#include "WindowSupport.h"
#ifdef LR_SERVER_TESTS
#include "PgTestSupport.h"
#endif

#include "common/AppError.h"
#include "ui/DocumentIndexer.h"
#include "ui/DocumentSearchPane.h"
#include "ui/DocumentResultsModel.h"
#include "workspace/DataBackup.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextCodec>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

#ifdef LR_SERVER_TESTS
// Drives the document search through the main window: a session opens a window on a fresh folder,
// documents go in, the indexer is waited for, a query is typed, and the rows of the results' model
// are compared with what is expected. The order matters: log in before uploading, and wait for the
// index before reading hits. The tests share the current directory, the queue of prepared dialog
// answers and, in the server build, one PostgreSQL server that a new session resets. Tests that
// touch the local index or database file directly are left out of the server build.
PgTestServer& pg()
{
    // A function-local static is built at the first call and then kept for the whole run, so the
    // sessions share one server and must reset it themselves.
    static PgTestServer server;
    return server;
}
#endif

// A window on a fresh data folder, or on the test server.
struct SearchSession {
    // Declared before the window, so it is destroyed after it: the window closes while its folder
    // still exists. The tests also use it as the current directory, which is why plain paths such
    // as data/app.db work.
    TempWorkdir dir;
    // Held by pointer so that a test can close the window, change files on disk, and start again
    // with open().
    std::unique_ptr<MainWindow> w;

    SearchSession()
    {
#ifdef LR_SERVER_TESTS
        // Data of the previous session would otherwise still be found, and the exact lists of hits
        // would no longer match.
        pg().reset();
        QJsonObject settings{{QStringLiteral("server"), pg().conninfo()}};
        // Has to be on disk before open(), because the window gets no other hint that it should
        // use the server.
        write_file(QStringLiteral("data/settings.json"), QJsonDocument(settings).toJson());
#endif
        open();
    }
    MainWindow& open()
    {
        // The old window goes first. With the assignment alone, the new one would be constructed
        // while the old one still had the same data folder open. References to the old window are
        // dangling from here on.
        w.reset();
        w = std::make_unique<MainWindow>();
        return *w;
    }
};

void wait_for_index(MainWindow& w)
{
    // Three conditions, since none stands for the others: the indexer is prepared, has no work
    // left, and the pane has the index open. The macro runs the event loop while it waits. On a
    // timeout it records the failure and leaves only this helper, so the calling test runs on to
    // its next check.
    QTRY_VERIFY_WITH_TIMEOUT(search_pane_of(w)->indexer()->is_ready() && !search_pane_of(w)->indexer()->busy() && search_pane_of(w)->index_open(), 30000);
}

// Types the query into the field and presses Enter, as a user does.
void search(MainWindow& w, const QString& query)
{
    // Without this the query would be appended to the one of the previous search.
    document_search_of(w)->clear();
    // QTest types only ASCII keys; other letters arrive as from an input method.
    for (const QChar c : query) {
        // For "größe" the letters g and r are typed, ö (0xF6) and ß (0xDF) are inserted at the
        // cursor, and e is typed again.
        if (c.unicode() < 0x80)
            QTest::keyClick(document_search_of(w), c.toLatin1());
        else
            document_search_of(w)->insert(QString(c));
    }
    // Enter searches at once. Callers read rows and note right after this call without waiting, so
    // they depend on it.
    QTest::keyClick(document_search_of(w), Qt::Key_Return);
}

QStringList result_column(const MainWindow& w, int column)
{
    QStringList texts;
    // No hits' pane before the first search: no rows either.
    const QTreeView* results = document_results_of(w);
    if (!results)
        return texts;
    const QAbstractItemModel* model = results->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// The stored file names end in the uploaded name.
QStringList result_files(const MainWindow& w)
{
    QStringList names;
    // Cuts at the first underscore only, so underscores in the uploaded name survive: a stored
    // "x_alpha_2023.txt" gives "alpha_2023.txt".
    for (const QString& stored : result_column(w, DocumentResultsModel::FileColumn))
        names << stored.section(QLatin1Char('_'), 1);
    return names;
}

// Uploads through the upload dialog, as the admin does.
void upload(MainWindow& w, const QString& name, const QByteArray& content, const QString& label,
            const QDate& valid = QDate(2025, 1, 1), const QString& typ = QStringLiteral("preisliste_einkauf"))
{
    // The source lies outside the data folder, as a user's own file would.
    const QString source = write_file(QStringLiteral("sources/") + name, content);
    // The answer is queued before the click, because the click itself runs the dialog and needs
    // the answer by then. The document goes to the supplier selected in the window. The default
    // type and date are what the results show as "Einkauf" and "01.01.2025".
    Prompt::queue_dialog(answer_dialog({{QStringLiteral("path_edit"), source},
                                        {QStringLiteral("label_edit"), label},
                                        {QStringLiteral("typ_combo"), typ},
                                        {QStringLiteral("gueltig_edit"), valid}}));
    w.upload_button->click();
}

// Goes past the window straight to the service, so callers must run load_suppliers() before they
// can select the new supplier.
qint64 add_supplier(MainWindow& w, const QString& name)
{
    return w.service->create_supplier(name);
}

// The files a search finds among these documents (name, text), each uploaded
// by the admin under a label of its own, numbered: every one is current, and
// hits come in the order given.
QStringList files_found(const QString& query, const QVector<std::pair<QString, QByteArray>>& documents)
{
    // Labels stay single digits, because as text "10" would sort before "2" and the hits would no
    // longer come in the order given.
    Q_ASSERT(documents.size() < 10);
    SearchSession s;
    MainWindow& w = *s.w;
    // QVERIFY returns without a value and cannot be used in a function that returns a list. This
    // marker makes the caller's comparison fail and names the reason.
    if (!login_admin(w))
        return {QStringLiteral("(login failed)")};
    int label = 0;
    // Labels of their own keep the documents from replacing one another: under a shared label,
    // with the same type and date, only the last would be current and the order would change.
    for (const auto& [name, text] : documents)
        upload(w, name, text, QString::number(++label));
    wait_for_index(w);
    search(w, query);
    return result_files(w);
}

// Collects what reaches Qt's message handler (the console) while it lives.
struct ConsoleCapture {
    // Static because Qt takes a plain function pointer as its handler, which cannot carry an
    // object. Two captures at the same time would therefore share one list.
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }
    QtMessageHandler before;
    ConsoleCapture()
    {
        // Drops what an earlier data row captured, since the list outlives the object.
        lines().clear();
        // The lambda captures nothing, or it would not convert to a function pointer. Messages are
        // stored and not passed on to the previous handler, which is kept for the destructor to
        // put back.
        before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; });
    }
    ~ConsoleCapture() { qInstallMessageHandler(before); }
};

QByteArray windows_1252(const QString& text)
{
    // Gives one byte per letter, ö as 0xF6 and ß as 0xDF. In "Größe" these bytes are not valid
    // UTF-8, so the indexer has to recognise the other encoding to find the word.
    return QTextCodec::codecForName("Windows-1252")->fromUnicode(text);
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data supplies the rows for the slot
// without that ending, and init() runs before each row. A failed check returns from the slot at
// once, and the session's destructor then cleans up.
class TestDocumentSearch : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
#ifdef LR_SERVER_TESTS
        // A skip in init() also skips the test it precedes, so a machine without a server reports
        // skipped tests and not failures.
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
#endif
        Prompt::start_recording();
    }

    void starts_with_an_empty_field_and_no_hits_pane()
    {
        // Nobody logs in here, which is what the read-only message in the status bar below depends
        // on.
        SearchSession s;
        MainWindow& w = *s.w;
        QCOMPARE(document_search_of(w)->placeholderText(), QStringLiteral("In Dokumenten suchen..."));
        QVERIFY(document_search_of(w)->text().isEmpty());
        // The hits' pane is made at the first search.
        QVERIFY(!document_results_of(w));
        // The dock exists from the start and is merely hidden, while the results view inside it
        // does not exist yet.
        QVERIFY(document_results_dock_of(w)->isHidden());
        QCOMPARE(w.dockWidgetArea(document_results_dock_of(w)), Qt::BottomDockWidgetArea);
        // Under the supplier search, above the list.
        auto* layout = w.supplier_search->parentWidget()->layout();
        // Compares positions in the layout, which are settled without the window being shown.
        QCOMPARE(layout->indexOf(document_search_of(w)), layout->indexOf(w.supplier_search) + 1);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Modus: Lesen (nicht angemeldet)"));

        // Positions are counted back from the change log's entry: if that is at n, the rebuild
        // entry is at n - 2 and the skipped documents at n - 1. The last check ties the rebuild
        // entry to the one for the transfer to the server, directly before it.
        const QList<QAction*> entries = w.menu_button->menu()->actions();
        // Before the change log's entries, which come after the search's.
        const int rebuild_at = entries.indexOf(w.change_log_action) - 2;
        QCOMPARE(entries.at(rebuild_at)->objectName(), QStringLiteral("rebuild_index_action"));
        QCOMPARE(entries.at(rebuild_at)->text(), QStringLiteral("Suchindex neu aufbauen"));
        QCOMPARE(entries.at(rebuild_at + 1), skipped_documents_action_of(w));
        QCOMPARE(entries.indexOf(rebuild_index_action_of(w)),
                 entries.indexOf(w.findChild<QAction*>("transfer_to_server_action")) + 1);
    }

    void finds_folded_parts_of_words_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("snippet");
        QTest::newRow("umlaut") << "muller" << "kontakte.txt" << "Ansprechpartner: Jürgen «Müller», Vertrieb";
        // The query has seven letters and the marked text six, because ß is folded to ss. The
        // marks must therefore be mapped back to positions in the original text and cannot be
        // counted in the folded one.
        QTest::newRow("sharp s") << "strasse" << "lieferung.txt" << "Lieferung frei Haus, Haupt«straße» 5";
        QTest::newRow("part of a word") << "preisliste" << "preise.csv" << "Einkaufs«preisliste» 2025;EUR";
        // The line break in the document appears as a blank in the snippet, and the similar number
        // 4711-03 stays unmarked.
        QTest::newRow("article number") << "4711-02" << "artikel.txt" << "Art. «4711-02»/B Schraube M8 Art. 4711-03 Mutter";
        QTest::newRow("case and umlaut in the query") << "MÜLLER" << "kontakte.txt"
                                                     << "Ansprechpartner: Jürgen «Müller», Vertrieb";
        QTest::newRow("Windows-1252 file, umlaut query") << "größe" << "alt_1252.csv" << "Artikel;«Größe»;Preis";
        // Only "Haus" is marked. The 5 is a word of the query and stands in the text, but gets no
        // marks.
        QTest::newRow("two words") << "haus 5" << "lieferung.txt" << "Lieferung frei «Haus», Hauptstraße 5";
    }
    void finds_folded_parts_of_words()
    {
        QFETCH(QString, query);
        QFETCH(QString, file);
        QFETCH(QString, snippet);

        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        // All five documents are present for each query, so a row also proves that the other four
        // are not found.
        upload(w, "kontakte.txt", "Ansprechpartner: Jürgen Müller, Vertrieb", "Kontakte");
        upload(w, "lieferung.txt", "Lieferung frei Haus,\nHauptstraße 5", "Lieferung");
        upload(w, "preise.csv", "Einkaufspreisliste 2025;EUR", "Preise");
        upload(w, "artikel.txt", "Art. 4711-02/B Schraube M8\nArt. 4711-03 Mutter", "Artikel");
        upload(w, "alt_1252.csv", windows_1252(QStringLiteral("Artikel;Größe;Preis")), "Alt");
        wait_for_index(w);

        search(w, query);
        // The window is never shown in this test, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the pane would appear if the window did.
        QVERIFY(document_results_of(w)->isVisibleTo(&w));
        QCOMPARE(result_files(w), QStringList{file});
        QCOMPARE(result_column(w, DocumentResultsModel::SupplierColumn), QStringList{"Beispiel GmbH"});
        QCOMPARE(result_column(w, DocumentResultsModel::TypeColumn), QStringList{"Einkauf"});
        QCOMPARE(result_column(w, DocumentResultsModel::ValidColumn), QStringList{"01.01.2025"});
        // Comparing with a list of one also checks that there is exactly one row.
        QCOMPARE(result_column(w, DocumentResultsModel::SnippetColumn), QStringList{snippet});
        QCOMPARE(document_results_note_of(w)->text(), QStringLiteral("1 Treffer."));
    }

    // A term with separators is found whole only: not where its parts stand
    // apart, and a separator that is a LIKE wildcard is a character like any.
    void terms_with_separators_match_whole_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("files");
        // getrennt.txt holds "4711 02" and "4711/03", so both numbers are there but not joined by
        // the hyphen.
        QTest::newRow("article number") << "4711-02" << QStringList{"nummer.txt"};
        QTest::newRow("parts the other way round") << "02-4711" << QStringList{"umgekehrt.txt"};
        // andere_rechnung.txt contains RG, 2026 and 0815, each somewhere. A search for the
        // separate parts would wrongly return it.
        QTest::newRow("three parts") << "RG-2026-0815" << QStringList{"rechnung.txt"};
        // As a LIKE wildcard the percent sign would match any run of characters, and "100-Skonto"
        // and "10x-Skonto" would be hits too.
        QTest::newRow("percent sign") << "10%-Skonto" << QStringList{"prozent.txt"};
        // As a LIKE wildcard the underscore would match any single character, and so also
        // "abcxdef" and "abc-def".
        QTest::newRow("underscore") << "abc_def" << QStringList{"unterstrich.txt"};
        // The trailing slash counts: nummer.txt has 4711 as well, but followed by a hyphen.
        QTest::newRow("separator at the end") << "4711/" << QStringList{"getrennt.txt"};
    }
    void terms_with_separators_match_whole()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, files);
        // Nine documents are the most that files_found() accepts, so a further case needs an old
        // one removed or a helper with other labels.
        QCOMPARE(files_found(query, {{"nummer.txt", "Art. 4711-02 Schraube"},
                                     {"getrennt.txt", "Art. 4711 02 und 4711/03"},
                                     {"umgekehrt.txt", "Seite 02-4711"},
                                     {"rechnung.txt", "Rechnung RG-2026-0815"},
                                     {"andere_rechnung.txt", "RG-2026-0816, Lieferschein 0815 von 2026"},
                                     {"prozent.txt", "10%-Skonto bei Zahlung"},
                                     {"ohne_prozent.txt", "100-Skonto, 10x-Skonto"},
                                     {"unterstrich.txt", "Datei abc_def"},
                                     {"ohne_unterstrich.txt", "abcxdef, abc-def"}}),
                 files);
    }

    void short_or_empty_queries_search_nothing()
    {
        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        upload(w, "ab.txt", "ab ab ab", "AB");
        wait_for_index(w);

        // Two characters are below the minimum. The pane opens all the same, because the hint is
        // shown in it.
        search(w, "ab");
        QVERIFY(document_results_of(w)->isVisibleTo(&w));
        QCOMPARE(document_results_of(w)->model()->rowCount(), 0);
        QCOMPARE(document_results_note_of(w)->text(), QStringLiteral("Bitte mindestens 3 Zeichen eingeben."));
        // Each word has only two characters, but the query as a whole has five and is searched.
        search(w, "ab ab");
        QCOMPARE(result_files(w), QStringList{"ab.txt"});
        search(w, "nirgends");
        QCOMPARE(document_results_of(w)->model()->rowCount(), 0);
        QCOMPARE(document_results_note_of(w)->text(), QStringLiteral("Keine Treffer."));
        // Clearing the field hides the pane again.
        document_search_of(w)->clear();
        // Polled and not checked at once, since the field may react to an edit only after a pause.
        QTRY_VERIFY(document_results_of(w)->isHidden());
        QVERIFY(document_results_dock_of(w)->isHidden());
    }

    void typing_searches_after_a_pause()
    {
        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        upload(w, "a.txt", "Rabattstaffel", "A");
        wait_for_index(w);
        // No Enter here. The check after it must run before the event loop gets time for the pause
        // to end, so nothing that waits may be put between the two.
        QTest::keyClicks(document_search_of(w), "staffel");
        QVERIFY(document_results_hidden(w));
        QTRY_COMPARE(result_files(w), QStringList{"a.txt"});
    }

    void index_follows_uploads_and_deletes()
    {
        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        // Supplier, type and label are the same as for the later upload, so the two are versions
        // of one document and the newer validity pushes this one into the history.
        upload(w, "alt.txt", "Rabatt Sommer", "Rabatt", QDate(2024, 1, 1));
        wait_for_index(w);
        search(w, "rabatt");
        QCOMPARE(result_files(w), QStringList{"alt.txt"});

        upload(w, "neu.txt", "Rabatt Winter", "Rabatt", QDate(2025, 1, 1));
        // The open search shows the new document once it is indexed.
        QTRY_COMPARE_WITH_TIMEOUT(result_files(w), (QStringList{"neu.txt", "alt.txt"}), 30000);
        // The older one, current at the first search, is history now.
        QCOMPARE(result_column(w, DocumentResultsModel::StateColumn), (QStringList{"Aktuell", "Historie"}));

        // Row 0 is neu.txt, because the current document is listed before the older one.
        const qint64 new_id = document_results_of(w)->model()->index(0, 0).data(DocumentResultsModel::FileIdRole).toLongLong();
        // Queued before the call, because deleting asks for confirmation and waits for the answer.
        Prompt::queue_question(true);
        w.delete_file(new_id);
        wait_for_index(w);
        search(w, "rabatt");
        QCOMPARE(result_files(w), QStringList{"alt.txt"});
        // With the 2025 version gone, the 2024 one is the newest of its label and becomes current
        // again.
        QCOMPARE(result_column(w, DocumentResultsModel::StateColumn), QStringList{"Aktuell"});
        // The word stood only in the deleted file, so a hit here would mean its text had stayed in
        // the index.
        search(w, "winter");
        QCOMPARE(document_results_of(w)->model()->rowCount(), 0);
    }

    void current_documents_come_before_history()
    {
        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        // Logging in leaves Beispiel GmbH selected. The id is kept to come back to it after the
        // uploads for Alpha.
        const qint64 beispiel = *w.current_supplier_id;
        const qint64 alpha = add_supplier(w, "Alpha AG");
        // Makes the supplier just created known to the window before it is selected.
        w.load_suppliers();
        w.select_supplier(alpha);
        upload(w, "alpha_2023.txt", "Skonto 2%", "Liste", QDate(2023, 1, 1));
        upload(w, "alpha_2024.txt", "Skonto 3%", "Liste", QDate(2024, 1, 1));
        w.select_supplier(beispiel);
        upload(w, "beispiel_2022.txt", "Skonto 1%", "Liste", QDate(2022, 1, 1));
        upload(w, "beispiel_andere.txt", "Skonto nach Absprache", "Andere", QDate(2021, 1, 1));
        wait_for_index(w);

        search(w, "skonto");
        // The state comes first, then supplier, then label. beispiel_2022.txt is older than
        // alpha_2023.txt but current, so it stands ahead of it; "Andere" comes before "Liste"
        // within Beispiel; and the replaced Alpha list from 2023 is last.
        QCOMPARE(result_files(w),
                 (QStringList{"alpha_2024.txt", "beispiel_andere.txt", "beispiel_2022.txt", "alpha_2023.txt"}));
        QCOMPARE(result_column(w, DocumentResultsModel::StateColumn),
                 (QStringList{"Aktuell", "Aktuell", "Aktuell", "Historie"}));
        QCOMPARE(result_column(w, DocumentResultsModel::SupplierColumn),
                 (QStringList{"Alpha AG", "Beispiel GmbH", "Beispiel GmbH", "Alpha AG"}));
    }

    // The state of a hit is decided against all records of its type and label,
    // also those the search does not find.
    void state_counts_records_the_search_does_not_find_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("states");
        // winter.txt has the same label and a newer validity, but does not contain the word. A
        // state worked out from the hits alone would be "Aktuell".
        QTest::newRow("newer validity not found") << "sommer" << QStringList{"sommer.txt"} << QStringList{"Historie"};
        QTest::newRow("newest validity") << "winter" << QStringList{"winter.txt"} << QStringList{"Aktuell"};
        QTest::newRow("same validity, uploaded earlier")
            << "herbst" << QStringList{"herbst.txt"} << QStringList{"Historie"};
        QTest::newRow("same validity, uploaded later") << "lenz" << QStringList{"lenz.txt"} << QStringList{"Aktuell"};
        // Valid from 2020 and thus the oldest of the label, yet current, because it is the only
        // one of its type.
        QTest::newRow("other type, older") << "verkauf" << QStringList{"verkauf.txt"} << QStringList{"Aktuell"};
        QTest::newRow("all of one label")
            << "rabatt" << QStringList{"winter.txt", "verkauf.txt", "sommer.txt"}
            << QStringList{"Aktuell", "Aktuell", "Historie"};
    }
    void state_counts_records_the_search_does_not_find()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, files);
        QFETCH(QStringList, states);
        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        upload(w, "sommer.txt", "Rabatt Sommer", "Rabatt", QDate(2024, 1, 1));
        upload(w, "winter.txt", "Rabatt Winter", "Rabatt", QDate(2025, 1, 1));
        // This and the next upload share label and date, so the order of the two calls decides:
        // the later one is current.
        upload(w, "herbst.txt", "Skonto Herbst", "Skonto", QDate(2025, 6, 1));
        upload(w, "lenz.txt", "Skonto Lenz", "Skonto", QDate(2025, 6, 1));
        upload(w, "verkauf.txt", "Rabatt Verkauf", "Rabatt", QDate(2020, 1, 1), QStringLiteral("preisliste_verkauf"));
        wait_for_index(w);

        search(w, query);
        QCOMPARE(result_files(w), files);
        QCOMPARE(result_column(w, DocumentResultsModel::StateColumn), states);
    }

    void double_click_selects_supplier_and_row_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("in_current_table");
        QTest::newRow("current document") << "winter" << true;
        QTest::newRow("older document") << "sommer" << false;
    }
    void double_click_selects_supplier_and_row()
    {
        QFETCH(QString, query);
        QFETCH(bool, in_current_table);

        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        const qint64 beispiel = *w.current_supplier_id;
        const qint64 zeta = add_supplier(w, "Zeta KG");
        w.load_suppliers();
        w.select_supplier(zeta);
        // Both files share a label, so this one ends up in the history tree and winter.txt in the
        // table of current documents. The two data rows cover these two places.
        upload(w, "sommer.txt", "Sommerpreise", "Saison", QDate(2024, 5, 1));
        upload(w, "winter.txt", "Winterpreise", "Saison", QDate(2024, 11, 1));
        wait_for_index(w);
        // The supplier filter hides Zeta; Beispiel is shown.
        w.supplier_search->setText("beispiel");
        QCOMPARE(*w.current_supplier_id, beispiel);

        // The clicks below are aimed at positions on the screen, and the view has dependable ones
        // only once the window is exposed and laid out.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        search(w, query);
        QCOMPARE(document_results_of(w)->model()->rowCount(), 1);
        const QModelIndex hit = document_results_of(w)->model()->index(0, DocumentResultsModel::FileColumn);
        // Read before the clicks, since the index may no longer be valid once the window has
        // changed its selection.
        const qint64 file_id = hit.data(DocumentResultsModel::FileIdRole).toLongLong();
        const QRect rect = document_results_of(w)->visualRect(hit);
        // A user's double click starts with a single one, so the view receives the events in the
        // same order.
        QTest::mouseClick(document_results_of(w)->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(document_results_of(w)->viewport(), Qt::LeftButton, {}, rect.center());

        // The filter must be gone, or Zeta would stay hidden in the list and could not be selected
        // there.
        QVERIFY(w.supplier_search->text().isEmpty());
        QCOMPARE(w.current_supplier_id, std::optional<qint64>(zeta));
        QCOMPARE(list_texts(w.supplier_list).at(w.supplier_list->currentRow()), QStringLiteral("Zeta KG"));
        if (in_current_table) {
            const int row = w.current_table->currentRow();
            // The current row is -1 when nothing is selected.
            QVERIFY(row >= 0);
            QVERIFY(w.current_table->selectionModel()->isRowSelected(row, {}));
            // The table keeps the record's id as a property of the widget in column 6. The history
            // tree keeps it as user data of column 1.
            QCOMPARE(w.current_table->cellWidget(row, 6)->property("record_id").toLongLong(), file_id);
        } else {
            QVERIFY(w.history_tree->currentItem());
            QVERIFY(w.history_tree->currentItem()->isSelected());
            QCOMPARE(w.history_tree->currentItem()->data(1, Qt::UserRole).toLongLong(), file_id);
        }
    }

    // Umlauts written out meet their umlauts in both directions; a real "ue" stays one.
    void umlaut_spellings_find_each_other_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("MUELLER") << "MUELLER" << QStringList{"umlaut.txt", "mueller.txt"};
        QTest::newRow("Müller") << QString::fromUtf8("Müller") << QStringList{"umlaut.txt", "mueller.txt"};
        QTest::newRow("Mueller as typed") << "Mueller" << QStringList{"umlaut.txt", "mueller.txt"};
        // Folding every "ue" to u would turn "feuer" into "feur", which also stands in "feurige".
        // The file feurig.txt is there to catch that.
        QTest::newRow("feuer, not feurig") << "feuer" << QStringList{"feuer.txt"};
        QTest::newRow("Strasse") << "Strasse" << QStringList{"umlaut.txt"};
    }
    void umlaut_spellings_find_each_other()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, files);
        QCOMPARE(files_found(query, {{"umlaut.txt", "Herr Müller, Große Straße 3"},
                                     {"mueller.txt", "Frau Mueller"},
                                     {"feuer.txt", "Feuerversicherung"},
                                     {"feurig.txt", "feurige Farben"}}),
                 files);
    }

    void rebuild_from_the_menu_reports_progress()
    {
        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        upload(w, "eins.txt", "Frachtkosten eins", "Eins");
        upload(w, "zwei.txt", "Frachtkosten zwei", "Zwei");
        wait_for_index(w);

        QStringList shown;
        // The label is read while the signal is being delivered, so the window must have updated
        // it before this slot runs. Qt calls slots in the order in which they were connected.
        connect(search_pane_of(w)->indexer(), &DocumentIndexer::progress, &w,
                [&] { shown << index_status_label_of(w)->text(); });
        rebuild_index_action_of(w)->trigger();
        wait_for_index(w);
        // The first and the last always; between them a tenth of a second apart at most.
        QVERIFY(shown.size() == 2 || shown.size() == 3);
        QCOMPARE(shown.first(), QString("Suchindex: 0 von 2 Dokumenten …"));
        QCOMPARE(shown.last(), QString("Suchindex: 2 von 2 Dokumenten …"));
        if (shown.size() == 3)
            QCOMPARE(shown.at(1), QString("Suchindex: 1 von 2 Dokumenten …"));
        QVERIFY(index_status_label_of(w)->isHidden());
        // The end of a rebuild asked for is said, not only the progress vanishing.
        QCOMPARE(w.statusBar()->currentMessage(), QString("Suchindex aktuell"));
        search(w, "frachtkosten");
        QCOMPARE(result_files(w), (QStringList{"eins.txt", "zwei.txt"}));
    }

#ifndef LR_SERVER_TESTS
    // Thousands of documents that give no text go by quickly: the status bar
    // hears of them a few times a second, not once a document.
    void many_quick_documents_are_reported_a_few_times_a_second()
    {
        SearchSession s;
        MainWindow& w = *s.w;
        // Lets the first indexing finish, so that the rows inserted below are met by the rebuild
        // alone and not by a run already under way.
        wait_for_index(w);
        constexpr int kRecords = 3000;
        {
            // The block closes this second connection before the rebuild starts reading the same
            // database.
            SQLite::Database raw("data/app.db", SQLite::OPEN_READWRITE);
            // One commit for all the rows; without it SQLite would commit each insert by itself,
            // which is far slower.
            SQLite::Transaction transaction(raw);
            // All records name the same file, which is never written, so each is dealt with
            // quickly and yields no text.
            SQLite::Statement insert(raw, "INSERT INTO files (supplier_id, typ, filename, path, label)"
                                          " VALUES (1, 'allgemein', 'weg.txt', 'data/suppliers/weg.txt', 'Weg')");
            for (int i = 0; i < kRecords; ++i) {
                insert.exec();
                // A statement that has run to its end must be reset before it can be executed
                // again.
                insert.reset();
            }
            transaction.commit();
        }
        // Made only now, so that the reports of the first indexing are not counted.
        QSignalSpy reports(search_pane_of(w)->indexer(), &DocumentIndexer::progress);
        QElapsedTimer timer;
        timer.start();
        rebuild_index_action_of(w)->trigger();
        wait_for_index(w);
        const qint64 elapsed = timer.elapsed();

        QVERIFY(reports.size() >= 2);
        const int total = kRecords;
        QCOMPARE(reports.first(), (QList<QVariant>{0, total}));
        QCOMPARE(reports.last(), (QList<QVariant>{total, total}));
        // One report per 100 ms, plus the first, the last and one for rounding. If the run takes
        // 450 ms, 2 + 4 + 1 = 7 reports are allowed, against 3000 with one for each document.
        QVERIFY2(reports.size() <= 2 + elapsed / 100 + 1,
                 qPrintable(QStringLiteral("%1 reports in %2 ms").arg(reports.size()).arg(elapsed)));
        QVERIFY(index_status_label_of(w)->isHidden());
    }
#endif

    void unreadable_documents_are_listed()
    {
        SearchSession s;
        MainWindow& w = *s.w;
        QVERIFY(login_admin(w));
        upload(w, "bild.xyz", "\x01\x02", "Bild");
        upload(w, "text.txt", "lesbar", "Text");
        wait_for_index(w);
        // Starts the recording afresh, so that only the box opened by the menu entry is counted.
        Prompt::start_recording();
        skipped_documents_action_of(w)->trigger();
        const QStringList boxes = shown_boxes();
        QCOMPARE(boxes.size(), 1);
        // A recorded box is one string of kind, title and text, joined by vertical bars.
        QVERIFY2(boxes.first().startsWith("information|Suchindex|Diese Dokumente sind nicht durchsuchbar:\n"
                                          "Beispiel GmbH – "),
                 qPrintable(boxes.first()));
        QVERIFY(boxes.first().contains("bild.xyz: "));
        QVERIFY(!boxes.first().contains("text.txt"));
    }

    // Skipped documents and an index made anew are told in the status bar and
    // under "Nicht lesbare Dokumente…"; the console stays silent.
    void indexing_writes_nothing_to_the_console_data()
    {
        QTest::addColumn<bool>("remove_index");
        QTest::newRow("unreadable documents") << false;
#ifndef LR_SERVER_TESTS
        QTest::newRow("index file made anew") << true;
#endif
    }
    void indexing_writes_nothing_to_the_console()
    {
        QFETCH(bool, remove_index);
        SearchSession s;
        // Installed after the first window was opened, so that start is not covered. Indexing,
        // closing and the second start are.
        const ConsoleCapture console;
        QVERIFY(login_admin(*s.w));
        upload(*s.w, "bild.xyz", "\x01\x02", "Bild");
        // The name promises an image but the content is text, so reading fails differently from a
        // file of an unknown type.
        upload(*s.w, "kaputt.png", "kein Bild", "Kaputt");
        upload(*s.w, "text.txt", "lesbar", "Text");
        wait_for_index(*s.w);
        // The window is closed first, so the index file is no longer in use when it is removed.
        s.w.reset();
        if (remove_index)
            QVERIFY(QFile::remove("data/suchindex.db"));
        MainWindow& w = s.open();
        wait_for_index(w);
        rebuild_index_action_of(w)->trigger();
        wait_for_index(w);
        search(w, "lesbar");
        QCOMPARE(result_files(w), QStringList{"text.txt"});
        QCOMPARE(ConsoleCapture::lines(), QStringList());
    }

    void closing_while_indexing_stops_cleanly()
    {
        SearchSession s;
        QVERIFY(login_admin(*s.w));
        const qint64 supplier = *s.w->current_supplier_id;
        // Uploaded through the service, without 60 dialogs. The files are large enough in number
        // and size to keep the next window's indexer occupied.
        for (int i = 0; i < 60; ++i)
            s.w->service->upload_file(supplier, "allgemein",
                                      write_file(QStringLiteral("sources/d%1.txt").arg(i), QByteArray(20000, 'x')));
        MainWindow& again = s.open();
        // Busy already counts from construction, before the event loop has run and before the
        // first progress report.
        QVERIFY(search_pane_of(again)->indexer()->busy());
        // Closed while the worker is at it, not before it began.
        QSignalSpy started(search_pane_of(again)->indexer(), &DocumentIndexer::progress);
        QTRY_VERIFY_WITH_TIMEOUT(started.count() > 0, 30000);
        again.close();
        s.w.reset();
        // What was stored so far stays usable: the next start goes on from there.
        MainWindow& third = s.open();
        wait_for_index(third);
        search(third, "xxx");
        // Exactly 60 rows: no document was lost when the window closed, and none is stored twice
        // by the second start.
        QCOMPARE(document_results_of(third)->model()->rowCount(), 60);
    }

#ifdef LR_SERVER_TESTS
    void another_workstation_finds_without_indexing()
    {
        SearchSession s;
        QVERIFY(login_admin(*s.w));
        upload(*s.w, "geteilt.txt", "Gemeinsame Preisliste", "Geteilt");
        wait_for_index(*s.w);

        // A second working folder takes over as the current directory, so the settings are written
        // there, while those of the first are read through its full path.
        TempWorkdir elsewhere;
        write_file(QStringLiteral("data/settings.json"), read_file(s.dir.file("data/settings.json")));
        MainWindow other;
        QSignalSpy progress(search_pane_of(other)->indexer(), &DocumentIndexer::progress);
        wait_for_index(other);
        // The index lies on the server and is complete, so this window has no document to read. A
        // single report would mean it had started to index by itself.
        QCOMPARE(progress.count(), 0);
        search(other, "gemeinsam");
        QCOMPARE(result_files(other), QStringList{"geteilt.txt"});
    }
#else
    void missing_or_damaged_index_file_is_rebuilt_data()
    {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<bool>("remove");
        QTest::newRow("missing") << QByteArray() << true;
        QTest::newRow("not a database") << QByteArray("kein SQLite, nur Text") << false;
        // An empty replacement together with remove set to false stands for cutting the file in
        // half.
        QTest::newRow("truncated") << QByteArray() << false;
    }
    void missing_or_damaged_index_file_is_rebuilt()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(bool, remove);

        SearchSession s;
        QVERIFY(login_admin(*s.w));
        upload(*s.w, "notiz.txt", "Mindestbestellwert 250 Euro", "Notiz");
        wait_for_index(*s.w);
        s.w.reset();

        const QString index_file = QStringLiteral("data/suchindex.db");
        QVERIFY(QFileInfo::exists(index_file));
        if (remove) {
            QVERIFY(QFile::remove(index_file));
        } else {
            QByteArray content = read_file(index_file);
            // Makes sure there is enough content for the cut to take real pages away.
            QVERIFY(content.size() > 4096);
            // Half the pages gone, or the whole file something else.
            write_file(index_file, replacement.isEmpty() ? content.left(content.size() / 2 + 100) : replacement);
        }
        MainWindow& w = s.open();
        wait_for_index(w);
        search(w, "mindestbestellwert");
        QCOMPARE(result_files(w), QStringList{"notiz.txt"});
    }

    void a_schema_of_another_layout_is_rebuilt()
    {
        SearchSession s;
        QVERIFY(login_admin(*s.w));
        upload(*s.w, "notiz.txt", "Lieferzeit zwei Wochen", "Notiz");
        wait_for_index(*s.w);
        s.w.reset();
        {
            SQLite::Database db("data/suchindex.db", SQLite::OPEN_READWRITE);
            // The file remains a sound SQLite database and merely lacks a table, so a check for
            // damage alone would not notice.
            db.exec("DROP TABLE texts");
        }
        MainWindow& w = s.open();
        wait_for_index(w);
        search(w, "lieferzeit");
        QCOMPARE(result_files(w), QStringList{"notiz.txt"});
    }

    void backup_leaves_out_the_index_and_restore_rebuilds_it()
    {
        SearchSession s;
        QVERIFY(login_admin(*s.w));
        upload(*s.w, "notiz.txt", "Zahlungsziel 30 Tage", "Notiz");
        wait_for_index(*s.w);
        QVERIFY(QFileInfo::exists("data/suchindex.db"));
        // Taken while the window is open and the index exists, so its absence from the backup is
        // not just because there was none.
        DataBackup::backup("data", s.dir.file("backup.zip"));
        s.w.reset();

        DataBackup::restore(s.dir.file("backup.zip"), s.dir.file("restored"));
        QVERIFY(QFileInfo::exists("restored/app.db"));
        QVERIFY(!QFileInfo::exists("restored/suchindex.db"));
        // The side file must be missing too: it belongs to an index that is not in the backup.
        QVERIFY(!QFileInfo::exists("restored/suchindex.db-wal"));

        // The window opens the folder called data, so the restored one takes that name. The window
        // was closed above, before its folder is moved.
        QVERIFY(QDir().rename("data", "before"));
        QVERIFY(QDir().rename("restored", "data"));
        MainWindow& w = s.open();
        wait_for_index(w);
        search(w, "zahlungsziel");
        QCOMPARE(result_files(w), QStringList{"notiz.txt"});
    }

    // The index file is neither checked nor made before the window's first
    // paint; a search typed meanwhile runs once the index is ready.
    void the_index_waits_for_the_first_paint_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown window") << true;
        QTest::newRow("window never shown") << false;
    }
    void the_index_waits_for_the_first_paint()
    {
        QFETCH(bool, shown);
        SearchSession s;
        QVERIFY(login_admin(*s.w));
        upload(*s.w, "notiz.txt", "Skonto drei Prozent", "Notiz");
        wait_for_index(*s.w);
        s.w.reset();
        const QString index_file = QStringLiteral("data/suchindex.db");
        // The empty suffix is the index file itself. The other two are SQLite's side files, which
        // need not exist, so the results of remove() are not checked.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(index_file + QLatin1String(suffix));

        struct FirstPaint : QObject {
            QString index_file;
            std::optional<bool> index_existed;
            bool eventFilter(QObject* object, QEvent* event) override
            {
                // Only the first paint is recorded; later ones find the value set. Passing the
                // event on to the base class lets the window paint as usual.
                if (event->type() == QEvent::Paint && !index_existed)
                    index_existed = QFileInfo::exists(index_file);
                return QObject::eventFilter(object, event);
            }
        } first_paint;
        first_paint.index_file = index_file;

        MainWindow& w = s.open();
        // Nothing has run the event loop since the window was made, so work put off until later
        // cannot have happened yet.
        QVERIFY(!QFileInfo::exists(index_file));
        QVERIFY(search_pane_of(w)->indexer()->busy());
        search(w, "skonto");
        // The query is kept, not dropped: the hits are compared at the end without a second
        // search.
        QCOMPARE(document_results_note_of(w)->text(), QString("Suchindex wird vorbereitet …"));
        if (shown) {
            // Installed before show(), or the first paint could be missed.
            w.installEventFilter(&first_paint);
            w.show();
            QTRY_VERIFY(first_paint.index_existed.has_value());
            QCOMPARE(*first_paint.index_existed, false);
        }
        // Must also succeed for the window never shown, so the preparation cannot depend on a
        // paint alone.
        wait_for_index(w);
        QVERIFY(QFileInfo::exists(index_file));
        QCOMPARE(result_files(w), QStringList{"notiz.txt"});
        // The filter is a local declared after the session and is destroyed before the window, so
        // it is detached first.
        w.removeEventFilter(&first_paint);
    }

    // The end of the program cuts the index's checks short: the file is kept
    // as it is, not taken for damaged and made anew.
    void a_stopped_check_keeps_the_index_file()
    {
        SearchSession s;
        QVERIFY(login_admin(*s.w));
        upload(*s.w, "notiz.txt", "Rabattstaffel ab 100 Stück", "Notiz");
        wait_for_index(*s.w);
        s.w.reset();

        const QString index_file = QStringLiteral("data/suchindex.db");
        IndexStop stop;
        // Set before the calls, so the cancellation does not depend on timing.
        stop.stop();
        // The cancellation must come through as an exception of its own. Treated like a failed
        // check, it would have the index made anew.
        QVERIFY_EXCEPTION_THROWN(DocumentIndex::prepare_local_file(index_file, &stop), OperationCancelled);
        QVERIFY_EXCEPTION_THROWN(DocumentIndex::open_local(index_file, QStringLiteral("data/app.db"), &stop),
                                 OperationCancelled);
        QVERIFY(QFileInfo::exists(index_file));

        MainWindow& w = s.open();
        QSignalSpy progress(search_pane_of(w)->indexer(), &DocumentIndexer::progress);
        wait_for_index(w);
        // The file's mere existence would not tell an old index from a new one. No progress shows
        // that the stored texts were still used.
        QCOMPARE(progress.count(), 0); // nothing read again
        search(w, "rabattstaffel");
        QCOMPARE(result_files(w), QStringList{"notiz.txt"});
    }
#endif
};

// Supplies main() with an application object for the widgets. The moc file is included because the
// test class is declared in this source file and not in a header.
QTEST_MAIN(TestDocumentSearch)
#include "test_document_search.moc"
