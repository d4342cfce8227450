// Suppliers from a table: the guessed columns, what each row would do, the
// import in one transaction, taking it back, and who may import, on the data
// folder and (built with LR_SERVER_TESTS) on a server.
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "services/SupplierImport.h"
#include "services/SupplierService.h"

#include "TestSupport.h"
#ifdef LR_SERVER_TESTS
#include "PgTestSupport.h"
#endif

#include <QtTest>
#include <memory>

using SupplierImport::Field;
using Kind = SupplierImport::PlannedRow::Kind;

namespace {

#ifdef LR_SERVER_TESTS
// The server object is built on the first call and then shared by all tests of the process; what
// separates the tests is the reset in init().
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}
#endif

const QStringList kHeader = {"Firma", "Kundennr.", "USt-IdNr.", "Ort", "Ansprechpartner", "E-Mail"};

QVector<QStringList> table(const QVector<QStringList>& rows)
{
    QVector<QStringList> all{kHeader};
    all += rows;
    return all;
}

// Turns the outcome of a call into one text. A call that succeeds gives a null string, so
// comparing with an expected message also fails when nothing was thrown. PermissionDenied has the
// first handler because C++ takes the first one that matches, and its prefix lets a test tell a
// refusal from other errors.
QString error_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const PermissionDenied& e) {
        return QStringLiteral("PermissionDenied: ") + e.message();
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        // The database's own error, with its message.
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A short fingerprint of the register, compared before and after an operation. It covers which
// suppliers exist and their order but no other column, so tests that fill fields check those
// separately.
QStringList names(SupplierService& service)
{
    QStringList n;
    for (const SupplierRecord& s : service.store().list_suppliers())
        n << s.text_or_empty(QStringLiteral("name"));
    return n;
}

} // namespace

class TestSupplierImport : public QObject {
    Q_OBJECT

private:
    // Declared before service_, so that even without cleanup() the service is destroyed first and
    // the folder it works in afterwards.
    std::unique_ptr<TempWorkdir> workdir_;
    std::unique_ptr<SupplierService> service_;

    // The sample supplier (Beispiel GmbH, L-001, Berlin) and two more.
    SupplierService& service()
    {
        // Built on first use, so tests that only look at headings open no register. cleanup()
        // empties the pointer, which gives the next data row a new service.
        if (!service_) {
#ifdef LR_SERVER_TESTS
            service_ = SupplierService::on_server(pg().conninfo());
            // QVERIFY contains a plain return and would not compile in a function that returns a
            // reference. The function behind it records the failure, and execution goes on.
            QTest::qVerify(login_admin(*service_, pg()), "login", "", __FILE__, __LINE__);
#else
            service_ = std::make_unique<SupplierService>(DataLocation(QStringLiteral("data")));
            QTest::qVerify(service_->login(QStringLiteral("admin"), default_admin_password()), "login", "", __FILE__,
                           __LINE__);
#endif
            // The sample has to be in place before the two suppliers below are added: the tests
            // rely on it having id 1.
            service_->store().seed_sample_data_if_empty();
            // Nord AG has both a number and a tax number, while Süd KG below has a tax number but
            // no number. The conflict rows need this difference: N-7 and DE222 in one row point to
            // two suppliers.
            service_->create_supplier(QStringLiteral("Nord AG"), QStringLiteral("N-7"), {}, QStringLiteral("Kiel"), {},
                                      QStringLiteral("DE111"));
            service_->create_supplier(QStringLiteral("Süd KG"), {}, {}, {}, {}, QStringLiteral("DE222"));
        }
        return *service_;
    }

    // Plans against the register as it is at this moment; what changes there later is not in the
    // plan. The cells of a row follow kHeader: name, number, tax number, city, contact name and
    // contact e-mail.
    SupplierImport::Plan plan_of(const QVector<QStringList>& rows)
    {
        const QVector<QStringList> all = table(rows);
        return SupplierImport::plan(all, SupplierImport::guess_mapping(kHeader), service().store().list_suppliers(),
                                    service().store().list_all_contacts());
    }

private slots:
    void init()
    {
        workdir_ = workdir_with_cache();
#ifdef LR_SERVER_TESTS
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
#endif
    }

    void cleanup()
    {
        // The service goes before the folder, so that its database is closed when the folder is
        // removed.
        service_.reset();
        workdir_.reset();
    }

    void guess_mapping_data()
    {
        QTest::addColumn<QString>("heading");
        // The field travels as an int, which needs no metatype registration and which QCOMPARE
        // prints when a row fails.
        QTest::addColumn<int>("field");
        QTest::newRow("Firma") << "Firma" << int(Field::Name);
        QTest::newRow("Company Name") << "Company Name" << int(Field::Name);
        QTest::newRow("Kundennr.") << "Kundennr." << int(Field::Nummer);
        QTest::newRow("KUNDENNUMMER") << "KUNDENNUMMER" << int(Field::Nummer);
        QTest::newRow("Straße") << "Straße" << int(Field::Adresse);
        // Upper case turns ß into SS, so this heading and the one above are the same word and must
        // give the same field.
        QTest::newRow("STRASSE") << "STRASSE" << int(Field::Adresse);
        QTest::newRow("Ort") << "Ort" << int(Field::Stadt);
        QTest::newRow("Country") << "Country" << int(Field::Land);
        QTest::newRow("USt-IdNr.") << "USt-IdNr." << int(Field::Steuernr);
        QTest::newRow("VAT ID") << "VAT ID" << int(Field::Steuernr);
        QTest::newRow("Homepage") << "Homepage" << int(Field::Website);
        QTest::newRow("Bemerkung") << "Bemerkung" << int(Field::Notizen);
        QTest::newRow("Zahlungsbedingungen") << "Zahlungsbedingungen" << int(Field::Zahlungskonditionen);
        QTest::newRow("Lieferbedingungen") << "Lieferbedingungen" << int(Field::Lieferung);
        QTest::newRow("Ansprechpartner") << "Ansprechpartner" << int(Field::ContactName);
        QTest::newRow("Telefon geschäftlich") << "Telefon geschäftlich" << int(Field::ContactTelefon);
        QTest::newRow("e-mail") << "e-mail" << int(Field::ContactEmail);
        QTest::newRow("Funktion") << "Funktion" << int(Field::ContactRolle);
        QTest::newRow("unknown") << "Umsatz 2024" << int(Field::None);
        QTest::newRow("empty") << "" << int(Field::None);
    }
    void guess_mapping()
    {
        QFETCH(QString, heading);
        QFETCH(int, field);
        QCOMPARE(int(SupplierImport::guess_mapping({heading}).value(0)), field);
    }

    // A field goes to its first column only.
    void each_field_once()
    {
        // The answer has one entry per column, in column order. Firma also means the name, but
        // Name has taken that field already, so the second column becomes None; Tel. loses to
        // Telefon in the same way.
        const QVector<Field> m = SupplierImport::guess_mapping({"Name", "Firma", "Telefon", "Tel."});
        QCOMPARE(m, (QVector<Field>{Field::Name, Field::None, Field::ContactTelefon, Field::None}));
    }

    void rows_data()
    {
        QTest::addColumn<QVector<QStringList>>("rows");
        QTest::addColumn<QVector<int>>("kinds");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("new, with contact")
            << QVector<QStringList>{{"Ost GmbH", "O-1", "", "Dresden", "Anna Ost", "anna@ost.de"}}
            << QVector<int>{int(Kind::New)} << QStringList{"neu, mit Ansprechpartner"};
        // The number is compared without its blanks and without regard to case, so " l-001 " finds
        // L-001. The sample has no tax number, so DE999 is taken over.
        QTest::newRow("by number, case and blanks apart, fills the empty")
            << QVector<QStringList>{{"Beispiel GmbH", " l-001 ", "DE999", "", "", ""}}
            << QVector<int>{int(Kind::Match)} << QStringList{"vorhanden: „Beispiel GmbH“; ergänzt: Steuernr."};
        // Without a number the tax number decides: de222 finds DE222. Süd KG has no city, so
        // München is filled in, but it has a name, so the different spelling Sued KG is reported
        // and not written.
        QTest::newRow("by tax number")
            << QVector<QStringList>{{"Sued KG", "", "de222", "München", "", ""}}
            << QVector<int>{int(Kind::Match)}
            << QStringList{"vorhanden: „Süd KG“; ergänzt: Stadt; abweichend, bleibt wie im Register: Name"};
        // The name differs only in case, so it counts as equal and is not listed as differing.
        // Kiel is already stored, which leaves the unknown contact Nils as the one change.
        QTest::newRow("by name, case apart")
            << QVector<QStringList>{{"NORD AG", "", "", "Kiel", "Nils", ""}}
            << QVector<int>{int(Kind::Match)} << QStringList{"vorhanden: „Nord AG“; Ansprechpartner neu"};
        QTest::newRow("existing contact, nothing new")
            << QVector<QStringList>{{"Beispiel GmbH", "L-001", "", "Berlin", "max mustermann", ""}}
            << QVector<int>{int(Kind::Match)} << QStringList{"vorhanden: „Beispiel GmbH“; nichts zu ändern"};
        QTest::newRow("differing field is kept")
            << QVector<QStringList>{{"Nord AG", "N-7", "", "Hamburg", "", ""}}
            << QVector<int>{int(Kind::Match)}
            << QStringList{"vorhanden: „Nord AG“; abweichend, bleibt wie im Register: Stadt; nichts zu ändern"};
        // The number leads to one supplier and the tax number to another. Neither gets priority:
        // the row is left out and the text names both.
        QTest::newRow("number of one, tax number of another")
            << QVector<QStringList>{{"Nord AG", "N-7", "DE222", "", "", ""}} << QVector<int>{int(Kind::Conflict)}
            << QStringList{"Konflikt: Kundennummer passt zu „Nord AG“, Steuernummer zu „Süd KG“; nicht übernommen"};
        // DE111 alone would be a match, but the row has number X-1 and the supplier found has N-7.
        // Contradicting numbers make a conflict, neither a match nor a new supplier.
        QTest::newRow("tax number of one with another number")
            << QVector<QStringList>{{"Nord", "X-1", "DE111", "", "", ""}} << QVector<int>{int(Kind::Conflict)}
            << QStringList{"Konflikt: Steuernummer passt zu „Nord AG“, das die Kundennummer N-7 hat; nicht übernommen"};
        QTest::newRow("name of one with another number")
            << QVector<QStringList>{{"Nord AG", "N-8", "", "", "", ""}} << QVector<int>{int(Kind::Conflict)}
            << QStringList{"Konflikt: „Nord AG“ hat im Register die Kundennummer N-7; nicht übernommen"};
        // A name of blanks counts as no name, even though the row has a number and a city.
        QTest::newRow("no name")
            << QVector<QStringList>{{"  ", "Q-1", "", "Ulm", "", ""}} << QVector<int>{int(Kind::Unreadable)}
            << QStringList{"nicht lesbar: kein Name"};
        QTest::newRow("twice in the file, by number")
            << QVector<QStringList>{{"West AG", "W-1", "", "", "", ""}, {"West AG Zweig", "w-1", "", "", "", ""}}
            << QVector<int>{int(Kind::New), int(Kind::Duplicate)}
            << QStringList{"neu", "doppelt in der Datei (wie Zeile 2)"};
        QTest::newRow("twice in the file, by name, empty rows skipped")
            << QVector<QStringList>{{"West AG", "", "", "", "", ""}, {"", "", ""}, {"west ag", "", "", "", "", ""}}
            << QVector<int>{int(Kind::New), int(Kind::Duplicate)}
            << QStringList{"neu", "doppelt in der Datei (wie Zeile 2)"};
        // Cells missing at the end of a row count as empty, so a lone name is enough for a new
        // supplier.
        QTest::newRow("short row") << QVector<QStringList>{{"Kurz GmbH"}} << QVector<int>{int(Kind::New)}
                                   << QStringList{"neu"};
    }
    void rows()
    {
        QFETCH(QVector<QStringList>, rows);
        QFETCH(QVector<int>, kinds);
        QFETCH(QStringList, texts);
        const SupplierImport::Plan plan = plan_of(rows);
        QVector<int> got_kinds;
        QStringList got_texts;
        for (const SupplierImport::PlannedRow& r : plan.rows) {
            got_kinds << int(r.kind);
            got_texts << r.text;
        }
        // The texts are compared first because they say more than a number when a row fails.
        QCOMPARE(got_texts, texts);
        QCOMPARE(got_kinds, kinds);
    }

    // New suppliers, filled fields and contacts in one go; taken back, the register is as before.
    void import_and_undo()
    {
        const QStringList before = names(service());
        const SupplierImport::Plan plan = plan_of({{"Ost GmbH", "O-1", "", "Dresden", "Anna Ost", "anna@ost.de"},
                                                   {"Beispiel GmbH", "L-001", "DE999", "", "", ""},
                                                   {"Nord AG", "N-7", "DE222", "", "", ""},
                                                   {"", "", "", "", "", ""}});
        // Ost GmbH is new, Beispiel GmbH is matched by number, and Nord AG with the tax number of
        // Süd KG is a conflict. The fourth row is empty and appears in no count, so the figures
        // add up to three.
        QCOMPARE(plan.summary(), QStringLiteral("1 neu, 1 vorhanden, 1 Konflikt, 0 doppelt, 0 nicht lesbar"));
        const SupplierImport::Undo undo = service().import_suppliers(plan);
        QCOMPARE(undo.suppliers.size(), 1);
        QCOMPARE(undo.contacts.size(), 1);
        QCOMPARE(undo.filled.size(), 1);
        const SupplierRecord ost = *service().store().get_supplier(undo.suppliers.first().id);
        QCOMPARE(ost.text_or_empty(QStringLiteral("stadt")), QStringLiteral("Dresden"));
        QCOMPARE(service().store().get_contacts(ost.id()).first().text_or_empty(QStringLiteral("email")),
                 QStringLiteral("anna@ost.de"));
        QCOMPARE(service().store().get_supplier(1)->text_or_empty(QStringLiteral("steuernr")), QStringLiteral("DE999"));

        service().undo_import(undo);
        QCOMPARE(names(service()), before);
        // The field was NULL before the import, so undoing has to bring back NULL and not an empty
        // text.
        QVERIFY(service().store().get_supplier(1)->is_null(QStringLiteral("steuernr")));
    }

    void undo_refused_after_a_change_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("imported supplier edited") << "edit new";
        QTest::newRow("filled field edited") << "edit filled";
        QTest::newRow("contact added to an imported supplier") << "contact";
        QTest::newRow("imported contact deleted") << "delete contact";
    }
    void undo_refused_after_a_change()
    {
        QFETCH(QString, change);
        // This import gives the undo all three kinds of record: a new supplier, a new contact and
        // a filled field. Each data row then changes one of them, and the message must name the
        // record concerned, which for the deleted contact is the contact itself.
        const SupplierImport::Undo undo = service().import_suppliers(
            plan_of({{"Ost GmbH", "O-1", "", "Dresden", "Anna Ost", ""}, {"Beispiel GmbH", "L-001", "DE999", "", "", ""}}));
        const qint64 ost = undo.suppliers.first().id;
        QString name = QStringLiteral("Ost GmbH");
        if (change == QLatin1String("edit new"))
            service().update_supplier_base(ost, {}, {}, {}, QStringLiteral("Leipzig"));
        else if (change == QLatin1String("edit filled")) {
            service().update_supplier_base(1, {}, {}, {}, {}, {}, QStringLiteral("DE123"));
            name = QStringLiteral("Beispiel GmbH");
        } else if (change == QLatin1String("contact"))
            service().add_contact(ost, QStringLiteral("Bernd"));
        else {
            service().get_supplier_detail(ost);
            service().delete_contact(undo.contacts.first().id);
            name = QStringLiteral("Anna Ost");
        }
        // Taken after the change and before the attempt, so the comparison below shows what the
        // refused undo did and not what the change did.
        const QStringList after_change = names(service());
        QCOMPARE(error_of([&] { service().undo_import(undo); }),
                 QStringLiteral("Der Import kann nicht mehr zurückgenommen werden: „%1“ wurde seitdem geändert. "
                                "Es wurde nichts zurückgenommen.")
                     .arg(name));
        QCOMPARE(names(service()), after_change);
        // Whether the field holds the imported DE999 or the later DE123, a refused undo must not
        // have emptied it.
        QCOMPARE(service().store().get_supplier(1)->text_or_empty(QStringLiteral("steuernr")).isEmpty(), false);
    }

    // A row that fails in the middle leaves nothing of the rows before it.
    void failure_in_the_middle_leaves_nothing()
    {
        const SupplierImport::Plan plan = plan_of({{"Ost GmbH", "O-1", "", "", "Anna", ""},
                                                   {"Beispiel GmbH", "L-001", "DE999", "", "", ""},
                                                   {"Späť GmbH", "Z-9", "", "", "", ""}});
        // Someone else takes the number after the preview: the third insert fails.
        service().create_supplier(QStringLiteral("Schneller GmbH"), QStringLiteral("Z-9"));
        const QStringList before = names(service());
        const QString error = error_of([&] { service().import_suppliers(plan); });
        // SQLite names the column suppliers.nummer and PostgreSQL the constraint
        // suppliers_nummer_key, so this part of the name is found in the message of either.
        QVERIFY2(error.contains(QStringLiteral("nummer")), qPrintable(error));
        QCOMPARE(names(service()), before);
        QVERIFY(service().store().get_supplier(1)->is_null(QStringLiteral("steuernr")));
        // The two contacts are those of the sample supplier. Anna, from the first row, had to go
        // when the third row failed.
        QCOMPARE(service().store().list_all_contacts().size(), 2);
    }

    void only_admins_import()
    {
        // The plan is made while the admin is still logged in, so the refusal below can come only
        // from the import itself.
        const SupplierImport::Plan plan = plan_of({{"Ost GmbH", "O-1", "", "", "", ""}});
        const QStringList before = names(service());
        service().logout();
        service().current_user.reset();
        QCOMPARE(error_of([&] { service().import_suppliers(plan); }),
                 QStringLiteral("PermissionDenied: Admin-Rechte erforderlich."));
        QCOMPARE(names(service()), before);
    }

    // The server refuses a person whose group may not write, whatever the program let through.
    void server_refuses_a_person_without_write_rights()
    {
#ifndef LR_SERVER_TESTS
        QSKIP("the server suite only");
#else
        // Planning also opens the service, which logs in and creates suppliers on first use. That
        // has to happen before the rights are revoked, or the preparation itself would be refused.
        const SupplierImport::Plan plan = plan_of({{"Ost GmbH", "O-1", "", "", "", ""}});
        const QStringList before = names(service());
        TestPeople::revoke_writes(pg().sql());
        const QString error = error_of([&] { service().import_suppliers(plan); });
        // The grants come back before the checks, because a failing check returns from the test at
        // once and would leave the server without them.
        pg().person(); // grants again
        QVERIFY2(error.contains(QStringLiteral("permission denied")) || error.contains(QStringLiteral("Berechtigung")),
                 qPrintable(error));
        QCOMPARE(names(service()), before);
#endif
    }
};

QTEST_GUILESS_MAIN(TestSupplierImport)
#include "test_supplier_import.moc"
