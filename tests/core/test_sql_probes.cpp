// Texts made to look like SQL are stored and found as the plain text they are.
#include "TestSupport.h"

#include "services/SupplierService.h"

#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

// Opens a connection of its own, so it reports the committed schema and not what a service holds
// in memory. The path is relative, so the current directory must be the register's, and the
// database must already exist, because OPEN_READONLY creates none.
QStringList table_names()
{
    SQLite::Database db("data/app.db", SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    QStringList names;
    while (st.executeStep())
        names << QString::fromUtf8(st.getColumn(0).getText());
    return names;
}

} // namespace

class TestSqlProbes : public QObject {
    Q_OBJECT

private slots:
    void probes_are_plain_text_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::newRow("quote") << QStringLiteral("O'Brien");
        QTest::newRow("closing a statement") << QStringLiteral("x'); DROP TABLE suppliers; --");
        QTest::newRow("always true") << QStringLiteral("' OR '1'='1");
        QTest::newRow("double quotes") << QStringLiteral("\" OR \"\"=\"");
        QTest::newRow("comment") << QStringLiteral("admin' --");
        QTest::newRow("block comment") << QStringLiteral("a'/*");
        QTest::newRow("second statement") << QStringLiteral("1; DELETE FROM files; SELECT '");
        QTest::newRow("like wildcards") << QStringLiteral("%_%");
        // The doubled backslash is one character, so the first literal has four: a, backslash, 0
        // and b. QChar(0) adds a real NUL and c follows, six in all. A store that treated the text
        // as a C string would give back the first four and fail the comparison.
        QTest::newRow("NUL and backslash") << QStringLiteral("a\\0b") + QChar(0) + QStringLiteral("c");
    }

    void probes_are_plain_text()
    {
        QFETCH(QString, probe);
        TempWorkdir work;
        // Opening this short-lived service creates the tables, and table_names() runs while it is
        // still alive. The list is the reference for the last check of the test, so it has to be
        // taken before a probe reaches the database.
        const QStringList tables_before = [] {
            SupplierService first;
            return table_names();
        }();
        SupplierService service;
        QVERIFY(service.login(QStringLiteral("admin"), kAdminPassword));

        // Supplier fields, contact, file label.
        const qint64 id = service.create_supplier(probe, probe, probe, probe, probe, probe, probe, probe, probe, probe);
        const SupplierRecord supplier = *service.get_supplier_detail(id).supplier;
        // All ten arguments carry the same text, so the loop shows that no column alters it, not
        // that arguments and columns are paired correctly.
        for (const char* column : {"name", "nummer", "adresse", "stadt", "land", "steuernr", "website", "notizen",
                                   "zahlungskonditionen", "lieferung"})
            QCOMPARE(supplier.text_or_empty(QLatin1String(column)), probe);
        service.add_contact(id, probe, probe, probe, probe, probe);
        QCOMPARE(service.get_supplier_detail(id).contacts.value(0).text_or_empty(QStringLiteral("name")), probe);
        const QString source = write_file(QStringLiteral("quelle/preise.pdf"), "p");
        const FileRecord file = service.upload_file(id, QStringLiteral("preisliste_einkauf"), source,
                                                    QStringLiteral("2025-01-01"), probe, probe);
        QCOMPARE(service.labels_for_typ(id, QStringLiteral("preisliste_einkauf")), QStringList{probe});
        QCOMPARE(service.current_pricelist_by_label(id, QStringLiteral("preisliste_einkauf"), probe)->id(), file.id());
        // The counter-check: no file has the label x, so a lookup that ignored its label would
        // find the upload and fail here.
        QVERIFY(!service.current_pricelist_by_label(id, QStringLiteral("preisliste_einkauf"), QStringLiteral("x")));
        QCOMPARE(file.text_or_empty(QStringLiteral("user")), probe);

        // As a user name or password it opens nothing, as a new password it is just a password.
        QVERIFY(!service.login(probe, kAdminPassword));
        QVERIFY(!service.login(QStringLiteral("admin"), probe));
        // The order counts: the probe has to fail as a password before this call and work after
        // it, while the old password does the reverse.
        QVERIFY(service.change_password(QStringLiteral("admin"), kAdminPassword, probe));
        QVERIFY(!service.login(QStringLiteral("admin"), kAdminPassword));
        QVERIFY(service.login(QStringLiteral("admin"), probe));

        // Nothing else was touched: the sample supplier and every table are still there.
        QCOMPARE(service.list_suppliers().size(), 2);
        // The contact with the probe went to the new supplier, so the sample supplier must still
        // have exactly its own two.
        QCOMPARE(service.get_supplier_detail(1).contacts.size(), 2);
        QCOMPARE(table_names(), tables_before);
    }
};

QTEST_GUILESS_MAIN(TestSqlProbes)
#include "test_sql_probes.moc"
