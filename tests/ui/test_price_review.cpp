/*
 * Checks which price lists the review calls due, and how its dialog shows them, remembers the
 * number of months and leads back to a supplier. The window tests fill a fresh window through
 * Fixture, queue a callback in Prompt and open the review; the callback reads or operates the
 * dialog and copies the results out, and the checks follow once it has closed. The cutoff test
 * calls PriceReview::due directly with one hand-made record. All dates are counted back from
 * today, so the expectations do not age.
 */
#include "WindowSupport.h"

#include "services/PriceReview.h"
#include "ui/dialogs/PriceReviewDialog.h"
#include "workspace/SettingsFile.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

namespace {

const QString einkauf = QStringLiteral("preisliste_einkauf");
const QString verkauf = QStringLiteral("preisliste_verkauf");

// Counts back whole months first, then days. addMonths() falls back to the last day of a shorter
// month, so one month before 31 March is the end of February. Negative months give a date in the
// future.
QString months_ago(int months, int days = 0)
{
    return QDate::currentDate().addMonths(-months).addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
}

QString shown(const QString& iso)
{
    return QDate::fromString(iso, QStringLiteral("yyyy-MM-dd")).toString(QStringLiteral("dd.MM.yyyy"));
}

QString line(const QStringList& cells)
{
    return cells.join(QLatin1Char('|'));
}

// Unlike a reader that tolerates gaps, this one expects an item in every cell, so the review has
// to set even the empty ones.
QStringList table_rows(const QTableWidget* table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
        rows << line(cells);
    }
    return rows;
}

// Gives the first row with this supplier in column 0, or -1. A supplier can have several rows, as
// Bern KG does.
int row_of(const QTableWidget* table, const QString& supplier)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == supplier)
            return row;
    return -1;
}

// Four suppliers besides "Beispiel GmbH" (no documents at all).
struct Fixture {
    qint64 alt = 0, bern = 0, cuno = 0, dora = 0;

    // Login comes first, then the documents, and load_suppliers() last, so that the window's list
    // includes the suppliers created through the service.
    explicit Fixture(MainWindow& w)
    {
        login_admin(w);
        SupplierService& s = *w.service;
        alt = s.create_supplier(QStringLiteral("Alt AG"));
        bern = s.create_supplier(QStringLiteral("Bern KG"));
        cuno = s.create_supplier(QStringLiteral("Cuno OHG"));
        dora = s.create_supplier(QStringLiteral("Dora GmbH"));
        const QString standard = QStringLiteral("Standard");
        upload_doc(w, alt, einkauf, QStringLiteral("a1.pdf"), months_ago(30), standard); // history only
        upload_doc(w, alt, einkauf, QStringLiteral("a2.pdf"), months_ago(24), standard);
        // Another label is a list of its own: it becomes due separately and does not replace the
        // "Standard" list from 24 months ago.
        upload_doc(w, alt, einkauf, QStringLiteral("a3.pdf"), months_ago(13), QStringLiteral("Aktion"));
        upload_doc(w, alt, verkauf, QStringLiteral("a4.pdf"), months_ago(2), standard);
        // Bern KG has a sales list only, so it appears twice in the review: once for the old list
        // and once for the missing purchase list.
        upload_doc(w, bern, verkauf, QStringLiteral("b1.pdf"), months_ago(14), QStringLiteral("VK"));
        upload_doc(w, cuno, einkauf, QStringLiteral("c2.pdf"), months_ago(1), standard);
        // Uploaded later, older validity: never the current one.
        upload_doc(w, cuno, einkauf, QStringLiteral("c1.pdf"), months_ago(20), standard);
        // Five years old, yet expected nowhere in the review, because this type is not a price
        // list. Cuno OHG therefore has no row at all.
        upload_doc(w, cuno, QStringLiteral("allgemein"), QStringLiteral("c3.pdf"), months_ago(60), standard);
        // The two lists of Dora GmbH sit on either side of the limit: exactly twelve months is not
        // yet due, one day more is.
        upload_doc(w, dora, einkauf, QStringLiteral("d1.pdf"), months_ago(12), standard);
        upload_doc(w, dora, verkauf, QStringLiteral("d2.pdf"), months_ago(12, 1), standard);
        w.load_suppliers();
    }
};

// Builds a record without a database. Names and values are matched by position, so both lists must
// keep the same order. A missing gueltig_ab becomes a null QVariant, which is different from an
// empty text.
FileRecord record(const std::optional<QString>& gueltig_ab, const QString& hochgeladen_am)
{
    return FileRecord({QStringLiteral("id"), QStringLiteral("supplier_id"), QStringLiteral("typ"),
                       QStringLiteral("hochgeladen_am"), QStringLiteral("gueltig_ab"), QStringLiteral("label")},
                      {7, 1, einkauf, hochgeladen_am, gueltig_ab ? QVariant(*gueltig_ab) : QVariant(),
                       QStringLiteral("Standard")});
}

} // namespace

// Lets Qt Test carry the optional as a column type in cutoff_data() and fetch it again in
// cutoff().
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPriceReview : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void lists_due_price_lists_oldest_first_and_suppliers_without_purchase_list()
    {
        TestWindow s;
        Fixture f(s.w);
        // Drops whatever login and uploads recorded, so that the review is the one box expected
        // below.
        Prompt::shown().clear();
        QStringList rows;
        QString summary;
        bool ran = false;
        Prompt::queue_dialog([&](QDialog& dialog) {
            ran = true;
            auto* review = dynamic_cast<PriceReviewDialog*>(&dialog);
            if (!review)
                return int(QDialog::Rejected);
            // QCOMPARE leaves its function with a plain return, which does not compile in a lambda
            // that returns int. The inner lambda returns nothing and makes the macro usable; a
            // failure ends just this inner block.
            [&] {
                QCOMPARE(review->parentWidget(), static_cast<QWidget*>(&s.w));
                QCOMPARE(review->months_spin->value(), 12);
                QCOMPARE(review->review_table->columnCount(), 6);
            }();
            rows = table_rows(review->review_table);
            summary = review->summary_label->text();
            return int(QDialog::Rejected);
        });
        s.w.review_action->trigger();
        QVERIFY(ran);
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("dialog|Preislisten prüfen|")});
        const QString older = QStringLiteral("älter als 12 Monate");
        const QString none = QStringLiteral("keine aktuelle Einkaufspreisliste");
        const QString einkauf_text = QStringLiteral("Einkauf"), verkauf_text = QStringLiteral("Verkauf");
        const QString alt = QStringLiteral("Alt AG"), bern = QStringLiteral("Bern KG");
        const QString standard = QStringLiteral("Standard");
        // Due lists come first, by date from 24 months down to twelve months and a day, across
        // suppliers and types. The suppliers without a purchase list follow, with label and date
        // empty.
        QCOMPARE(rows, (QStringList{
                           line({alt, einkauf_text, standard, shown(months_ago(24)), older, QString()}),
                           line({bern, verkauf_text, QStringLiteral("VK"), shown(months_ago(14)), older, QString()}),
                           line({alt, einkauf_text, QStringLiteral("Aktion"), shown(months_ago(13)), older, QString()}),
                           line({QStringLiteral("Dora GmbH"), verkauf_text, standard, shown(months_ago(12, 1)), older, QString()}),
                           line({QStringLiteral("Beispiel GmbH"), einkauf_text, QString(), QString(), none, QString()}),
                           line({bern, einkauf_text, QString(), QString(), none, QString()}),
                       }));
        QCOMPARE(summary, QStringLiteral("4 fällige Preislisten, 2 Lieferanten ohne Einkaufspreisliste. "
                                         "Doppelklick wählt den Lieferanten."));
        // Looking changes nothing: the settings file is still not there.
        QVERIFY(!QFile::exists(s.dir.file(QStringLiteral("data/settings.json"))));
    }

    void months_are_kept_in_the_settings()
    {
        TestWindow s;
        Fixture f(s.w);
        QStringList at_twenty;
        Prompt::queue_dialog([&](QDialog& dialog) {
            auto& review = static_cast<PriceReviewDialog&>(dialog);
            // The dialog has to rebuild its table as soon as the value changes, since the texts
            // are read in the next line. At 20 months only the list from 24 months ago is left;
            // the two empty labels belong to the suppliers without a purchase list.
            review.months_spin->setValue(20);
            at_twenty = column_texts(review.review_table, 2);
            at_twenty << review.summary_label->text();
            return int(QDialog::Rejected);
        });
        s.w.show_price_review();
        QCOMPARE(at_twenty, (QStringList{QStringLiteral("Standard"), QString(), QString(),
                                         QStringLiteral("1 fällige Preisliste, 2 Lieferanten ohne "
                                                        "Einkaufspreisliste. Doppelklick wählt den Lieferanten.")}));
        const Settings stored = SettingsFile::load(s.dir.file(QStringLiteral("data/settings.json")));
        // The number is kept although the dialog was closed with Rejected.
        QCOMPARE(stored.value("review_months", 0), 20);

        int spin_at_start = 0;
        Prompt::queue_dialog([&](QDialog& dialog) {
            spin_at_start = static_cast<PriceReviewDialog&>(dialog).months_spin->value();
            return int(QDialog::Rejected);
        });
        // A second window has to get the 20 from the settings, as it shares no dialog or widget
        // with the first.
        MainWindow again;
        again.show_price_review();
        QCOMPARE(spin_at_start, 20);
    }

    void double_click_selects_the_supplier_even_when_the_search_hides_it()
    {
        TestWindow s;
        Fixture f(s.w);
        s.w.supplier_search->setText(QStringLiteral("Alt"));
        Prompt::queue_dialog([&](QDialog& dialog) {
            auto& review = static_cast<PriceReviewDialog&>(dialog);
            // Emitting the signal stands in for the mouse. The callback then returns the result
            // that the dialog's own handler has set, so the window reacts as after a real double
            // click.
            emit review.review_table->cellDoubleClicked(row_of(review.review_table, QStringLiteral("Bern KG")), 3);
            return review.result();
        });
        s.w.show_price_review();
        // The search "Alt" would keep Bern KG out of the list, so it has to be emptied before the
        // supplier can be selected.
        QCOMPARE(s.w.supplier_search->text(), QString());
        QCOMPARE(s.w.supplier_list->selectedItems().size(), 1);
        QCOMPARE(s.w.supplier_list->selectedItems().first()->text(), QStringLiteral("Bern KG"));
        QCOMPARE(s.w.current_supplier_id, std::optional<qint64>(f.bern));
    }

    void cutoff_data()
    {
        QTest::addColumn<std::optional<QString>>("gueltig_ab");
        QTest::addColumn<QString>("uploaded");
        QTest::addColumn<bool>("due");

        // The digits and colons in the format are no date letters and come out unchanged, which
        // gives a time stamp such as the upload column holds.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 10:00:00"));
        QTest::newRow("exactly twelve months") << std::optional<QString>(months_ago(12)) << today << false;
        QTest::newRow("one day more") << std::optional<QString>(months_ago(12, 1)) << today << true;
        QTest::newRow("valid in the future") << std::optional<QString>(months_ago(-3)) << today << false;
        // Without a validity date the day of the upload decides: today is not due, 14 months ago
        // is.
        QTest::newRow("no date, uploaded today") << std::optional<QString>() << today << false;
        QTest::newRow("no date, uploaded long ago")
            << std::optional<QString>() << months_ago(14) + QStringLiteral(" 08:00:00") << true;
        // An empty text is a value, not a missing date, and sorts before every date.
        QTest::newRow("empty date") << std::optional<QString>(QStringLiteral("")) << today << true;
    }
    void cutoff()
    {
        QFETCH(std::optional<QString>, gueltig_ab);
        QFETCH(QString, uploaded);
        QFETCH(bool, due);
        // The id 1 matches the supplier_id in record(), which ties the list to this supplier.
        const SupplierRecord supplier({QStringLiteral("id"), QStringLiteral("name")}, {1, QStringLiteral("Alt AG")});
        const QVector<ReviewEntry> entries =
            PriceReview::due({supplier}, {record(gueltig_ab, uploaded)}, QDate::currentDate(), 12);
        QCOMPARE(entries.size(), due ? 1 : 0);
        // first() needs a non-empty list, so the id is compared just for the due cases; 7 is the
        // id set in record().
        if (due)
            QCOMPARE(entries.first().file->id(), qint64(7));
    }
};

QTEST_MAIN(TestPriceReview)
#include "test_price_review.moc"
