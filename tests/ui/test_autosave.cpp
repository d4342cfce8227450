// Saving the free texts: the delayed autosave, the save button, and edits
// that are still waiting when the supplier changes or the window closes.
#include "WindowSupport.h"

#include "db/Database.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Logs in and expands the three text sections: a collapsed section disables its editor.
bool login_with_sections(MainWindow& w, const QString& user, const QString& password)
{
    // A failed login returns at once and leaves the sections as they are.
    if (!login_as(w, user, password))
        return false;
    expand_sections(w, {QStringLiteral("notes_section"), QStringLiteral("payment_section"),
                        QStringLiteral("delivery_section")});
    // The result tells whether the three editors can really be typed into; the tests rely on that
    // before they send keys.
    return w.notiz_edit->isEnabled() && w.zahlung_edit->isEnabled() && w.lieferung_edit->isEnabled();
}

bool admin_with_sections(MainWindow& w)
{
    const QPair<QString, QString> admin = admin_account(w);
    return login_with_sections(w, admin.first, admin.second);
}

// Moves the cursor to the end first, so the keys append to the text and do not land at its start.
// The edit arrives as key events, as from a user, which needs an enabled editor.
void type_into(QTextEdit* edit, const QString& text)
{
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, text);
}

// The three stored texts, "<null>" for no value.
QStringList stored_texts(MainWindow& w, qint64 id)
{
    // Reads from the service and not from the editors, so it shows what was saved. The supplier
    // must exist, since it is dereferenced unchecked.
    const SupplierDetail detail = w.service->get_supplier_detail(id);
    QStringList texts;
    // A missing value and an empty text are kept apart because a save turns the first into the
    // second.
    for (const char* column : {"notizen", "zahlungskonditionen", "lieferung"})
        texts << detail.supplier->text(column).value_or(QStringLiteral("<null>"));
    return texts;
}

// The notes of the supplier a new window starts with. Tests compare with it to show that nothing
// was saved, or append to it what they typed.
const QString kSampleNotes = QStringLiteral("Demo-Lieferant zum Testen.");

} // namespace

class TestAutosave : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        LR_REQUIRE_BACK_END();
        Prompt::start_recording();
    }

    void changes_in_quick_succession_give_one_save()
    {
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        const qint64 id = *s.w.current_supplier_id;
        // Counts the runs of the autosave timer, so one save for three edits can be told from
        // three saves.
        QSignalSpy fired(s.w.auto_save_timer, &QTimer::timeout);

        type_into(s.w.notiz_edit, QStringLiteral(" Neu"));
        QVERIFY(s.w.auto_save_timer->isActive());
        // Shorter than the delay, so the timer is still running at the next edit. The edits go to
        // three different editors, which shows that they share one timer.
        QTest::qWait(300);
        type_into(s.w.zahlung_edit, QStringLiteral("30 Tage"));
        QVERIFY(s.w.auto_save_timer->remainingTime() > 600); // started over
        QTest::qWait(300);
        type_into(s.w.lieferung_edit, QStringLiteral("frei Haus"));
        QVERIFY(s.w.auto_save_timer->remainingTime() > 600);
        // 600 ms have passed since the first edit and nothing has fired or been stored, because
        // each edit pushed the save back.
        QCOMPARE(fired.count(), 0);
        QCOMPARE(stored_texts(s.w, id), (QStringList{kSampleNotes, "<null>", "<null>"}));

        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 2000);
        // A single run writes the three texts together.
        QCOMPARE(stored_texts(s.w, id), (QStringList{kSampleNotes + " Neu", "30 Tage", "frei Haus"}));
        QVERIFY(!s.w.auto_save_timer->isActive());
        QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Auto-gespeichert"));
        // The notice goes after 2000 ms and leaves the bar empty; no second save meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(s.w.statusBar()->currentMessage(), QString(), 3000);
        QCOMPARE(fired.count(), 1);
        QVERIFY(Prompt::shown().isEmpty());
    }

    void no_delay_starts_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("render in admin mode") << "render";
        QTest::newRow("change in read-only mode") << "read-only";
        QTest::newRow("change without supplier") << "no supplier";
    }
    void no_delay_starts()
    {
        QFETCH(QString, situation);
        TestWindow s;
        // In the read-only case nobody logs in. The window still has a current supplier, so the id
        // below can be read in each case.
        if (situation != QStringLiteral("read-only"))
            QVERIFY(admin_with_sections(s.w));
        const qint64 id = *s.w.current_supplier_id;
        if (situation == QStringLiteral("render")) {
            // Rendering another supplier replaces the editor's text from code. That must not count
            // as an edit, or merely looking through suppliers would start saves. The second render
            // goes back to the first supplier.
            s.w.render_details(s.w.service->create_supplier(QStringLiteral("Zweiter"), {}, {}, {}, {}, {},
                                                            QStringLiteral("andere Notizen")));
            QCOMPARE(s.w.notiz_edit->toPlainText(), QStringLiteral("andere Notizen"));
            s.w.render_details(id);
        } else {
            if (situation == QStringLiteral("no supplier"))
                s.w.render_details(0);
            // insertPlainText changes the text from code and so works on a disabled editor too,
            // where typed keys would not arrive. The change happens, yet no delay may start.
            s.w.notiz_edit->insertPlainText(QStringLiteral("x"));
        }
        QVERIFY(!s.w.auto_save_timer->isActive());
        QCOMPARE(stored_texts(s.w, id).at(0), kSampleNotes);
    }

    void save_button_data()
    {
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("admin") << false << true << QStringList{"information|Gespeichert|Daten wurden aktualisiert."};
        QTest::newRow("viewer") << true << true << QStringList{"warning|Keine Berechtigung|Admin-Rechte erforderlich."};
        QTest::newRow("no supplier") << false << false
                                     << QStringList{"warning|Kein Lieferant|Bitte wähle zuerst einen Lieferanten aus."};
    }
    void save_button()
    {
        QFETCH(bool, viewer);
        QFETCH(bool, supplier);
        QFETCH(QStringList, shown);
        if (viewer && kOnServer)
            QSKIP("on a server a person who may only read does not get into admin mode: test_manage_users");
        TestWindow s;
        if (viewer) {
            add_viewer(QStringLiteral("leser"), QStringLiteral("pw"));
            // The viewer gets into admin mode and can type, so the refusal has to come from the
            // save itself and not from disabled editors.
            QVERIFY(login_with_sections(s.w, QStringLiteral("leser"), QStringLiteral("pw")));
        } else {
            QVERIFY(admin_with_sections(s.w));
        }
        // Taken before render_details(0), so the stored texts can still be looked up when no
        // supplier is shown.
        const qint64 id = *s.w.current_supplier_id;
        if (!supplier)
            s.w.render_details(0);
        // All three texts are written as text: emptied notes are stored empty, not kept.
        s.w.notiz_edit->clear();
        s.w.zahlung_edit->setPlainText(QStringLiteral("sofort"));
        // Added behind the panel's back: only a render shows it.
        s.w.service->store().add_contact(id, QStringLiteral("Anton"), {}, {}, {}, {});

        s.w.save_btn->click();

        QCOMPARE(shown_boxes(), shown);
        // Of the three rows only "admin" saves: the viewer lacks the right, and the last row has
        // no supplier to save for.
        const bool saved = supplier && !viewer;
        // After a save the delivery text is "" and no longer missing, although nobody touched it.
        // A refused save leaves the three values as they were.
        QCOMPARE(stored_texts(s.w, id),
                 (saved ? QStringList{"", "sofort", ""} : QStringList{kSampleNotes, "<null>", "<null>"}));
        // The supplier starts with two contacts. A third row means the panel was rendered again
        // after the save; a refused save leaves the old two on show.
        QCOMPARE(s.w.contacts_table->rowCount(), saved ? 3 : 2);
        // The editors keep their text either way.
        QCOMPARE(s.w.zahlung_edit->toPlainText(), QStringLiteral("sofort"));
    }

    void viewer_autosave_is_refused_silently()
    {
        LR_SKIP_ON_SERVER("on a server a person who may only read does not get into admin mode: test_manage_users");
        TestWindow s;
        add_viewer(QStringLiteral("leser"), QStringLiteral("pw"));
        QVERIFY(login_with_sections(s.w, QStringLiteral("leser"), QStringLiteral("pw")));
        const qint64 id = *s.w.current_supplier_id;
        QSignalSpy fired(s.w.auto_save_timer, &QTimer::timeout);

        type_into(s.w.notiz_edit, QStringLiteral("!"));
        // The delay does start for a viewer and the timer fires; the refusal comes only when the
        // save is tried.
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 2000);

        QVERIFY(Prompt::shown().isEmpty());
        // The login message is still there, so the refused save neither claimed success nor
        // reported an error.
        QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Admin angemeldet: leser"));
        QCOMPARE(stored_texts(s.w, id).at(0), kSampleNotes);
        // The typed text stays in the editor, and the timer is not started again, so the refused
        // save is not repeated over and over.
        QCOMPARE(s.w.notiz_edit->toPlainText(), kSampleNotes + "!");
        QVERIFY(!s.w.auto_save_timer->isActive());
    }

    void pending_edits_are_saved_for_their_supplier_on_switch()
    {
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        const qint64 a = *s.w.current_supplier_id;
        const qint64 b =
            s.w.service->create_supplier(QStringLiteral("Zweiter"), {}, {}, {}, {}, {}, QStringLiteral("B bleibt"));
        // Reloading brings the second supplier into the list and keeps the first one selected, so
        // the edit below still belongs to a.
        s.w.load_suppliers();
        QCOMPARE(s.w.supplier_list->count(), 2);
        QCOMPARE(*s.w.current_supplier_id, a);

        type_into(s.w.notiz_edit, QStringLiteral(" A neu"));
        QVERIFY(s.w.auto_save_timer->isActive());
        // Changing the row must save the waiting text under the old supplier before the new one is
        // rendered. In the other order the text would be lost, or stored with the wrong supplier.
        s.w.supplier_list->setCurrentRow(1);

        QCOMPARE(*s.w.current_supplier_id, b);
        // The timer has to be stopped as well; left running, it would fire a save while b is
        // shown.
        QVERIFY(!s.w.auto_save_timer->isActive());
        QCOMPARE(stored_texts(s.w, a).at(0), kSampleNotes + " A neu");
        QCOMPARE(stored_texts(s.w, b).at(0), QStringLiteral("B bleibt"));
        QCOMPARE(s.w.notiz_edit->toPlainText(), QStringLiteral("B bleibt"));
        QVERIFY(Prompt::shown().isEmpty());
    }

    // Another workstation adds a supplier while typed text waits for the
    // autosave: the notice waits too, and once the text is saved the list
    // shows the new supplier.
    void change_notice_during_pending_autosave_shows_after_the_save()
    {
        if (!kOnServer)
            QSKIP("change notices come from the server only");
#ifdef LR_SERVER_TESTS
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        const qint64 id = *s.w.current_supplier_id;
        QSignalSpy fired(s.w.auto_save_timer, &QTimer::timeout);
        type_into(s.w.notiz_edit, QStringLiteral(" Neu"));
        QVERIFY(s.w.auto_save_timer->isActive());

        // Written straight to the database, past the window's own service, so the window can learn
        // of it only through the change notice.
        window_server().sql().exec("INSERT INTO suppliers (name) VALUES ('Anderswo KG')");
        // The notice is read while the text still waits; the list stays as it is meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(s.w._change_notice_pending, 2000);
        // The save must not have run yet; otherwise the unchanged list would not prove that the
        // notice waits for it.
        QCOMPARE(fired.count(), 0);
        QCOMPARE(list_texts(s.w.supplier_list), QStringList{QStringLiteral("Beispiel GmbH")});

        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 2000);
        // The new supplier sorts before the selected one, which moves from the first row to the
        // second. The selection must follow the supplier and not the row number.
        QTRY_COMPARE_WITH_TIMEOUT(list_texts(s.w.supplier_list),
                                  (QStringList{QStringLiteral("Anderswo KG"), QStringLiteral("Beispiel GmbH")}), 2000);
        QCOMPARE(stored_texts(s.w, id).at(0), kSampleNotes + " Neu");
        // The typed text and the supplier stay; nothing was asked.
        QCOMPARE(*s.w.current_supplier_id, id);
        QCOMPARE(s.w.notiz_edit->toPlainText(), kSampleNotes + " Neu");
        QVERIFY(!s.w._change_notice_pending);
        QVERIFY(Prompt::shown().isEmpty());
#endif
    }

    void pending_edits_are_saved_on_close()
    {
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        const qint64 id = *s.w.current_supplier_id;
        type_into(s.w.lieferung_edit, QStringLiteral("ab Werk"));
        QVERIFY(s.w.auto_save_timer->isActive());

        // close() has to save before it returns: the checks below follow at once, with no wait for
        // the timer.
        s.w.close();

        QVERIFY(!s.w.auto_save_timer->isActive());
        // The payment text was missing and is now "": the save on close writes the three texts,
        // not just the edited one.
        QCOMPARE(stored_texts(s.w, id), (QStringList{kSampleNotes, "", "ab Werk"}));
        QVERIFY(Prompt::shown().isEmpty());
    }
};

QTEST_MAIN(TestAutosave)
#include "test_autosave.moc"
