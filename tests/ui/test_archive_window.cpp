// The window's archive check and retention: menu entries, boxes, dialogs and
// the settings file.
#include "WindowSupport.h"

#include "ui/dialogs/ArchiveCheckDialog.h"
#include "ui/dialogs/RetentionDialog.h"
#include "ui/dialogs/RetentionExpiredDialog.h"
#include "workspace/SettingsFile.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Turns the table into one string per row, its cell texts joined with "|", so a whole table can be
// compared in one QCOMPARE. item() returns null for a cell that was never filled, so the table
// must have an item in each cell.
QStringList table_rows(const QTableWidget* table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The local date in the form upload_doc takes. A document dated today is still inside a retention
// of six years whenever the test runs, which a fixed date could not promise.
QString today_iso()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Retention on with these years for every type, as the admin sets it in the dialog.
void switch_retention_on(MainWindow& w, int years)
{
    // The answer is queued before the action is triggered, because the dialog opens within
    // trigger(). The lambda then plays the admin: it fills in the fields and returns the dialog's
    // result. For a dialog of another type it rejects, so retention stays off and the caller's
    // checks fail.
    Prompt::queue_dialog([years](QDialog& dialog) {
        auto* d = dynamic_cast<RetentionDialog*>(&dialog);
        if (!d)
            return int(QDialog::Rejected);
        d->enabled_check->setChecked(true);
        // qAsConst keeps the range-for from detaching the dialog's own Qt container.
        for (QSpinBox* spin : qAsConst(d->years_spins))
            spin->setValue(years);
        return int(QDialog::Accepted);
    });
    // Callers log in as admin first; the entry is disabled for everyone else.
    w.retention_action->trigger();
}

} // namespace

class TestArchiveWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void menu_entries_follow_the_change_log()
    {
        TestWindow s;
        const QList<QAction*> entries = s.w.menu_button->menu()->actions();
        const int check = entries.indexOf(s.w.archive_check_action);
        // indexOf gives -1 for a missing entry, and 0 would leave no neighbour before it. The
        // check therefore also guards the at(check - 1) below.
        QVERIFY(check > 0);
        QCOMPARE(entries.at(check - 1)->objectName(), QStringLiteral("change_log_verify_action"));
        QCOMPARE(entries.at(check + 1), s.w.retention_action);
        QCOMPARE(entries.at(check + 2), s.w.retention_expired_action);
        QCOMPARE(entries.at(check + 3)->objectName(), QStringLiteral("auditor_export_action"));
        QCOMPARE(s.w.archive_check_action->text(), QStringLiteral("Archiv prüfen…"));
        QCOMPARE(s.w.retention_action->text(), QStringLiteral("Aufbewahrung…"));
        QCOMPARE(s.w.retention_expired_action->text(), QStringLiteral("Aufbewahrung abgelaufen…"));
        // Retention is the admin's.
        QVERIFY(s.w.archive_check_action->isEnabled());
        // A new window starts outside admin mode, so the two retention entries begin disabled
        // while the archive check is open to readers.
        QVERIFY(!s.w.retention_action->isEnabled());
        QVERIFY(!s.w.retention_expired_action->isEnabled());
        QVERIFY(login_admin(s.w));
        QVERIFY(s.w.retention_action->isEnabled());
        QVERIFY(s.w.retention_expired_action->isEnabled());
        // Leaving admin mode has to disable the entry again, not only the start of the window.
        s.w.set_admin_mode(false);
        QVERIFY(!s.w.retention_action->isEnabled());
    }

    void clean_archive_says_so_in_a_box()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        upload_doc(s.w, 1, QStringLiteral("allgemein"), QStringLiteral("a.pdf"), QStringLiteral("2025-01-01"),
                   QStringLiteral("A"));
        upload_doc(s.w, 1, QStringLiteral("preisliste_einkauf"), QStringLiteral("b.pdf"),
                   QStringLiteral("2025-01-01"), QStringLiteral("B"));
        // Drops what the login and the uploads recorded, so that the comparison below sees the
        // boxes of the check alone.
        Prompt::shown().clear();
        s.w.archive_check_action->trigger();
        QCOMPARE(shown_boxes(),
                 QStringList{QStringLiteral("information|Archiv prüfen|Archiv geprüft: 2 Dokumente, keine Abweichung.")});
        // last() needs a non-empty list, so the size is checked first.
        QCOMPARE(Prompt::progress_shown().size() > 0, true);
        QCOMPARE(Prompt::progress_shown().last().title, QStringLiteral("Archiv prüfen"));
    }

    void findings_listed_in_the_dialog()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        upload_doc(s.w, 1, QStringLiteral("allgemein"), QStringLiteral("bleibt.pdf"), QStringLiteral("2025-01-01"),
                   QStringLiteral("Bleibt"));
        // The record is kept because the expected row needs the file name given at upload, not the
        // one passed in.
        const FileRecord gone = upload_doc(s.w, 1, QStringLiteral("preisliste_verkauf"), QStringLiteral("weg.pdf"),
                                           QStringLiteral("2025-01-01"), QStringLiteral("Weg"));
        // Only the document goes; its record stays in the register. That is why the summary still
        // counts 2 documents and reports 1 of them as missing.
        lose_document(gone);
        QStringList rows;
        QString summary;
        // The texts are copied out while the dialog is open, into locals that outlive it. If
        // another dialog came up, both would stay empty and the comparisons below would fail.
        Prompt::queue_dialog([&](QDialog& dialog) {
            if (auto* d = dynamic_cast<ArchiveCheckDialog*>(&dialog)) {
                rows = table_rows(d->findings_table);
                summary = d->summary_label->text();
            }
            return int(QDialog::Rejected);
        });
        Prompt::shown().clear();
        s.w.archive_check_action->trigger();
        // With findings the dialog takes the place of the information box; the list would hold a
        // second entry if both appeared.
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("dialog|Archiv prüfen|")});
        QCOMPARE(summary, QStringLiteral("Archiv geprüft: 2 Dokumente, 1 fehlen, 0 verändert, 0 unbekannt."));
        // An upload puts its date before the name, so "weg.pdf" is stored as something like
        // "2025-03-01_weg.pdf". The row is therefore built from the record. The intact document
        // must not be listed.
        QCOMPARE(rows, QStringList{QStringLiteral("Beispiel GmbH|Verkauf|Weg|%1|fehlt")
                                       .arg(gone.text_or_empty(QStringLiteral("filename")))});
    }

    void stopped_check_tells_in_the_status_bar()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        upload_doc(s.w, 1, QStringLiteral("allgemein"), QStringLiteral("a.pdf"), QStringLiteral("2025-01-01"),
                   QStringLiteral("A"));
        // Has to be queued before the trigger, since the check runs to its end or its stop inside
        // that call.
        Prompt::queue_progress_cancel(1);
        Prompt::shown().clear();
        s.w.archive_check_action->trigger();
        // A stopped check shows neither the result box nor the findings dialog, so no partial
        // count can pass for a result.
        QVERIFY(shown_boxes().isEmpty());
        QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Archivprüfung abgebrochen."));
    }

    void retention_dialog_writes_the_settings_key()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        switch_retention_on(s.w, 8);
        // The policy is read back through the service, which works with either back end. The file
        // is looked at only when the data is local.
        QVERIFY(s.w.service->retention_policy().enabled);
        QCOMPARE(s.w.service->retention_policy().years_for(QStringLiteral("preisliste_verkauf")), 8);
        if (!s.w.service->is_on_server()) {
            const nlohmann::ordered_json settings =
                SettingsFile::load(s.dir.file(QStringLiteral("data/settings.json")));
            // dump() writes compact JSON, and ordered_json keeps the keys in the order of the
            // file. The comparison thus fixes the key order as well as the values, with 8 years
            // for each of the three types.
            QCOMPARE(QString::fromStdString(settings["retention"].dump()),
                     QStringLiteral(R"({"enabled":true,"years":{"allgemein":8,"preisliste_einkauf":8,)"
                                    R"("preisliste_verkauf":8}})"));
        }
    }

    void refused_delete_shows_the_retention_date()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // Dated today, so with 6 years the period runs to the end of the sixth year after this
        // one: a document from May 2025 is kept until 31.12.2031.
        const FileRecord kept = upload_doc(s.w, 1, QStringLiteral("allgemein"), QStringLiteral("k.pdf"), today_iso(),
                                           QStringLiteral("K"));
        switch_retention_on(s.w, 6);
        s.w.render_details(1);
        Prompt::shown().clear();
        // The user says yes to the question, so it is the retention that stops the delete and not
        // a cancelled box.
        Prompt::queue_question(true);
        s.w.delete_file(kept.id());
        const QStringList boxes = shown_boxes();
        // The size is compared first because at(0) and at(1) need two entries.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0), QStringLiteral("question|Löschen|Datei wirklich löschen?"));
        QCOMPARE(boxes.at(1), QStringLiteral("warning|Keine Berechtigung|Dieses Dokument muss bis zum 31.12.%1 "
                                             "aufbewahrt werden.")
                                  .arg(QDate::currentDate().year() + 6));
        // A refused delete must leave both halves in place: the record in the register and the
        // stored document.
        QVERIFY(s.w.service->store().get_file_by_id(kept.id()));
        QVERIFY(document_kept(kept));
    }

    void expired_documents_deleted_with_a_reason()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // The period ends with the calendar year, not on the anniversary: 2001 plus 6 years gives
        // 31.12.2007, not 01.03.2007. That is long past, so this document is expired and the one
        // dated today is not.
        const FileRecord old = upload_doc(s.w, 1, QStringLiteral("allgemein"), QStringLiteral("alt.pdf"),
                                          QStringLiteral("2001-03-01"), QStringLiteral("Alt"));
        const FileRecord kept = upload_doc(s.w, 1, QStringLiteral("allgemein"), QStringLiteral("neu.pdf"),
                                           today_iso(), QStringLiteral("Neu"));
        switch_retention_on(s.w, 6);
        s.w.render_details(1);
        QStringList rows;
        // Starts as true so that the QVERIFY below fails if the dialog never ran.
        bool button_without_reason = true;
        Prompt::queue_dialog([&](QDialog& dialog) {
            auto* d = dynamic_cast<RetentionExpiredDialog*>(&dialog);
            if (!d)
                return int(QDialog::Rejected);
            rows = table_rows(d->documents_table);
            d->documents_table->item(0, 0)->setCheckState(Qt::Checked);
            // Read after the row is ticked and before a reason is typed, which shows that a
            // selection alone does not enable deleting.
            button_without_reason = d->delete_button->isEnabled();
            d->reason_edit->setText(QStringLiteral("Frist abgelaufen"));
            // Accepts only when the button would let a user do so. Otherwise the dialog is
            // rejected, the question never comes and the list of boxes no longer matches.
            return d->delete_button->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        Prompt::queue_question(true);
        Prompt::shown().clear();
        s.w.retention_expired_action->trigger();
        // One row only: the document dated today is left out. The last two columns are the
        // document's date and the end of its retention.
        QCOMPARE(rows, QStringList{QStringLiteral("Beispiel GmbH|Allgemein|Alt|01.03.2001|31.12.2007")});
        QVERIFY(!button_without_reason);
        QCOMPARE(shown_boxes(), (QStringList{QStringLiteral("dialog|Aufbewahrung abgelaufen|"),
                                             QStringLiteral("question|Löschen|1 Dokumente endgültig löschen?")}));
        // The ticked document is gone from the register, and the one still under retention is
        // untouched.
        QVERIFY(!s.w.service->store().get_file_by_id(old.id()));
        QVERIFY(s.w.service->store().get_file_by_id(kept.id()));
    }

    void expired_list_needs_retention_on()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        Prompt::shown().clear();
        // Retention was never switched on in this window. The admin gets a hint that names the
        // menu entry to use, and no dialog with an empty list.
        s.w.retention_expired_action->trigger();
        QCOMPARE(shown_boxes(),
                 QStringList{QStringLiteral("information|Aufbewahrung abgelaufen|Die Aufbewahrung ist nicht "
                                            "eingeschaltet (≡ → „Aufbewahrung…“).")});
    }
};

QTEST_MAIN(TestArchiveWindow)
#include "test_archive_window.moc"
