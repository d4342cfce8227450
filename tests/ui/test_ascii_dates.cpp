// Dates the program stores or compares as text use ASCII digits, also when
// the process runs under a locale with other digits. CTest starts this test
// under Arabic and Persian locales.
#include "WindowSupport.h"

#include "common/DateFormat.h"
#include "services/PriceReview.h"
#include "ui/dialogs/UploadDialog.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace {

// True if no character lies above U+007F. An Arabic-Indic three (U+0663) fails, an ordinary "3"
// (U+0033) passes. An empty text passes too, so callers that need content must check for it
// themselves.
bool ascii_only(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

} // namespace

class TestAsciiDates : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    // Fails under a locale with ordinary digits, so running this program by hand needs a suitable
    // locale set first.
    void the_locale_really_has_other_digits()
    {
        // Without this the other checks would prove nothing.
        QVERIFY2(QLocale::system().zeroDigit() != QLatin1Char('0'), qPrintable(QLocale::system().name()));
    }

    void stored_and_shown_dates_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QDate date(2025, 3, 1);
        // The conversions run here, while the table is built; the test function only compares
        // their results.
        QTest::newRow("stored form") << "iso" << iso_date(date) << "2025-03-01";
        // Month and day without leading zeros are accepted and padded: "2025-3-1" becomes
        // "01.03.2025".
        QTest::newRow("shown form of a stored date") << "format" << format_date(QStringLiteral("2025-3-1"))
                                                     << "01.03.2025";
        // The time after the "T" is dropped.
        QTest::newRow("shown form of a date-time") << "format" << format_date(QStringLiteral("2025-03-01T10:00:00"))
                                                   << "01.03.2025";
    }
    void stored_and_shown_dates()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(value, expected);
    }

    void upload_stores_ascii_dates()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        UploadDialog dialog;
        // The date goes in through the widget, so values() has to turn it into text itself. That
        // text is then used for the upload, as in the program.
        dialog.findChild<QDateEdit*>(QStringLiteral("gueltig_edit"))->setDate(QDate(2024, 12, 31));
        const QString gueltig_ab = dialog.values().gueltig_ab;
        QCOMPARE(gueltig_ab, QStringLiteral("2024-12-31"));

        const FileRecord record = upload_doc(s.w, 1, QStringLiteral("preisliste_einkauf"), QStringLiteral("liste.pdf"),
                                             gueltig_ab, QStringLiteral("Haupt"));
        const QString filename = record.text_or_empty(QStringLiteral("filename"));
        // In QRegularExpression \d matches ASCII digits only, unless Unicode properties are
        // switched on, so the pattern already rejects other digits. ascii_only covers the name as
        // a whole.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_liste\\.pdf$")).match(filename).hasMatch()
                     && ascii_only(filename),
                 qPrintable(filename));
        // The first ten characters are the day of the upload, not the 2024-12-31 from which the
        // list is valid.
        QCOMPARE(filename.left(10), iso_date(QDate::currentDate()));
        QVERIFY(ascii_only(record.text_or_empty(QStringLiteral("path"))));
        QVERIFY(ascii_only(record.text_or_empty(QStringLiteral("hochgeladen_am"))));
        QCOMPARE(record.text_or_empty(QStringLiteral("gueltig_ab")), QStringLiteral("2024-12-31"));
    }

    void review_compares_ascii_dates()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        upload_doc(s.w, 1, QStringLiteral("preisliste_einkauf"), QStringLiteral("alt.pdf"),
                   QStringLiteral("2020-01-15"), QStringLiteral("Alt"));
        upload_doc(s.w, 1, QStringLiteral("preisliste_einkauf"), QStringLiteral("neu.pdf"),
                   QStringLiteral("2026-06-01"), QStringLiteral("Neu"));
        // The day is passed in, so the result does not depend on the clock. The list from 2020 is
        // due; the one from June 2026, about half a year old on that day, is not. Dates written in
        // other digits would break this comparison.
        const QVector<ReviewEntry> due = PriceReview::due(*s.w.service, QDate(2026, 12, 15), 12);
        QStringList labels;
        // An entry without a file adds "-", so it shows up as a difference below instead of being
        // dereferenced.
        for (const ReviewEntry& entry : due)
            labels << (entry.file ? entry.file->text_or_empty(QStringLiteral("label")) : QStringLiteral("-"));
        QCOMPARE(labels, QStringList{QStringLiteral("Alt")});
    }
};

QTEST_MAIN(TestAsciiDates)
#include "test_ascii_dates.moc"
