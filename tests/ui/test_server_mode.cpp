// Choosing the mode from the window on a real server: connecting, working
// locally again, the transfer, the password at start, and a role that may only read.
#include "DialogSupport.h"
#include "PgTestSupport.h"
#include "WindowSupport.h"

#include "db/PgDatabase.h"
#include "services/ServerConnection.h"
#include "ui/Application.h"
#include "ui/dialogs/ServerDialog.h"
#include "workspace/SettingsFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// The server object is built at the first call and shared by the tests until the program ends.
// Tests that need a clean database rely on init() resetting it, not on a new object.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

// Remembers what it was given; tests read it.
class FakeKeyring final : public Keyring {
public:
    // Passwords by key. The program uses the server's URI as the key, so the tests look entries up
    // with test_address().uri().
    QMap<QString, QString> stored;
    std::optional<QString> read(const QString& key) override
    {
        // A missing entry gives nullopt, which keeps it apart from an entry whose password is
        // empty.
        if (!stored.contains(key))
            return std::nullopt;
        return stored.value(key);
    }
    void write(const QString& key, const QString& password) override { stored.insert(key, password); }
    void remove(const QString& key) override { stored.remove(key); }
};

// Not owned here. It points into the fake that initTestCase() hands over to Keyring, so it can be
// used as long as that fake stays installed.
FakeKeyring* keyring = nullptr;

QString test_database()
{
    // Takes what follows "dbname=" and cuts it at the next space: "host=h dbname=lr_1 user=u"
    // becomes "lr_1 user=u" and then "lr_1". The database name must therefore hold no space.
    return pg().conninfo().section(QStringLiteral("dbname="), 1).section(QLatin1Char(' '), 0, 0);
}

// The default user is read from the environment at the call, not once at start. The read-only test
// passes its own role instead and keeps host, port and database.
ServerAddress test_address(const QString& user = QString::fromLocal8Bit(qgetenv("PGUSER")))
{
    ServerAddress address;
    address.host = QString::fromLocal8Bit(qgetenv("PGHOST"));
    // Gives 0 when PGPORT is unset or not a number.
    address.port = qEnvironmentVariableIntValue("PGPORT");
    address.database = test_database();
    address.user = user;
    return address;
}

// Reads the variable at each call, so it yields nothing while a NoEnvironmentPassword is alive.
// Take a copy before creating one.
QString server_password()
{
    return QString::fromLocal8Bit(qgetenv("PGPASSWORD"));
}

// The dialog answered with the test server, the password typed in.
std::function<int(QDialog&)> answer_server(bool store_password)
{
    // Built when the answer is queued, not when the dialog opens; the password, too, is read from
    // the environment at that moment.
    const ServerAddress a = test_address();
    return answer_dialog(
        {{"host_edit", a.host},
         {"port_edit", QString::number(a.port)},
         {"database_edit", a.database},
         {"user_edit", a.user},
         {"password_edit", server_password()}},
        Press::Ok, [store_password](QDialog& dialog) {
            // Set in both directions, so a test does not depend on how the dialog ticks the box by
            // itself.
            dialog.findChild<QCheckBox*>(QStringLiteral("store_password_check"))->setChecked(store_password);
        });
}

// Finds an action by its object name. The result is null for an unknown name and the tests use it
// at once, so the names here must match those in the window.
QAction* action(MainWindow& w, const char* name)
{
    return w.findChild<QAction*>(QString::fromLatin1(name));
}

// Without libpq's own password, so that the program has to find one.
class NoEnvironmentPassword {
public:
    // The value is saved in the initialiser list, before the body removes the variable; the other
    // way round there would be nothing left to restore.
    NoEnvironmentPassword() : saved_(qgetenv("PGPASSWORD")) { qunsetenv("PGPASSWORD"); }
    // Restoring in the destructor also covers a QVERIFY that leaves the test early.
    ~NoEnvironmentPassword() { qputenv("PGPASSWORD", saved_); }

private:
    // The password as raw bytes, so that it goes back without a conversion of its encoding.
    QByteArray saved_;
};

} // namespace

// Each test builds its own window or dialog against the shared server. QtTest calls initTestCase()
// once and init() before every test and every data row, so database, keyring and recorded prompts
// start afresh for each row. Answers to dialogs and questions have to be queued before the action
// that raises them, because triggering an action runs its whole course before returning. The slots
// ending in _data fill the rows for the test of the same name.
class TestServerMode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void connect_and_work_locally_again();
    void transfer_then_switch();
    void unsaved_settings_leave_one_mode();
    void transfer_refused_or_cancelled_data();
    void transfer_refused_or_cancelled();
    void password_at_start_data();
    void password_at_start();
    void checked_connection_data();
    void checked_connection();
    void read_only_role_on_an_empty_register_data();
    void read_only_role_on_an_empty_register();
};

void TestServerMode::initTestCase()
{
    auto fake = std::make_unique<FakeKeyring>();
    // The plain pointer must be taken before the move; afterwards `fake` is empty and get() would
    // return null.
    keyring = fake.get();
    Keyring::replace(std::move(fake));
}

void TestServerMode::init()
{
    // Checked here and not in initTestCase(), so that every test is reported as skipped with the
    // reason. It has to come before reset(), which needs the server.
    if (!pg().available())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
    pg().reset();
    // Entries of the test before would otherwise answer for a password that this one expects to be
    // asked for or not to be kept.
    keyring->stored.clear();
    // The tests compare the number and the position of the recorded boxes, so they depend on this
    // fresh start.
    Prompt::start_recording();
}

void TestServerMode::connect_and_work_locally_again()
{
    TestWindow s;
    // Points the cache at the test's own folder, so that files fetched from the server do not mix
    // with those of another test or of the user.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(s.dir.file(QStringLiteral("cache"))));
    QVERIFY(login_admin(s.w));
    // A second setting beside "server". It must survive both changes of mode, which the checks on
    // "theme" below prove.
    s.w.apply_theme(QStringLiteral("light"));
    // This supplier exists in the local data alone. Its absence after connecting shows that the
    // list comes from the server, and its return later shows that the local data were left as they
    // were.
    s.w.service->create_supplier(QStringLiteral("Nur lokal"));
    s.w.load_suppliers();
    // The same string is expected in the settings file, in the message and as the key in the
    // keyring.
    const QString uri = test_address().uri();

    Prompt::queue_dialog(answer_server(true));
    action(s.w, "connect_server_action")->trigger();

    QCOMPARE(shown_boxes().last(),
             QStringLiteral("information|Server|Das Programm arbeitet jetzt mit dem Server %1.\nBitte erneut anmelden: "
                            "es gelten die Benutzerkonten dieser Daten.")
                 .arg(uri));
    QVERIFY(s.w.service->is_on_server());
    QCOMPARE(list_texts(s.w.supplier_list), QStringList{QStringLiteral("Beispiel GmbH")});
    // The login on the local data does not carry over: the window was in admin mode before the
    // switch.
    QVERIFY(!s.w.is_admin);
    QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Modus: Lesen (nicht angemeldet)"));
    // The raw bytes are kept beside the parsed settings, so that the password would be found under
    // whatever key it was written.
    const QByteArray stored = read_file(QStringLiteral("data/settings.json"));
    const Settings settings = SettingsFile::load(QStringLiteral("data/settings.json"));
    QCOMPARE(QString::fromStdString(settings.value("server", std::string())), uri);
    QCOMPARE(QString::fromStdString(settings.value("theme", std::string())), QStringLiteral("light"));
    QVERIFY(!stored.contains(server_password().toUtf8()));
    // Compared without printing: a failure must not show the password.
    QVERIFY(keyring->stored.value(uri) == server_password());

    // In server mode: "Lokal arbeiten" instead of the transfer, for admins only.
    QVERIFY(action(s.w, "work_locally_action")->isVisible());
    QVERIFY(!action(s.w, "work_locally_action")->isEnabled());
    QVERIFY(!action(s.w, "transfer_to_server_action")->isVisible());
    QVERIFY(!action(s.w, "connect_server_action")->isEnabled());
    // This login is checked against the server's accounts, and it enables both actions that were
    // grey a moment ago.
    QVERIFY(login_admin(s.w));
    QVERIFY(action(s.w, "work_locally_action")->isEnabled());
    QVERIFY(action(s.w, "connect_server_action")->isEnabled());

    // Answers the question that comes before the switch back.
    Prompt::queue_question(true);
    action(s.w, "work_locally_action")->trigger();
    QVERIFY(!s.w.service->is_on_server());
    QCOMPARE(list_texts(s.w.supplier_list),
             (QStringList{QStringLiteral("Beispiel GmbH"), QStringLiteral("Nur lokal")}));
    QCOMPARE(shown_boxes().last(), QStringLiteral("information|Lokal arbeiten|Das Programm arbeitet jetzt mit den "
                                                  "lokalen Daten.\nBitte erneut anmelden: es gelten die "
                                                  "Benutzerkonten dieser Daten."));
    const Settings after = SettingsFile::load(QStringLiteral("data/settings.json"));
    // The key has to be gone, not just emptied, while the theme stays.
    QVERIFY(!after.contains("server"));
    QCOMPARE(QString::fromStdString(after.value("theme", std::string())), QStringLiteral("light"));
    QVERIFY(!action(s.w, "work_locally_action")->isVisible());
    QVERIFY(action(s.w, "transfer_to_server_action")->isVisible());
}

// The settings cannot be written: the window, its search and its next dialog
// all work on the server chosen, none on the mode still on disk.
void TestServerMode::unsaved_settings_leave_one_mode()
{
    TestWindow s;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(s.dir.file(QStringLiteral("cache"))));
    const QString uri = test_address().uri();
    {
        // Fills the server through a service of its own, apart from the window. The block ends
        // before the window connects, so this service is destroyed by then.
        const std::unique_ptr<SupplierService> server = SupplierService::on_server(uri, server_password());
        QVERIFY(login_admin(*server, pg()));
        const qint64 id = server->create_supplier(QStringLiteral("Nur auf dem Server"));
        // The word in this file is what the search at the end looks for. No local document holds
        // it, so a hit can come from the server alone.
        server->upload_file(id, QStringLiteral("allgemein"),
                            write_file(QStringLiteral("quelle/notiz.txt"), "Zwiebelkuchen vom Server"));
    }
    QVERIFY(login_admin(s.w));
    // A folder takes the place of the settings file, which makes writing it fail. Unlike a
    // write-protected file, this also works for a user who may write everywhere, such as root. The
    // file has to go first, because mkpath() fails on a path that is a file.
    QFile::remove(QStringLiteral("data/settings.json"));
    QVERIFY(QDir().mkpath(QStringLiteral("data/settings.json")));

    Prompt::queue_dialog(answer_server(false));
    action(s.w, "connect_server_action")->trigger();

    // Looks through the whole list, as the place of the warning among the other boxes does not
    // matter here.
    QVERIFY(shown_boxes().contains(QStringLiteral(
        "warning|Einstellungen|Die Einstellungen konnten nicht gespeichert werden: beim nächsten Start wird wieder "
        "mit den lokalen Daten gearbeitet.")));
    // The location held in memory is what later dialogs and the search go by, so it must name the
    // server although the disk does not.
    QVERIFY(s.w.register_location.is_on_server());
    QCOMPARE(s.w.register_location.server_uri(), uri);
    QVERIFY(s.w.register_location.index_source().is_server());
    QCOMPARE(list_texts(s.w.supplier_list),
             (QStringList{QStringLiteral("Beispiel GmbH"), QStringLiteral("Nur auf dem Server")}));

    auto* search = s.w.findChild<QLineEdit*>(QStringLiteral("document_search"));
    QVERIFY(search);
    // Written in lower case on purpose, while the file has a capital letter: the search has to
    // ignore case.
    search->setText(QStringLiteral("zwiebelkuchen"));
    // The hits' pane is made at the first search.
    const auto hits = [&s] {
        // Looked up anew at each poll, since the pane may not exist yet. The result is -1 until
        // there is a model, which keeps "no pane" apart from "no hits".
        const auto* results = s.w.findChild<QTreeView*>(QStringLiteral("document_results"));
        return results && results->model() ? results->model()->rowCount() : -1;
    };
    // Indexing runs in the background, so the count is polled for up to 30 seconds while events
    // are handled.
    QTRY_COMPARE_WITH_TIMEOUT(hits(), 1, 30000);
}

void TestServerMode::transfer_then_switch()
{
    TestWindow s;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(s.dir.file(QStringLiteral("cache"))));
    QVERIFY(login_admin(s.w));
    const qint64 id = s.w.service->create_supplier(QStringLiteral("Müller & Söhne"));
    // The length is given because the text holds a null byte: 10 characters, the null byte and 12
    // more make 23. Without it the array would end after "Preisliste".
    const QByteArray bytes("Preisliste\0mit Nullbyte", 23);
    const QString source = write_file(QStringLiteral("quelle/preise.bin"), bytes);
    s.w.service->upload_file(id, QStringLiteral("preisliste_einkauf"), source);

    // Answers are used up in the order in which they are queued, so the two questions must stay in
    // this order.
    Prompt::queue_dialog(answer_server(false));
    Prompt::queue_question(true); // copy
    Prompt::queue_question(true); // then work on the server
    action(s.w, "transfer_to_server_action")->trigger();

    QCOMPARE(Prompt::progress_shown().size(), 2);
    QCOMPARE(Prompt::progress_shown().first().title, QStringLiteral("Auf Server übertragen"));
    // Index 2 is the third recorded box. The offer to switch has to come after the data were
    // copied.
    QCOMPARE(shown_boxes().at(2), QStringLiteral("question|Auf Server übertragen|Die Daten wurden auf den Server "
                                                 "übertragen. Jetzt mit dem Server arbeiten?"));
    QVERIFY(s.w.service->is_on_server());
    QCOMPARE(list_texts(s.w.supplier_list),
             (QStringList{QStringLiteral("Beispiel GmbH"), QStringLiteral("Müller & Söhne")}));
    const QVector<FileRecord> files = s.w.service->all_files(id);
    QCOMPARE(files.size(), 1);
    // Reads the document back through the server and compares it byte by byte, including what
    // follows the null byte.
    QCOMPARE(read_file(s.w.service->local_document(files.first().text_or_empty(QStringLiteral("path")))), bytes);
    // The box for storing the password was left unticked, so neither the keyring nor the settings
    // may hold it.
    QVERIFY(keyring->stored.isEmpty());
    QVERIFY(!read_file(QStringLiteral("data/settings.json")).contains(server_password().toUtf8()));
}

void TestServerMode::transfer_refused_or_cancelled_data()
{
    // The rows differ in what stops the transfer: data already on the server, or a cancel while it
    // runs. The test then asks for the same end state in both.
    QTest::addColumn<bool>("server_holds_data");
    QTest::addColumn<QString>("box");
    QTest::newRow("server not empty")
        << true
        << "critical|Fehler|Übertragung fehlgeschlagen: Die Datenbank auf dem Server ist nicht leer (1 Lieferanten, "
           "0 Dateien). Übertragen wird nur in eine leere Datenbank; auf dem Server wurde nichts geändert.";
    QTest::newRow("cancelled")
        << false << "information|Auf Server übertragen|Abgebrochen. Auf dem Server wurde nichts geändert.";
}

void TestServerMode::transfer_refused_or_cancelled()
{
    QFETCH(bool, server_holds_data);
    QFETCH(QString, box);
    TestWindow s;
    QVERIFY(login_admin(s.w));
    // Gives the transfer a document to copy, so that a cancelled run has something it could leave
    // behind. Supplier 1 is in a new register from the start.
    s.w.service->upload_file(1, QStringLiteral("allgemein"),
                             write_file(QStringLiteral("quelle/a.bin"), QByteArray(300000, 'a')));
    // One supplier and no file on the server: the numbers that the expected message quotes as "1
    // Lieferanten, 0 Dateien".
    if (server_holds_data)
        PgDatabase(pg().conninfo()).add_supplier(QStringLiteral("Schon da"));
    else
        Prompt::queue_progress_cancel(1);
    Prompt::queue_dialog(answer_server(false));
    Prompt::queue_question(true);
    action(s.w, "transfer_to_server_action")->trigger();

    QCOMPARE(shown_boxes().last(), box);
    // After either outcome the window stays on the local data, and the next start must do the
    // same, hence the look into the settings file.
    QVERIFY(!s.w.service->is_on_server());
    QVERIFY(!SettingsFile::load(QStringLiteral("data/settings.json")).contains("server"));
    // The count stays what it was before: 1 for the supplier added above, 0 for the cancelled run.
    // scalar() gives the number as text.
    QCOMPARE(pg().sql().scalar("SELECT COUNT(*) FROM suppliers"),
             std::optional<QString>(server_holds_data ? "1" : "0"));
    // This catalogue has one row per large object, so 0 means that no document content was left on
    // the server.
    QCOMPARE(pg().sql().scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), QStringLiteral("0"));
}

void TestServerMode::password_at_start_data()
{
    QTest::addColumn<bool>("in_keyring");
    // What the user types, one entry per dialog. The number of entries is also the number of
    // prompts expected, so an empty list means that nothing may be asked.
    QTest::addColumn<QStringList>("typed");
    QTest::newRow("from the keyring") << true << QStringList();
    QTest::newRow("typed in and kept in the keyring") << false << QStringList{server_password()};
    QTest::newRow("typed in after a wrong one") << false << QStringList{"falsch", server_password()};
}

void TestServerMode::password_at_start()
{
    QFETCH(bool, in_keyring);
    QFETCH(QStringList, typed);
    TempWorkdir dir;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.file(QStringLiteral("cache"))));
    const QString uri = test_address().uri();
    // Must be read before `no_password` below takes the variable away.
    const QString password = server_password();
    Settings settings;
    settings["server"] = uri.toStdString();
    QDir().mkpath(QStringLiteral("data"));
    QVERIFY(SettingsFile::save(QStringLiteral("data/settings.json"), settings));
    // Compared at the end: a start with a password from whatever source must leave this file byte
    // for byte as it was.
    const QByteArray before = read_file(QStringLiteral("data/settings.json"));
    if (in_keyring)
        keyring->stored.insert(uri, password);
    // The box is ticked for the wrong password too. The keyring check at the end thus shows that
    // the wrong one does not remain there.
    for (const QString& answer : typed)
        Prompt::queue_dialog(answer_dialog({{"password_edit", answer}}, Press::Ok, [](QDialog& dialog) {
            dialog.findChild<QCheckBox*>(QStringLiteral("store_password_check"))->setChecked(true);
        }));

    // Lives until the end of the test. With the variable set, the connection would succeed without
    // keyring or dialog, and the rows would prove nothing.
    const NoEnvironmentPassword no_password;
    const std::unique_ptr<MainWindow> window = open_main_window(DataLocation::in_working_directory());

    QVERIFY(window);
    QVERIFY(window->service->is_on_server());
    // No prompt for the keyring row, one for a correct answer, two when the first answer is wrong.
    QCOMPARE(Prompt::shown().size(), typed.size());
    for (const Prompt::Shown& shown : Prompt::shown())
        QCOMPARE(shown.title, QStringLiteral("Passwort für den Server"));
    QVERIFY(keyring->stored.value(uri) == password);
    QCOMPARE(read_file(QStringLiteral("data/settings.json")), before);
}

void TestServerMode::checked_connection_data()
{
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<QString>("ca_file"); // "CA": the test cluster's CA
    QTest::addColumn<QString>("result");  // what test_result starts with

    // An empty mode leaves the one that a new address has by itself, so this row tests the
    // default.
    QTest::newRow("a new address: encrypted, channel binding") << ""
                                                               << ""
                                                               << "Verbindung erfolgreich.";
    QTest::newRow("identity checked against the CA file") << "verify-full"
                                                          << "CA"
                                                          << "Verbindung erfolgreich.";
    // The file does not exist. The test expects an explanation of what to do, not a bare
    // connection error.
    QTest::newRow("identity to be checked, no CA file")
        << "verify-full"
        << "/nicht/da/ca.crt"
        << "Um den Server zu prüfen, braucht dieser Arbeitsplatz das CA-Zertifikat des Servers. Bitte die Datei "
           "unter „CA-Zertifikat“ angeben.";
}

// "Verbindung testen" against the test cluster, which speaks TLS with a
// certificate of its own CA, as an office server does.
void TestServerMode::checked_connection()
{
    QFETCH(QString, sslmode);
    QFETCH(QString, ca_file);
    QFETCH(QString, result);
    // Path of the CA certificate, set from outside. Without it the rows cannot be told apart, so
    // the test is skipped.
    const QString ca = QString::fromLocal8Bit(qgetenv("LR_TEST_SERVER_CA"));
    if (ca.isEmpty())
        QSKIP("the test server has no CA of its own (LR_TEST_SERVER_CA)");

    ServerDialog dialog(QStringLiteral("Server verbinden"));
    ServerDialog::Values values;
    values.address = test_address();
    if (!sslmode.isEmpty())
        values.address.sslmode = sslmode;
    // Puts the real path in place of the marker "CA"; other values go in as the row gives them.
    values.address.set_parameter(QStringLiteral("sslrootcert"), ca_file == QLatin1String("CA") ? ca : ca_file);
    values.password = server_password();
    dialog.set_values(values);
    // Called directly on a dialog that is not shown; the label holds the result when the call
    // returns.
    dialog.test_connection();
    QVERIFY2(dialog.test_result->text().startsWith(result), qPrintable(dialog.test_result->text()));
    // The result belongs in the dialog's label; no extra box may open.
    QVERIFY(Prompt::shown().isEmpty());
}

void TestServerMode::read_only_role_on_an_empty_register_data()
{
    QTest::addColumn<bool>("tables_made");
    QTest::newRow("no tables yet") << false;
    QTest::newRow("tables, but no supplier") << true;
}

void TestServerMode::read_only_role_on_an_empty_register()
{
    QFETCH(bool, tables_made);
    // Roles belong to the whole cluster, not to one database. The process id keeps runs at the
    // same time from using the same name.
    const QString role = QStringLiteral("lr_lesen_%1").arg(QCoreApplication::applicationPid());
    PgConnection& c = pg().sql();
    // Process ids come round again, so a role left by a run that was broken off could have this
    // name.
    c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role).toUtf8().constData());
    c.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'nur-lesen'").arg(role).toUtf8().constData());
    if (!tables_made)
        pg().empty();
    // A reading person, as packaging/server/setup.sql makes one.
    c.exec(QStringLiteral("GRANT lieferanten_lesen TO %1").arg(role).toUtf8().constData());
    c.exec(QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role).toUtf8().constData());
    if (tables_made) {
        // The tables must exist before the grant: ON ALL TABLES covers those present at that
        // moment, not later ones.
        PgDatabase(pg().conninfo()).ensure_schema();
        c.exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role).toUtf8().constData());
    }
    // Removes the role when the test ends, also when a check leaves it early. Declared before the
    // window, it is destroyed after it, so the window's connection is gone by then.
    struct DropRole {
        PgConnection& c;
        QString role;
        ~DropRole()
        {
            // Takes back the role's grants first; PostgreSQL refuses to drop a role that still has
            // privileges on something.
            c.exec(QStringLiteral("DROP OWNED BY %1").arg(role).toUtf8().constData());
            c.exec(QStringLiteral("DROP ROLE %1").arg(role).toUtf8().constData());
        }
    } drop{c, role};

    TempWorkdir dir;
    const QString uri = test_address(role).uri();
    Settings settings;
    settings["server"] = uri.toStdString();
    QDir().mkpath(QStringLiteral("data"));
    QVERIFY(SettingsFile::save(QStringLiteral("data/settings.json"), settings));
    // The role's password from the keyring: the cluster's own one in the environment is not the role's.
    keyring->stored.insert(uri, QStringLiteral("nur-lesen"));
    const QByteArray cluster_password = qgetenv("PGPASSWORD");
    qunsetenv("PGPASSWORD");
    // Declines the offer to work locally, which is why no window is expected below.
    Prompt::queue_question(false);

    const std::unique_ptr<MainWindow> window = open_main_window(DataLocation::in_working_directory());
    // Put back before the first check, since a failing check returns at once and the later steps
    // and tests need the variable.
    qputenv("PGPASSWORD", cluster_password);

    QVERIFY(!window);
    const QStringList boxes = shown_boxes();
    QCOMPARE(boxes.size(), 2);
    // Compares the beginning alone, because the server's own words follow in the brackets.
    QVERIFY2(boxes.first().startsWith(QStringLiteral(
                 "critical|Fehler|Start fehlgeschlagen: Die Datenbank auf dem Server ist noch nicht eingerichtet, "
                 "und dieser Benutzer darf sie nicht einrichten. Bitte den Server mit packaging/server/setup.sql "
                 "einrichten lassen (siehe README, „Mehrere Arbeitsplätze (Server)“).\n(permission denied")),
             qPrintable(boxes.first()));
    QVERIFY(boxes.at(1).startsWith(QLatin1String("question|Server|Stattdessen lokal arbeiten?")));
}

QTEST_MAIN(TestServerMode)
#include "test_server_mode.moc"
