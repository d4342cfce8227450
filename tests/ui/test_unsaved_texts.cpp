// Free texts whose silent save fails: they stay, the status bar says why, and
// nothing replaces them (switching supplier, closing) without asking.
#include "WindowSupport.h"

#include "workspace/DataBackup.h"
#include "workspace/SettingsFile.h"

#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Switching supplier and closing the window use this same title; only the end of the question
// differs.
const QString kQuestionTitle = QStringLiteral("Nicht gespeichert");

// Moves to the end first, so the tests can expect the old text plus the typed one. Real key events
// reach the editor as they would from a user.
void type_into(QTextEdit* edit, const QString& text)
{
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, text);
}

// Row of the supplier with this id, or -1 if the list does not show it, for example while a search
// hides it.
int row_of(const QListWidget* list, qint64 id)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->data(Qt::UserRole).toLongLong() == id)
            return row;
    return -1;
}

// An admin window on the sample supplier with a second supplier in the list,
// the text sections open.
qint64 prepare(MainWindow& w)
{
    // 0 tells the caller that the login failed. Each test checks the result, as a valid supplier
    // id is not 0.
    if (!login_admin(w))
        return 0;
    // Created through the service, behind the list's back, so the list has to be loaded again
    // before it has a row for the new supplier.
    const qint64 other = w.service->create_supplier(QStringLiteral("Zweiter Lieferant"));
    w.load_suppliers();
    w.supplier_list->setCurrentRow(row_of(w.supplier_list, 1));
    expand_sections(w, {QStringLiteral("notes_section")});
    return other;
}

// Makes every write fail: "replaced" as after a restore, "locked" through
// another connection's exclusive transaction (released by the returned object).
std::unique_ptr<SQLite::Database> break_saves(MainWindow& w, const QString& how)
{
    // This state lives in the service, so there is nothing to hold and the result is null. Callers
    // that always pass "replaced" may drop it.
    if (how == QLatin1String("replaced")) {
        w.service->mark_data_replaced();
        return nullptr;
    }
    // The path is relative to the test's working folder. The exclusive transaction lasts as long
    // as this connection or until a ROLLBACK, so the caller must keep the returned object for as
    // long as saves should fail.
    auto other = std::make_unique<SQLite::Database>("data/app.db", SQLite::OPEN_READWRITE);
    other->exec("BEGIN EXCLUSIVE");
    return other;
}

// The reason expected after the fixed prefix in the status bar, one for each way break_saves() can
// make a write fail.
QString failure_text(const QString& how)
{
    return how == QLatin1String("replaced")
               ? QStringLiteral("Daten wurden wiederhergestellt. Bitte Anwendung neu starten.")
               : QStringLiteral("database is locked");
}

// Reads supplier 1 through the service and not from the editor, so it shows what was really saved,
// even when another supplier is selected.
QString stored_notes(MainWindow& w)
{
    return w.service->get_supplier_detail(1).supplier->text_or_empty(QStringLiteral("notizen"));
}

} // namespace

class TestUnsavedTexts : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void failed_autosave_keeps_the_text_and_says_why_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("writes refused after a restore") << "replaced";
        QTest::newRow("database locked") << "locked";
    }
    void failed_autosave_keeps_the_text_and_says_why()
    {
        QFETCH(QString, how);
        TestWindow s;
        QVERIFY(prepare(s.w));
        const QString before = s.w.notiz_edit->toPlainText();
        // Named so that the lock lives to the end of the test; as an unnamed temporary it would be
        // released at once.
        const auto lock = break_saves(s.w, how);
        type_into(s.w.notiz_edit, QStringLiteral(" Neu"));
        // The timer going inactive means the autosave has come due; before that the status bar
        // could not yet hold its message.
        QTRY_VERIFY_WITH_TIMEOUT(!s.w.auto_save_timer->isActive(), 2000);
        // The long limit leaves room for a write that waits for the lock before it gives up.
        QTRY_COMPARE_WITH_TIMEOUT(s.w.statusBar()->currentMessage(),
                                  QStringLiteral("Automatisches Speichern fehlgeschlagen: ") + failure_text(how), 10000);
        QCOMPARE(s.w.notiz_edit->toPlainText(), before + QStringLiteral(" Neu"));
        QVERIFY2(Prompt::shown().isEmpty(), qPrintable(shown_boxes().join('\n')));
        // The message stays until something else is said.
        QTest::qWait(2500);
        QVERIFY(s.w.statusBar()->currentMessage().startsWith(QLatin1String("Automatisches Speichern fehlgeschlagen")));
    }

    void switching_with_unsaved_text_asks_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("No: stay with the text") << false;
        QTest::newRow("Yes: discard it") << true;
    }
    void switching_with_unsaved_text_asks()
    {
        QFETCH(bool, discard);
        TestWindow s;
        const qint64 other = prepare(s.w);
        QVERIFY(other);
        const QString before = s.w.notiz_edit->toPlainText();
        // The returned object can be dropped here: "replaced" holds no lock.
        break_saves(s.w, QStringLiteral("replaced"));
        type_into(s.w.notiz_edit, QStringLiteral(" ungespeichert"));
        // Runs the silent save directly instead of waiting for the timer, so the failure is
        // certain to come before the switch.
        s.w.save_supplier_info(true);

        // The question opens inside setCurrentRow(), so its answer must be queued before the row
        // changes.
        Prompt::queue_question(discard);
        s.w.supplier_list->setCurrentRow(row_of(s.w.supplier_list, other));

        QCOMPARE(Prompt::shown().size(), 1);
        QCOMPARE(Prompt::shown().at(0).kind, QStringLiteral("question"));
        QCOMPARE(Prompt::shown().at(0).title, kQuestionTitle);
        QCOMPARE(Prompt::shown().at(0).text,
                 QStringLiteral("Die Änderungen an Notizen, Zahlungskonditionen und Lieferung konnten nicht "
                                "gespeichert werden:\nDaten wurden wiederhergestellt. Bitte Anwendung neu starten."
                                "\n\nÄnderungen verwerfen?"));
        if (discard) {
            QCOMPARE(*s.w.current_supplier_id, other);
            // The second supplier was created with a name only, so an empty editor shows that the
            // unsaved text did not move over to it.
            QVERIFY(s.w.notiz_edit->toPlainText().isEmpty());
        } else {
            QCOMPARE(*s.w.current_supplier_id, qint64(1));
            // By the time the question opens, the list has already moved to the other row. After
            // No it must go back, and both current row and selection are checked because Qt keeps
            // them separately.
            QCOMPARE(s.w.supplier_list->currentRow(), row_of(s.w.supplier_list, 1));
            QCOMPARE(s.w.supplier_list->selectedItems().size(), 1);
            QCOMPARE(s.w.notiz_edit->toPlainText(), before + QStringLiteral(" ungespeichert"));
        }
    }

    // The question names why the text could not be stored. After No, filling
    // the list again (each keystroke in the search) leaves the kept text
    // alone; a new change of the text or another supplier chosen asks again.
    void kept_text_is_not_asked_about_again_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("writes refused after a restore")
            << "replaced" << "Daten wurden wiederhergestellt. Bitte Anwendung neu starten.";
        QTest::newRow("account that may not write") << "viewer" << "Admin-Rechte erforderlich.";
    }
    void kept_text_is_not_asked_about_again()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        TestWindow s;
        const qint64 other = prepare(s.w);
        QVERIFY(other);
        // The login happens in the open window, so supplier 1 stays on screen while the account
        // loses the right to write.
        if (how == QLatin1String("viewer")) {
            add_viewer(QStringLiteral("leser"), QStringLiteral("pw"));
            QVERIFY(login_as(s.w, QStringLiteral("leser"), QStringLiteral("pw")));
        } else {
            break_saves(s.w, how);
        }
        // Read only after the login, in case that has loaded the text again.
        const QString before = s.w.notiz_edit->toPlainText();
        type_into(s.w.notiz_edit, QStringLiteral(" behalten"));
        s.w.save_supplier_info(true);
        const QString question = "question|" + kQuestionTitle + "|Die Änderungen an Notizen, Zahlungskonditionen "
                                 "und Lieferung konnten nicht gespeichert werden:\n" + reason + "\n\nÄnderungen verwerfen?";

        // Five keystrokes fill the list five times, yet only one question is recorded. No answer
        // is queued, and the text staying in place shows that this counts as No.
        QTest::keyClicks(s.w.supplier_search, QStringLiteral("beisp"));
        QCOMPARE(shown_boxes(), QStringList{question});
        QCOMPARE(list_texts(s.w.supplier_list), QStringList{QStringLiteral("Beispiel GmbH")});
        QCOMPARE(s.w.supplier_list->selectedItems().size(), 1);
        QCOMPARE(*s.w.current_supplier_id, qint64(1));
        QCOMPARE(s.w.notiz_edit->toPlainText(), before + QStringLiteral(" behalten"));
        // A search that hides the supplier selects no other one by itself.
        s.w.supplier_search->setText(QStringLiteral("zweit"));
        s.w.supplier_search->clear();
        // Still the one question from before: hiding the supplier and showing it again left both
        // the text and the current supplier alone.
        QCOMPARE(Prompt::shown().size(), 1);
        QCOMPARE(*s.w.current_supplier_id, qint64(1));

        // Changed again, the text is a new state: the next keystroke asks.
        type_into(s.w.notiz_edit, QStringLiteral("!"));
        // Fails again, now with the "!" included, so the No given for the earlier text no longer
        // covers it.
        s.w.save_supplier_info(true);
        QTest::keyClicks(s.w.supplier_search, QStringLiteral("b"));
        QCOMPARE(shown_boxes(), (QStringList{question, question}));
        // Choosing another supplier is the user's act: asked again, and Yes lets it go.
        Prompt::queue_question(true);
        // Clearing the search brings the second supplier back into the list, where row_of() can
        // find it. It asks nothing, so the queued Yes is still there for the switch below.
        s.w.supplier_search->clear();
        QCOMPARE(Prompt::shown().size(), 2);
        s.w.supplier_list->setCurrentRow(row_of(s.w.supplier_list, other));
        QCOMPARE(shown_boxes(), (QStringList{question, question, question}));
        QCOMPARE(*s.w.current_supplier_id, other);
    }

    void unsaved_text_that_saves_later_needs_no_question()
    {
        TestWindow s;
        const qint64 other = prepare(s.w);
        QVERIFY(other);
        const auto lock = break_saves(s.w, QStringLiteral("locked"));
        type_into(s.w.notiz_edit, QStringLiteral(" spaeter"));
        s.w.save_supplier_info(true);
        // Makes sure the save really failed first; otherwise the rest would pass without testing a
        // later save.
        QVERIFY(s.w.statusBar()->currentMessage().startsWith(QLatin1String("Automatisches Speichern fehlgeschlagen")));
        // Ends the exclusive transaction, so the window's own connection can write again.
        lock->exec("ROLLBACK");

        // The switch saves what the failed autosave could not.
        s.w.supplier_list->setCurrentRow(row_of(s.w.supplier_list, other));
        QVERIFY2(Prompt::shown().isEmpty(), qPrintable(shown_boxes().join('\n')));
        QCOMPARE(*s.w.current_supplier_id, other);
        // The current supplier is the other one by now, so this looks up the notes of supplier 1
        // in the store.
        QVERIFY(stored_notes(s.w).endsWith(QLatin1String(" spaeter")));
    }

    void closing_with_unsaved_text_asks_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("No: the window stays open") << false;
        QTest::newRow("Yes: it closes") << true;
    }
    void closing_with_unsaved_text_asks()
    {
        QFETCH(bool, discard);
        TestWindow s;
        QVERIFY(prepare(s.w));
        // Shown first, because the last check reads isVisible(), and a window never shown would
        // look closed in both rows.
        s.w.show();
        break_saves(s.w, QStringLiteral("replaced"));
        // No save is called by hand here: closing itself has to notice the typed text and try to
        // store it.
        type_into(s.w.notiz_edit, QStringLiteral(" offen"));

        Prompt::queue_question(discard);
        // close() returns false when the window refuses the close event, so No gives false and Yes
        // gives true.
        QCOMPARE(s.w.close(), discard);
        QCOMPARE(Prompt::shown().size(), 1);
        QCOMPARE(Prompt::shown().at(0).title, kQuestionTitle);
        QVERIFY(Prompt::shown().at(0).text.endsWith(QStringLiteral("\n\nTrotzdem beenden und die Änderungen verwerfen?")));
        QCOMPARE(s.w.isVisible(), !discard);
    }

    void saves_that_succeed_never_ask()
    {
        TestWindow s;
        const qint64 other = prepare(s.w);
        QVERIFY(other);
        type_into(s.w.notiz_edit, QStringLiteral(" gut"));
        // Follows the typing directly, without waiting for the autosave, so the switch has to
        // store the text itself.
        s.w.supplier_list->setCurrentRow(row_of(s.w.supplier_list, other));
        s.w.show();
        QVERIFY(s.w.close());
        QVERIFY2(Prompt::shown().isEmpty(), qPrintable(shown_boxes().join('\n')));
        QVERIFY(stored_notes(s.w).endsWith(QLatin1String(" gut")));
    }

    void theme_after_a_restore_keeps_the_restored_settings()
    {
        TestWindow s;
        // An archive of another data folder whose settings hold a key of their own.
        {
            // While this inner folder exists, the relative "quelle" paths lie in it, and
            // s.dir.file() still names the outer one. It must be gone before the restore, which
            // works on the window's own data folder.
            const TempWorkdir other;
            QVERIFY(QDir().mkpath(QStringLiteral("quelle")));
            // A temporary that creates the database file and closes it again at the end of the
            // statement, before the backup reads the folder.
            Database(QStringLiteral("quelle/app.db"));
            QVERIFY(SettingsFile::save(QStringLiteral("quelle/settings.json"),
                                       Settings{{"theme", "light"}, {"marke", "aus dem Backup"}}));
            DataBackup::backup(QStringLiteral("quelle"), s.dir.file(QStringLiteral("backup.zip")));
        }

        // The restore asks for an archive and then for confirmation; both answers have to be
        // queued before it starts.
        Prompt::queue_files({s.dir.file(QStringLiteral("backup.zip"))});
        Prompt::queue_question(true);
        s.w.restore_data();
        QCOMPARE(Prompt::shown().last().text, QStringLiteral("Daten wiederhergestellt. Bitte Anwendung neu starten."));

        // The window started with settings that lack "marke". Writing those back would wipe the
        // key, so the theme change has to build on the restored file: "marke" stays and "light"
        // becomes "dark".
        s.w.apply_theme(QStringLiteral("dark"));
        const Settings written = SettingsFile::load(QStringLiteral("data/settings.json"));
        QCOMPARE(QString::fromStdString(written.value("marke", std::string())), QStringLiteral("aus dem Backup"));
        QCOMPARE(QString::fromStdString(written.value("theme", std::string())), QStringLiteral("dark"));
    }
};

QTEST_MAIN(TestUnsavedTexts)
#include "test_unsaved_texts.moc"
