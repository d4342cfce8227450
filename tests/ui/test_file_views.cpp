// Current files per type and label, the history, opening and deleting documents.
#include "WindowSupport.h"

#include <QtTest>

namespace {
// The keys under which the service stores the types. The table shows other words for them, for
// example "Einkauf" for the first.
const QString kEinkauf = QStringLiteral("preisliste_einkauf");
const QString kVerkauf = QStringLiteral("preisliste_verkauf");
const QString kAllgemein = QStringLiteral("allgemein");
}

// Fills the window through uploads and then reads its two lists: the table with the current
// document of each type and label, and the history tree with all documents of the supplier. Most
// tests log in, upload, call render_details to bring the lists up to date and then press the real
// buttons. Answers to questions are queued before the click, and boxes and opened addresses are
// recorded instead of shown. Rows and tree items carry the id or path of their record, so the
// tests can follow a click back to the store.
class TestFileViews : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        LR_REQUIRE_BACK_END();
        Prompt::start_recording();
    }

    // The uploads come in mixed order, so the expected order must come from the window: by type
    // first, then by label without regard to case. A plain character comparison would put "beta"
    // after "Gamma".
    void one_row_per_type_and_label_in_order()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        upload_doc(w, 1, kVerkauf, QStringLiteral("v.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("Standard"));
        upload_doc(w, 1, kEinkauf, QStringLiteral("b.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("beta"));
        upload_doc(w, 1, kEinkauf, QStringLiteral("g.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("Gamma"));
        // Three documents share the label Alpha. The one valid from 2025-06-01 is current,
        // although another with an earlier date is uploaded after it: the validity date decides,
        // not the order of uploading.
        upload_doc(w, 1, kEinkauf, QStringLiteral("a-old.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("Alpha"));
        upload_doc(w, 1, kEinkauf, QStringLiteral("a-new.pdf"), QStringLiteral("2025-06-01"), QStringLiteral("Alpha"));
        upload_doc(w, 1, kEinkauf, QStringLiteral("a-later-upload.pdf"), QStringLiteral("2025-02-01"), QStringLiteral("Alpha"));
        // A document without a label gets no row in the table of current ones. Of eight uploads,
        // this one and the two older Alpha documents drop out, which leaves the five rows expected
        // below.
        upload_doc(w, 1, kAllgemein, QStringLiteral("ohne.pdf"), QStringLiteral("2025-01-01"), std::nullopt);
        upload_doc(w, 1, kAllgemein, QStringLiteral("agb.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("AGB"));
        w.render_details(1);

        QCOMPARE(column_texts(w.current_table, 0),
                 (QStringList{QStringLiteral("Allgemein"), QStringLiteral("Einkauf"), QStringLiteral("Einkauf"),
                              QStringLiteral("Einkauf"), QStringLiteral("Verkauf")}));
        QCOMPARE(column_texts(w.current_table, 1),
                 (QStringList{QStringLiteral("AGB"), QStringLiteral("Alpha"), QStringLiteral("beta"),
                              QStringLiteral("Gamma"), QStringLiteral("Standard")}));
        // The stored name starts with the day of the upload, not with the validity date, so the
        // expected text has to be built from today's date.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd_"));
        QCOMPARE(w.current_table->item(1, 2)->text(), today + QStringLiteral("a-new.pdf"));
        QCOMPARE(w.current_table->item(1, 3)->text(), QStringLiteral("01.06.2025"));
        QVERIFY(qobject_cast<QPushButton*>(w.current_table->cellWidget(1, 5)));
        QCOMPARE(qobject_cast<QPushButton*>(w.current_table->cellWidget(1, 6))->text(), QStringLiteral("Löschen"));
        // Every document is in the history, the one without label too.
        QCOMPARE(w.history_tree->topLevelItemCount(), 8);
        QVERIFY(tree_column(w.history_tree, 1).contains(today + QStringLiteral("ohne.pdf")));
    }

    // Checked without a login or a rendered supplier: columns and widths must be in place as soon
    // as the window is built.
    void table_layout()
    {
        WindowFolder dir;
        MainWindow w;
        QCOMPARE(w.current_table->columnCount(), 7);
        QStringList headers;
        // The order counts beyond the looks, since the other tests address columns by number: 2
        // for the file, 5 for opening and 6 for deleting.
        for (int c = 0; c < 7; ++c)
            headers << w.current_table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{QStringLiteral("Typ"), QStringLiteral("Label"), QStringLiteral("Datei"),
                                       QStringLiteral("Gültig ab"), QStringLiteral("Hochgeladen"),
                                       QStringLiteral("Öffnen"), QStringLiteral("Löschen")}));
        QHeaderView* header = w.current_table->horizontalHeader();
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
        // The file name takes the space that the other columns leave over.
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::Stretch);
        QCOMPARE(header->sectionResizeMode(3), QHeaderView::ResizeToContents);
        QCOMPARE(w.current_table->columnWidth(0), 90);
        QCOMPARE(w.current_table->columnWidth(1), 140);
        QCOMPARE(w.current_table->columnWidth(6), 110);
        // Otherwise the header would widen the last column beyond the 110 pixels checked above.
        QVERIFY(!header->stretchLastSection());
        QVERIFY(w.current_table->verticalHeader()->isHidden());
        QCOMPARE(w.history_tree->columnCount(), 5);
        QCOMPARE(w.history_tree->headerItem()->text(2), QStringLiteral("Flag"));
    }

    // Newest validity date first, and the document without a date last with an empty cell. The
    // upload order differs from that, so it cannot produce the expected list by chance.
    void history_is_ordered_by_validity_date()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        upload_doc(w, 1, kEinkauf, QStringLiteral("dez.pdf"), QStringLiteral("2024-12-15"), QStringLiteral("L"));
        upload_doc(w, 1, kEinkauf, QStringLiteral("ohne.pdf"), std::nullopt, QStringLiteral("L"));
        upload_doc(w, 1, kEinkauf, QStringLiteral("maerz.pdf"), QStringLiteral("2025-03-01"), QStringLiteral("L"));
        upload_doc(w, 1, kEinkauf, QStringLiteral("jan.pdf"), QStringLiteral("2025-01-10"), QStringLiteral("L"));
        w.render_details(1);
        QCOMPARE(tree_column(w.history_tree, 3),
                 (QStringList{QStringLiteral("01.03.2025"), QStringLiteral("10.01.2025"), QStringLiteral("15.12.2024"), QString()}));
        // An item keeps the record's id in the user data of column 1 and its path in column 0.
        // Both must lead to the same record, as the tree's actions have nothing else to go by than
        // the selected item.
        QTreeWidgetItem* first = w.history_tree->topLevelItem(0);
        const FileRecord stored = *w.service->store().get_file_by_id(first->data(1, Qt::UserRole).toLongLong());
        QCOMPARE(first->data(0, Qt::UserRole).toString(), stored.text_or_empty(QStringLiteral("path")));
        QVERIFY(stored.text_or_empty(QStringLiteral("filename")).endsWith(QStringLiteral("maerz.pdf")));
    }

    void filter_applies_only_when_pressed()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        upload_doc(w, 1, kEinkauf, QStringLiteral("e.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("E"));
        upload_doc(w, 1, kVerkauf, QStringLiteral("v.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("V"));
        const qint64 other = w.service->create_supplier(QStringLiteral("Zweiter"));
        upload_doc(w, other, kEinkauf, QStringLiteral("z.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("Z"));
        upload_doc(w, other, kAllgemein, QStringLiteral("y.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("Y"));
        w.render_details(1);
        QCOMPARE(w.current_table->rowCount(), 2);

        // Choosing an entry in the box must leave the table alone, so there are still two rows
        // until the button is pressed.
        w.current_filter->setCurrentIndex(w.current_filter->findText(QStringLiteral("Einkauf")));
        QCOMPARE(w.current_table->rowCount(), 2);
        w.findChild<QPushButton*>(QStringLiteral("filter_btn"))->click();
        QCOMPARE(column_texts(w.current_table, 1), QStringList{QStringLiteral("E")});
        // The filter narrows the current table; the history keeps both documents.
        QCOMPARE(w.history_tree->topLevelItemCount(), 2);

        // An applied filter outlives a change of supplier: the second one has documents Z and Y,
        // and the one of type "Einkauf" is shown.
        w.render_details(other);
        QCOMPARE(column_texts(w.current_table, 1), QStringList{QStringLiteral("Z")});
    }

    // Filtering with no supplier chosen must cope with the empty optional and end with no rows.
    void filter_without_a_supplier_leaves_the_table_empty()
    {
        WindowFolder dir;
        MainWindow w;
        w.current_supplier_id.reset();
        w.apply_current_filter();
        QCOMPARE(w.current_table->rowCount(), 0);
    }

    void open_document()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        const FileRecord r = upload_doc(w, 1, kEinkauf, QStringLiteral("p.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("P"));
        w.render_details(1);
        qobject_cast<QPushButton*>(w.current_table->cellWidget(0, 5))->click();
        // On a server the window opens a fresh copy in the cache folder.
        const QString opened = kOnServer ? w.service->local_document(r.text_or_empty(QStringLiteral("path")))
                                         : r.text_or_empty(QStringLiteral("path"));
        // The whole list is compared, so one click must open exactly one address, and with an
        // absolute path.
        QCOMPARE(Prompt::opened_urls(), QList<QUrl>{QUrl::fromLocalFile(QFileInfo(opened).absoluteFilePath())});

        // The signal is emitted by hand in place of a real double click. The history must open the
        // document just as the button does.
        emit w.history_tree->itemDoubleClicked(w.history_tree->topLevelItem(0), 0);
        QCOMPARE(Prompt::opened_urls().size(), 2);

        // From here on the content is gone while its record stays. Both ways of opening must
        // report it once each, open nothing further and leave the row in the table.
        lose_document(r);
        qobject_cast<QPushButton*>(w.current_table->cellWidget(0, 5))->click();
        emit w.history_tree->itemDoubleClicked(w.history_tree->topLevelItem(0), 0);
        // The server names the missing large object in its own words.
        const QString missing =
            kOnServer ? QStringLiteral("critical|Fehler|large object %1 does not exist")
                            .arg(*PgDatabase::content_oid(r.text_or_empty(QStringLiteral("path"))))
                      : QStringLiteral("warning|Nicht gefunden|Datei nicht mehr vorhanden.");
        QCOMPARE(shown_boxes(), (QStringList{missing, missing}));
        QCOMPARE(Prompt::opened_urls().size(), 2);
        QCOMPARE(w.current_table->rowCount(), 1);
    }

    void row_delete_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("rows_after");
        // The question comes first in all cases, even for a user without rights; the refusal
        // follows after the yes.
        const QString ask = QStringLiteral("question|Löschen|Datei wirklich löschen?");
        QTest::newRow("admin confirms") << true << true << QStringList{ask} << 1;
        QTest::newRow("admin says no") << true << false << QStringList{ask} << 2;
        QTest::newRow("read-only is refused")
            << false << true << QStringList{ask, QStringLiteral("warning|Keine Berechtigung|Admin-Rechte erforderlich.")} << 2;
    }

    void row_delete()
    {
        QFETCH(bool, admin);
        QFETCH(bool, yes);
        QFETCH(QStringList, boxes);
        QFETCH(int, rows_after);
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        upload_doc(w, 1, kEinkauf, QStringLiteral("alt.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("L"));
        const FileRecord current = upload_doc(w, 1, kEinkauf, QStringLiteral("neu.pdf"), QStringLiteral("2025-02-01"), QStringLiteral("L"));
        // Logged in until here because the uploads need it. The rights are then taken from both
        // places, the user in the service and the mode of the window.
        if (!admin) {
            // A fresh window is read-only and nobody is logged in.
            w.service->current_user.reset();
            w.set_admin_mode(false);
        }
        w.render_details(1);
        Prompt::queue_question(yes);
        // Both uploads have the same type and label, so the table has one row, and it stands for
        // neu.pdf with the later date.
        qobject_cast<QPushButton*>(w.current_table->cellWidget(0, 6))->click();
        QCOMPARE(shown_boxes(), boxes);
        QCOMPARE(w.history_tree->topLevelItemCount(), rows_after);
        // Record and stored document must share one fate: both gone after a confirmed deletion,
        // both kept after a no or a refusal.
        const bool deleted = rows_after == 1;
        QCOMPARE(!w.service->store().get_file_by_id(current.id()).has_value(), deleted);
        QCOMPARE(!document_kept(current), deleted);
        if (deleted) // the older one of the label is current now
            QVERIFY(w.current_table->item(0, 2)->text().endsWith(QStringLiteral("alt.pdf")));
    }

    void history_delete()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        upload_doc(w, 1, kEinkauf, QStringLiteral("a.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("A"));
        upload_doc(w, 1, kVerkauf, QStringLiteral("b.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("B"));
        w.render_details(1);
        w.history_section->setChecked(true);

        // With nothing selected the click ends in a notice, and no question is asked.
        w.history_delete_btn->click();
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("information|Auswahl|Bitte einen Eintrag wählen.")});

        w.history_tree->topLevelItem(0)->setSelected(true);
        w.history_delete_btn->click(); // answered No
        QCOMPARE(w.history_tree->topLevelItemCount(), 2);

        // Selected once more, so that this step does not depend on the selection having survived
        // the refused deletion.
        w.history_tree->topLevelItem(0)->setSelected(true);
        Prompt::queue_question(true);
        w.history_delete_btn->click();
        // The boxes of the earlier clicks are still in the record, so the latest one is looked at.
        QCOMPARE(shown_boxes().last(), QStringLiteral("question|Löschen|Ausgewählte Dateien löschen?"));
        QCOMPARE(w.history_tree->topLevelItemCount(), 1);
        // The two documents differ in type and label and each had a row of its own; the table must
        // be refreshed along with the history.
        QCOMPARE(w.current_table->rowCount(), 1);
    }

    void history_delete_stops_at_a_refusal()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        upload_doc(w, 1, kEinkauf, QStringLiteral("a.pdf"), QStringLiteral("2025-01-01"), QStringLiteral("A"));
        w.render_details(1);
        // Changes the user in the service and leaves the window's mode as it was. The button can
        // still be pressed, and the refusal has to come from the check behind it.
        w.service->current_user = CurrentUser{QStringLiteral("leser"), QStringLiteral("viewer")};
        w.history_section->setChecked(true);
        w.history_tree->topLevelItem(0)->setSelected(true);
        Prompt::queue_question(true);
        w.history_delete_btn->click();
        QCOMPARE(shown_boxes().last(), QStringLiteral("warning|Keine Berechtigung|Admin-Rechte erforderlich."));
        QCOMPARE(w.history_tree->topLevelItemCount(), 1);
    }

    void render_never_starts_the_autosave()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        w.service->update_supplier_details(1, QStringLiteral("Notiz"), QStringLiteral("Zahlung"), QStringLiteral("Lieferung"));
        w.render_details(1);
        // Shows that the field was really filled. Without that, an idle timer would prove nothing,
        // as it is the filling of the fields that could be mistaken for typing and start a save.
        QCOMPARE(w.notiz_edit->toPlainText(), QStringLiteral("Notiz"));
        QVERIFY(!w.auto_save_timer->isActive());
    }

    // Many current documents: the rows further down have working buttons for
    // their own record once they are in view, also after a switch of supplier,
    // and a search hit far down is found and shown with them.
    void buttons_of_every_row_belong_to_its_record()
    {
        WindowFolder dir;
        MainWindow w;
        login_admin(w);
        // A real size and a shown window are needed here, because buttons are made for rows in
        // view. At 700 pixels in height the 90 rows do not fit.
        w.resize(1000, 700);
        w.show();
        const qint64 other = w.service->create_supplier(QStringLiteral("Zweiter Lieferant"));
        constexpr int kRows = 90;
        QVector<FileRecord> first, second;
        for (int i = 0; i < kRows; ++i) {
            // Padded to three digits, L000 to L089, so that sorting by label keeps the upload
            // order and row i belongs to record i. Unpadded, L10 would come before L2.
            const QString label = QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0'));
            first << upload_doc(w, 1, kEinkauf, QStringLiteral("a%1.pdf").arg(i), QStringLiteral("2025-01-01"), label);
            // Same labels for both suppliers: after a switch each row number stays filled, and a
            // button left with the old record shows up as a wrong id.
            second << upload_doc(w, other, kEinkauf, QStringLiteral("b%1.pdf").arg(i), QStringLiteral("2025-01-01"),
                                 label);
        }
        // A row has both buttons or none. Rows without them are passed over, so this alone would
        // accept a table with no buttons at all; the callers therefore also check a row that must
        // be in view.
        const auto check_rows = [&](const QVector<FileRecord>& records) {
            for (int row = 0; row < kRows; ++row) {
                auto* open = qobject_cast<QPushButton*>(w.current_table->cellWidget(row, 5));
                auto* remove = qobject_cast<QPushButton*>(w.current_table->cellWidget(row, 6));
                if (!open && !remove)
                    continue; // not in view yet
                QVERIFY2(open && remove, qPrintable(QString::number(row)));
                QCOMPARE(remove->property("record_id").toLongLong(), records.at(row).id());
                QCOMPARE(open->property("record_path").toString(), records.at(row).text_or_empty("path"));
            }
        };
        w.render_details(1);
        // Lets the pending layout and paint work run before the cells are looked at; the same
        // holds after each scroll below.
        QCoreApplication::processEvents();
        check_rows(first);
        QVERIFY(w.current_table->cellWidget(0, 6));

        w.current_table->scrollToBottom();
        QCoreApplication::processEvents();
        QVERIFY(w.current_table->cellWidget(kRows - 1, 5));
        check_rows(first);

        // The buttons kept from the first supplier now stand for the second one's records.
        w.render_details(other);
        QCoreApplication::processEvents();
        check_rows(second);
        // Up and down again with no events handled in between: the buttons must fit the final
        // position, however quickly it was reached.
        w.current_table->scrollToTop();
        w.current_table->scrollToBottom();
        QCoreApplication::processEvents();
        check_rows(second);
        // The last row's button is really pressed, to show that it acts on the second supplier's
        // document and does not just carry the right properties.
        qobject_cast<QPushButton*>(w.current_table->cellWidget(kRows - 1, 5))->click();
        const QString opened = kOnServer ? w.service->local_document(second.last().text_or_empty("path"))
                                         : second.last().text_or_empty("path");
        QCOMPARE(Prompt::opened_urls(), QList<QUrl>{QUrl::fromLocalFile(QFileInfo(opened).absoluteFilePath())});

        // A search hit far down: its row is chosen and brought into view, buttons and all.
        w.render_details(1);
        w.current_table->scrollToTop();
        QCoreApplication::processEvents();
        // Row 88 is far out of view after the scroll to the top, so its delete button can be found
        // below if the jump has scrolled there and made the buttons for it.
        w.show_document(first.at(kRows - 2).id());
        QCoreApplication::processEvents();
        QCOMPARE(w.current_table->currentRow(), kRows - 2);
        QCOMPARE(
            qobject_cast<QPushButton*>(w.current_table->cellWidget(kRows - 2, 6))->property("record_id").toLongLong(),
            first.at(kRows - 2).id());
    }
};

QTEST_MAIN(TestFileViews)
#include "test_file_views.moc"
