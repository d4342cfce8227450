/*
 * Checks that format_date turns year-first dates, with or without a time, into dd.MM.yyyy and
 * returns text it cannot read as a real date unchanged. Qt Test runs the data slot first, then the
 * test slot once for each row.
 */
#include "common/DateFormat.h"

#include <QtTest>

#include <optional>

// Test columns are stored by meta-type, so addColumn and QFETCH need this declaration before them.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestDateFormat : public QObject {
    Q_OBJECT

private slots:
    void formats_dates_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char* name, const char* value, const char* expected) {
            QTest::newRow(name) << std::optional<QString>(QString::fromUtf8(value)) << QString::fromUtf8(expected);
        };
        row("validity date", "2025-03-01", "01.03.2025");
        row("upload time", "2025-03-01 23:15:00", "01.03.2025");
        row("single-digit month and day", "2025-3-1", "01.03.2025");
        row("single-digit day", "2025-03-1", "01.03.2025");
        row("T without seconds", "2025-03-01T23:15", "01.03.2025");
        row("fraction and offset", "2025-03-01T23:15:00.123456+01:00", "01.03.2025");
        row("fraction and Z", "2025-03-01 23:15:00.5Z", "01.03.2025");
        // The UTC date is shown as stored, never shifted to local time.
        row("negative offset late in the day", "2025-12-31T23:59:59-05:00", "31.12.2025");
        row("leap day", "2024-02-29", "29.02.2024");
        row("German date stays", "01.03.2025", "01.03.2025");
        row("impossible day stays", "2025-02-30", "2025-02-30");
        row("impossible short form stays", "2025-2-30", "2025-2-30");
        row("impossible month stays", "2025-13-01", "2025-13-01");
        // The time counts too: hour 25 keeps the whole text, although 2025-03-01 alone would be
        // converted.
        row("impossible hour stays", "2025-03-01 25:00:00", "2025-03-01 25:00:00");
        row("two-digit year stays", "25-03-01", "25-03-01");
        row("free text stays", "morgen", "morgen");
        row("empty text", "", "");
        // The row lambda always wraps a text, so the empty optional is added directly. A null and
        // an empty QString compare equal, so either result passes.
        QTest::newRow("no value") << std::optional<QString>() << QString();
    }
    void formats_dates()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(QString, expected);
        QCOMPARE(format_date(value), expected);
    }
};

QTEST_GUILESS_MAIN(TestDateFormat)
#include "test_date_format.moc"
