// The server dialog, the menu entries of the two modes, and a start on a
// server that cannot be reached; none of this needs a server.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "services/ServerConnection.h"
#include "ui/Application.h"
#include "ui/dialogs/ServerDialog.h"
#include "workspace/SettingsFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include <libpq-fe.h>

#include <memory>

namespace {

// Nothing reaches the desktop's keyring from a test.
class NoKeyring final : public Keyring {
public:
    // A read finds no stored password and a write throws AppError, so the code under test meets a
    // desktop without a keyring: asking is answered with nothing, and saving fails. There is no
    // entry to take away, so remove does nothing.
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    void write(const QString&, const QString&) override { throw AppError(QStringLiteral("kein Schlüsselbund")); }
    void remove(const QString&) override {}
};

// Nothing listens on port 1 of this machine: refused at once.
const QString kUnreachable = QStringLiteral("postgresql://127.0.0.1:1/lieferanten?connect_timeout=2");
// Compared with the end of the start error, while its beginning is compared with another text.
// What lies between is libpq's own wording, which can differ from one system to the next.
const QString kHint =
    QStringLiteral("\n\nBitte die Verbindung zum Server prüfen: Netzwerk, Serveradresse und Passwort.");
// Compared letter for letter with the question box, typographic quotes and blank line included,
// since no text from libpq is mixed into it.
const QString kLocalQuestion = QStringLiteral(
    "Stattdessen lokal arbeiten?\n\nDie Servereinstellung wird dann entfernt; die Daten auf dem Server bleiben "
    "unverändert. Mit „Server verbinden…“ lässt sich der Server später wieder eintragen.");

// What libpq itself makes of a URI: host, port, user, dbname, sslmode, password.
QStringList libpq_parts(const QString& uri)
{
    // PQconninfoParse takes the text apart without opening a connection, so the host names in
    // these tests need not exist. The UTF-8 bytes are a temporary that lives until the end of this
    // statement; the option array holds its own copies.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        // A null result with a null message means that libpq ran out of memory, hence the fallback
        // text. The message is copied before it is freed; returned as a one-element list, it fails
        // the caller's comparison with the parser's own words in view.
        const QString message = QString::fromUtf8(error ? error : "?");
        PQfreemem(error);
        return {QStringLiteral("error: ") + message};
    }
    QMap<QString, QString> found;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            found.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    QStringList parts;
    for (const char* key : {"host", "port", "user", "dbname", "sslmode", "password"})
        parts << found.value(QString::fromLatin1(key), QStringLiteral("<none>"));
    return parts;
}

// One option as libpq reads it from a URI, "<none>" when it is not set.
QString libpq_option(const QString& uri, const char* key)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return QStringLiteral("<error>");
    }
    QString value = QStringLiteral("<none>");
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && qstrcmp(o->keyword, key) == 0)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

// Null when the window has no action of that object name. menu_entries_in_local_mode compares the
// pointers with the menu's entries before it calls text() on them, so a missing action fails there
// and is not dereferenced.
QAction* action(MainWindow& w, const char* name)
{
    return w.findChild<QAction*>(QString::fromLatin1(name));
}

} // namespace

// QtTest runs the private slots in their order here, and a slot ending in _data supplies the rows
// for the slot it is named after. The address tests fill a ServerDialog directly, read the URI
// from its values, let libpq parse it and load it into a second dialog. The window tests queue
// their answers in Prompt before the call that needs them, then compare the boxes it recorded. A
// new test has to follow the same order, because a modal dialog would otherwise wait for a user.
class TestServerDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void uri_keeps_every_part_data();
    void uri_keeps_every_part();
    void values_round_trip();
    void server_check_settings_data();
    void server_check_settings();
    void hand_written_parameters_are_kept_data();
    void hand_written_parameters_are_kept();
    void several_servers_in_the_host_field_data();
    void several_servers_in_the_host_field();
    void several_servers_in_a_uri_data();
    void several_servers_in_a_uri();
    void test_button_shows_the_result_once_data();
    void test_button_shows_the_result_once();
    void menu_entries_in_local_mode_data();
    void menu_entries_in_local_mode();
    void viewer_is_refused();
    void unreachable_server_in_the_dialog_changes_nothing();
    void unreachable_server_at_start_data();
    void unreachable_server_at_start();
};

void TestServerDialog::initTestCase()
{
    // Done once before the first test, because both the dialog and the start of the main window
    // may ask for a password, and what the desktop has stored must not decide a result.
    Keyring::replace(std::make_unique<NoKeyring>());
}

void TestServerDialog::init()
{
    // QtTest calls this before each data row as well as before each test. The tests compare whole
    // lists of boxes, or their number, so what an earlier row showed must not be counted again.
    Prompt::start_recording();
}

void TestServerDialog::uri_keeps_every_part_data()
{
    // QFETCH finds a column by this name and needs exactly this type. The values of a row are
    // given in the order of the addColumn calls, so a new column shifts what the rows below have
    // to supply.
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<QString>("uri");
    QTest::newRow("plain") << "srv-buero" << 5432 << "lieferanten"
                           << "einkauf"
                           << "prefer"
                           << "postgresql://einkauf@srv-buero:5432/lieferanten?sslmode=prefer";
    // Without a user the "@" goes too: an empty user part in front of the host would no longer be
    // the same as no user.
    QTest::newRow("other port, no user") << "192.168.1.10" << 5433 << "lieferanten"
                                         << ""
                                         << "require"
                                         << "postgresql://192.168.1.10:5433/lieferanten?sslmode=require";
    // The host is kept without brackets and gets them in the URI, where the last colon has to
    // separate the port 6543 from the address. libpq hands it back without them.
    QTest::newRow("IPv6") << "fe80::1" << 6543 << "lieferanten"
                          << "einkauf"
                          << "verify-full"
                          << "postgresql://einkauf@[fe80::1]:6543/lieferanten?sslmode=verify-full";
    // Each of these characters would end or split a part of the URI if it were written plainly:
    // "@" and ":" in the user, "/", "?" and "#" in the database. Letters outside ASCII are encoded
    // byte by byte from UTF-8, so "ü" becomes %C3%BC and "ä" becomes %C3%A4.
    QTest::newRow("special characters") << "srv-buero" << 5432 << "lief/er?an#ten&x=1 ä"
                                        << "ein kauf@büro:1"
                                        << "disable"
                                        << "postgresql://ein%20kauf%40b%C3%BCro%3A1@srv-buero:5432/"
                                           "lief%2Fer%3Fan%23ten%26x%3D1%20%C3%A4?sslmode=disable";
}

void TestServerDialog::uri_keeps_every_part()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, sslmode);
    QFETCH(QString, uri);
    ServerAddress address;
    address.host = host;
    address.port = port;
    address.database = database;
    address.user = user;
    address.sslmode = sslmode;
    // The expected URIs have sslmode as their sole parameter, so whatever else a new address
    // brings along, such as the channel binding that values_round_trip finds in a new dialog, has
    // to go first.
    address.parameters.clear();

    QCOMPARE(address.uri(), uri);
    // libpq reads back exactly what was typed.
    QCOMPARE(libpq_parts(address.uri()),
             (QStringList{host, QString::number(port), user.isEmpty() ? QStringLiteral("<none>") : user, database,
                          sslmode, QStringLiteral("<none>")}));
    // Reading starts from the expected text, not from the output of uri(), so a mistake made the
    // same way in writing and reading cannot cancel itself out.
    const std::optional<ServerAddress> back = ServerAddress::from_uri(uri);
    QVERIFY(back);
    QVERIFY(*back == address);
}

void TestServerDialog::values_round_trip()
{
    ServerDialog dialog(QStringLiteral("Server verbinden"));
    QCOMPARE(dialog.port_edit->text(), QStringLiteral("5432"));
    // A new address is encrypted and sends a password only to a server that proves it knows it.
    QCOMPARE(dialog.sslmode_combo->currentData().toString(), QStringLiteral("require"));
    QVERIFY(dialog.channel_binding_check->isChecked());
    // The field follows the mode: "require" encrypts without checking a certificate against a CA
    // file, so there is nothing to enter. server_check_settings finds it enabled for verify-ca and
    // verify-full.
    QVERIFY(!dialog.ca_file_edit->isEnabled());
    QCOMPARE(dialog.password_edit->echoMode(), QLineEdit::Password);

    ServerDialog::Values in;
    // A bare IPv6 address is full of colons, and the dialog must not take the last part for a
    // port: host "::1" and port 6000 have to come back as two values.
    in.address.host = QStringLiteral("::1");
    in.address.port = 6000;
    in.address.database = QStringLiteral("lieferanten");
    in.address.user = QStringLiteral("einkauf");
    in.address.sslmode = QStringLiteral("verify-ca");
    // Blanks at both ends can belong to a password, so they have to survive the way through the
    // edit field, unlike those around a host or a user name.
    in.password = QStringLiteral(" geheim mit Leerzeichen ");
    in.store_password = true;
    dialog.set_values(in);
    const ServerDialog::Values out = dialog.values();
    QVERIFY(out.address == in.address);
    QCOMPARE(out.password, in.password);
    QCOMPARE(out.store_password, true);
    // The password never becomes part of the address.
    QVERIFY(!out.address.uri().contains(QLatin1String("geheim")));

    // Typed text is trimmed, the password is not; an empty port is the default one.
    answer_dialog({{"host_edit", "  srv-buero "},
                   {"port_edit", ""},
                   {"database_edit", " lieferanten "},
                   {"user_edit", " einkauf "},
                   {"password_edit", " pw "},
                   {"sslmode_combo", "require"}})(dialog);
    const ServerDialog::Values typed = dialog.values();
    // The dialog still held port 6000 and verify-ca from set_values. The emptied port field gives
    // 5432, not the earlier number, and the channel binding stays because nothing has unchecked
    // its box.
    QCOMPARE(typed.address.uri(),
             QStringLiteral("postgresql://einkauf@srv-buero:5432/lieferanten?sslmode=require&channel_binding=require"));
    QCOMPARE(typed.password, QStringLiteral(" pw "));
}

void TestServerDialog::server_check_settings_data()
{
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<QString>("ca_file");
    QTest::addColumn<bool>("channel_binding");
    QTest::addColumn<bool>("ca_field_enabled");
    QTest::addColumn<QString>("uri");

    // The URI is compared as text, so the order of the parameters counts: sslmode first, then
    // channel_binding, then sslrootcert.
    const QString base = QStringLiteral("postgresql://anna@srv-buero:5432/lieferanten?");
    // The blanks around the path are trimmed before it is encoded. Its slashes become %2F, which
    // keeps the path one parameter value.
    QTest::newRow("identity checked against the CA file")
        << "verify-full"
        << " /etc/ssl/buero-ca.pem " << true << true
        << base + "sslmode=verify-full&channel_binding=require&sslrootcert=%2Fetc%2Fssl%2Fbuero-ca.pem";
    // A Windows path goes the same way: the drive colon becomes %3A and "ü" its two UTF-8 bytes.
    // verify-ca needs the CA file just as verify-full does, so the field is enabled here too.
    QTest::newRow("CA without the name")
        << "verify-ca"
        << "C:/Büro/ca.crt" << true << true
        << base + "sslmode=verify-ca&channel_binding=require&sslrootcert=C%3A%2FB%C3%BCro%2Fca.crt";
    QTest::newRow("encrypted, binding only") << "require"
                                             << "" << true << false << base + "sslmode=require&channel_binding=require";
    // Unchecking the box leaves channel_binding out of the URI altogether; it is not written with
    // a value that turns it off. Reading such a URI has to leave the box unchecked, although a new
    // dialog has it checked.
    QTest::newRow("binding switched off") << "require"
                                          << "" << false << false << base + "sslmode=require";
}

// What the dialog writes for the settings that decide whether the server is checked.
void TestServerDialog::server_check_settings()
{
    QFETCH(QString, sslmode);
    QFETCH(QString, ca_file);
    QFETCH(bool, channel_binding);
    QFETCH(bool, ca_field_enabled);
    QFETCH(QString, uri);

    ServerDialog dialog(QStringLiteral("Server verbinden"));
    answer_dialog({{"host_edit", "srv-buero"},
                   {"database_edit", "lieferanten"},
                   {"user_edit", "anna"},
                   {"sslmode_combo", sslmode},
                   {"ca_file_edit", ca_file},
                   {"channel_binding_check", channel_binding}})(dialog);
    // The edit field and the button beside it must agree, otherwise a file could be chosen for a
    // mode that does not use it.
    QCOMPARE(dialog.ca_file_edit->isEnabled(), ca_field_enabled);
    QCOMPARE(dialog.ca_file_button->isEnabled(), ca_field_enabled);
    const QString written = dialog.values().address.uri();
    QCOMPARE(written, uri);
    // The text alone would not show whether libpq undoes the encoding to the same path, so its
    // parser is asked as well. "C%3A%2FB%C3%BCro%2Fca.crt" has to come out as "C:/Büro/ca.crt".
    QCOMPARE(libpq_option(written, "sslmode"), sslmode);
    QCOMPARE(libpq_option(written, "sslrootcert"),
             ca_file.trimmed().isEmpty() ? QStringLiteral("<none>") : ca_file.trimmed());

    // Read back, the dialog shows the same.
    ServerDialog again(QStringLiteral("Server verbinden"));
    // The second dialog starts with its own defaults, require and a checked binding. Loading the
    // address has to replace them, also where the URI has no channel_binding; left as they were,
    // they would change the setting as soon as the dialog is accepted.
    again.set_values(ServerDialog::Values{*ServerAddress::from_uri(written), QString(), false});
    QCOMPARE(again.ca_file_edit->text(), ca_file.trimmed());
    QCOMPARE(again.channel_binding_check->isChecked(), channel_binding);
    QCOMPARE(again.values().address.uri(), written);
}

void TestServerDialog::hand_written_parameters_are_kept_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("sslrootcert");
    QTest::addColumn<QString>("channel_binding");

    // Here sslrootcert stands before channel_binding, the reverse of what the dialog writes for a
    // new address. The order of the person who wrote it is kept, so saved equals written.
    QTest::newRow("CA file and channel binding")
        << "postgresql://einkauf@srv-buero:5432/lieferanten?sslmode=verify-full&sslrootcert=%2Fetc%2Fssl%2Fbuero-ca.pem"
           "&channel_binding=require"
        << "postgresql://einkauf@srv-buero:5432/lieferanten?sslmode=verify-full&sslrootcert=%2Fetc%2Fssl%2Fbuero-ca.pem"
           "&channel_binding=require"
        << "/etc/ssl/buero-ca.pem"
        << "require";
    // A missing sslmode is written out as prefer, which is what libpq uses when none is given, and
    // not as the stricter require of a new dialog. It is put first; connect_timeout and
    // channel_binding follow in their own order.
    QTest::newRow("before sslmode, without sslmode")
        << "postgresql://srv-buero:5432/lieferanten?connect_timeout=5&channel_binding=require"
        << "postgresql://srv-buero:5432/lieferanten?sslmode=prefer&connect_timeout=5&channel_binding=require"
        << "<none>"
        << "require";
    // The password parameter is dropped on reading while its neighbour application_name stays, so
    // a password in a hand-written URI is not copied into the next one.
    QTest::newRow("a password stays out")
        << "postgresql://einkauf@srv-buero:5432/lieferanten?password=geheim&application_name=B%C3%BCro%201"
        << "postgresql://einkauf@srv-buero:5432/lieferanten?sslmode=prefer&application_name=B%C3%BCro%201"
        << "<none>"
        << "<none>";
}

// A URI written by hand into the settings goes through the dialog (and back
// into the settings) with every parameter the dialog has no field for.
void TestServerDialog::hand_written_parameters_are_kept()
{
    QFETCH(QString, written);
    QFETCH(QString, saved);
    QFETCH(QString, sslrootcert);
    QFETCH(QString, channel_binding);

    const std::optional<ServerAddress> address = ServerAddress::from_uri(written);
    QVERIFY(address);
    ServerDialog dialog(QStringLiteral("Server verbinden"));
    dialog.set_values(ServerDialog::Values{*address, QString(), false});
    const QString uri = dialog.values().address.uri();
    QCOMPARE(uri, saved);
    QCOMPARE(libpq_option(uri, "sslrootcert"), sslrootcert);
    QCOMPARE(libpq_option(uri, "channel_binding"), channel_binding);
    QCOMPARE(libpq_option(uri, "password"), QStringLiteral("<none>"));
    // Both sides are optionals. Since address is known to hold a value, a URI that cannot be read
    // back would compare unequal and fail here too.
    QVERIFY(ServerAddress::from_uri(uri) == address);
}

void TestServerDialog::several_servers_in_the_host_field_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("libpq_hosts");
    QTest::addColumn<QString>("libpq_ports");
    QTest::addColumn<QString>("shown_hosts");
    QTest::addColumn<QString>("shown_port");

    const QString query = QStringLiteral("/lieferanten?sslmode=verify-full&channel_binding=require&sslrootcert=ca.crt");
    // Expected when the list names more than one host. libpq then tries them in turn and passes
    // over a server that takes no writes, such as a standby.
    const QString read_write = QStringLiteral("&target_session_attrs=read-write");
    // On reading back, the port field takes the port of the first host, 5432. srv-b listens on
    // another one and keeps it in the list, so "srv-a,srv-b:5433" beside "5432" means the same two
    // servers as the text typed.
    QTest::newRow("hosts with ports") << "srv-a:5432,srv-b:5433"
                                      << "5432" << "postgresql://anna@srv-a:5432,srv-b:5433" + query + read_write
                                      << "srv-a,srv-b"
                                      << "5432,5433"
                                      << "srv-a,srv-b:5433"
                                      << "5432";
    // A host without a port of its own gets the one from the port field, so both are written with
    // 5433. Shown again, neither differs from the field, and the list appears without ports.
    QTest::newRow("the port field for both, blanks") << " srv-a , srv-b "
                                                     << "5433"
                                                     << "postgresql://anna@srv-a:5433,srv-b:5433" + query + read_write
                                                     << "srv-a,srv-b"
                                                     << "5433,5433"
                                                     << "srv-a,srv-b"
                                                     << "5433";
    // The typed 5432 applies to the two hosts without a port. The first host then moves 6543 into
    // the port field, so the others must be shown with ":5432", or they would be read as 6543 the
    // next time. In a list, IPv6 addresses keep their brackets to part them from a port.
    QTest::newRow("IPv6 in brackets") << "[fe80::1]:6543,192.168.1.11,[fe80::2]"
                                      << "5432"
                                      << "postgresql://anna@[fe80::1]:6543,192.168.1.11:5432,[fe80::2]:5432" + query +
                                             read_write
                                      << "fe80::1,192.168.1.11,fe80::2"
                                      << "6543,5432,5432"
                                      << "[fe80::1],192.168.1.11:5432,[fe80::2]:5432"
                                      << "6543";
    // A port typed behind the host wins over the port field: 5433 is used and the 5432 beside it
    // is replaced when the address is shown again.
    QTest::newRow("one host with its port") << "srv-buero:5433"
                                            << "5432" << "postgresql://anna@srv-buero:5433" + query << "srv-buero"
                                            << "5433"
                                            << "srv-buero"
                                            << "5433";
    QTest::newRow("single host unchanged") << "srv-buero"
                                           << "5432" << "postgresql://anna@srv-buero:5432" + query << "srv-buero"
                                           << "5432"
                                           << "srv-buero"
                                           << "5432";
    // One address alone needs no brackets in the host field, neither typed nor shown; they are
    // added in the URI.
    QTest::newRow("single IPv6 unchanged") << "::1"
                                           << "6000" << "postgresql://anna@[::1]:6000" + query << "::1"
                                           << "6000"
                                           << "::1"
                                           << "6000";
}

// An admin names the standby beside the server: libpq gets every host with
// its port and is told to take the one that accepts changes; the dialog
// shows the list again as it was meant.
void TestServerDialog::several_servers_in_the_host_field()
{
    QFETCH(QString, typed);
    QFETCH(QString, port);
    QFETCH(QString, uri);
    QFETCH(QString, libpq_hosts);
    QFETCH(QString, libpq_ports);
    QFETCH(QString, shown_hosts);
    QFETCH(QString, shown_port);

    ServerDialog dialog(QStringLiteral("Server verbinden"));
    answer_dialog({{"host_edit", typed},
                   {"port_edit", port},
                   {"database_edit", "lieferanten"},
                   {"user_edit", "anna"},
                   {"sslmode_combo", "verify-full"},
                   {"ca_file_edit", "ca.crt"}})(dialog);
    const QString written = dialog.values().address.uri();
    QCOMPARE(written, uri);
    QCOMPARE(libpq_option(written, "host"), libpq_hosts);
    QCOMPARE(libpq_option(written, "port"), libpq_ports);
    // One CA file for all of them: each server's certificate is checked against it, under its own name.
    QCOMPARE(libpq_option(written, "sslrootcert"), QStringLiteral("ca.crt"));
    // libpq separates hosts by commas, so a comma in the expected list marks more than one host. A
    // single server must not get the parameter, or its address would change just by passing
    // through the dialog.
    QCOMPARE(libpq_option(written, "target_session_attrs"),
             libpq_hosts.contains(QLatin1Char(',')) ? QStringLiteral("read-write") : QStringLiteral("<none>"));

    ServerDialog again(QStringLiteral("Server verbinden"));
    again.set_values(ServerDialog::Values{*ServerAddress::from_uri(written), QString(), false});
    QCOMPARE(again.host_edit->text(), shown_hosts);
    QCOMPARE(again.port_edit->text(), shown_port);
    // The shown text may differ from the typed one, but it has to lead to the same URI. Otherwise
    // opening the dialog and accepting it unchanged would move a server to another port.
    QCOMPARE(again.values().address.uri(), written);
}

void TestServerDialog::several_servers_in_a_uri_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QStringList>("hosts");

    // An explicit target_session_attrs is left as it is: prefer-standby must not be replaced by
    // the read-write that a list without the parameter receives.
    QTest::newRow("target_session_attrs kept")
        << "postgresql://anna@srv-a:5432,srv-b:5433/lieferanten?sslmode=require&target_session_attrs=prefer-standby"
        << "postgresql://anna@srv-a:5432,srv-b:5433/lieferanten?sslmode=require&target_session_attrs=prefer-standby"
        << QStringList{"srv-a:5432", "srv-b:5433"};
    // srv-a has no port and is written with 5432. The added parameter goes to the end, behind the
    // connect_timeout that was already there.
    QTest::newRow("target_session_attrs added, default port")
        << "postgresql://srv-a,srv-b:5433/lieferanten?sslmode=require&connect_timeout=5"
        << "postgresql://srv-a:5432,srv-b:5433/lieferanten?sslmode=require&connect_timeout=5"
           "&target_session_attrs=read-write"
        << QStringList{"srv-a:5432", "srv-b:5433"};
    // The last column is the test's own notation, host, colon and port joined without brackets:
    // "fe80::1:5432" stands for host fe80::1 and port 5432.
    QTest::newRow("IPv6 in brackets, encoded user")
        << "postgresql://ein%20kauf@[fe80::1]:5432,[fe80::2]:5433/lieferanten?sslmode=verify-full"
        << "postgresql://ein%20kauf@[fe80::1]:5432,[fe80::2]:5433/lieferanten?sslmode=verify-full"
           "&target_session_attrs=read-write"
        << QStringList{"fe80::1:5432", "fe80::2:5433"};
    QTest::newRow("single host unchanged")
        << "postgresql://einkauf@srv-buero:5432/lieferanten?sslmode=prefer&channel_binding=require"
        << "postgresql://einkauf@srv-buero:5432/lieferanten?sslmode=prefer&channel_binding=require"
        << QStringList{"srv-buero:5432"};
    // Ports end at 65535. One bad entry refuses the whole address, so srv-a is not used alone as
    // if srv-b had not been named.
    QTest::newRow("port out of range") << "postgresql://srv-a:5432,srv-b:99999/lieferanten"
                                       << "" << QStringList();
    // The trailing comma names a second host that is empty; libpq would take an empty host for its
    // default, so the address is refused.
    QTest::newRow("empty host in the list") << "postgresql://srv-a:5432,/lieferanten"
                                            << "" << QStringList();
}

// URIs written by hand into the settings: every server is kept in its
// order, an explicit target_session_attrs too, and written back as read.
void TestServerDialog::several_servers_in_a_uri()
{
    QFETCH(QString, written);
    QFETCH(QString, saved);
    QFETCH(QStringList, hosts);

    const std::optional<ServerAddress> address = ServerAddress::from_uri(written);
    // An empty saved column marks a URI that has to be refused. The test ends here, because the
    // lines below read through the optional.
    if (saved.isEmpty()) {
        QVERIFY(!address);
        return;
    }
    QVERIFY(address);
    QStringList read;
    // The first server is kept in host and port, the further ones as pairs in more_hosts; joined
    // in this order they show the sequence in which libpq tries them.
    read << address->host + QLatin1Char(':') + QString::number(address->port);
    for (const auto& more : address->more_hosts)
        read << more.first + QLatin1Char(':') + QString::number(more.second);
    QCOMPARE(read, hosts);
    QCOMPARE(address->uri(), saved);
    // Once written, the text is stable: reading and writing it again changes nothing, so settings
    // do not grow by another parameter with each save.
    QCOMPARE(ServerAddress::from_uri(saved)->uri(), saved);
    ServerDialog dialog(QStringLiteral("Server verbinden"));
    dialog.set_values(ServerDialog::Values{*address, QString(), false});
    QCOMPARE(dialog.values().address.uri(), saved);
}

void TestServerDialog::test_button_shows_the_result_once_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("boxes");
    // The German explanation first, libpq's own text below it without its tab.
    QTest::newRow("nobody listens")
        << "127.0.0.1"
        << "Der Server ist nicht erreichbar. Bitte Serveradresse und Port prüfen.\n\nMeldung des Servers: connection "
           "to server at \"127.0.0.1\", port 1 failed: Connection refused\nIs the server running on that host and "
           "accepting TCP/IP connections?"
        << QStringList();
    // Without a host no connection is tried: a box asks for the missing entries and the label
    // stays empty, the reverse of the row above.
    QTest::newRow("no server named") << ""
                                     << ""
                                     << QStringList{"warning|Verbindung testen|Bitte Server und Datenbank "
                                                    "angeben."};
}

void TestServerDialog::test_button_shows_the_result_once()
{
    QFETCH(QString, host);
    QFETCH(QString, result);
    QFETCH(QStringList, boxes);
    ServerDialog dialog(QStringLiteral("Server verbinden"));
    dialog.host_edit->setText(host);
    dialog.port_edit->setText(QStringLiteral("1"));
    dialog.database_edit->setText(QStringLiteral("lieferanten"));
    // The label is read right after the click, so the attempt has to be over when click() returns.
    // Port 1 refuses at once, which keeps this short.
    dialog.test_button->click();
    // In the label beside the button only: no box repeats it.
    QCOMPARE(dialog.test_result->text(), result);
    QCOMPARE(shown_boxes(), boxes);
    // The button must be usable again after a failed attempt as well as after a missing entry, so
    // that the user can correct the address and try once more.
    QVERIFY(dialog.test_button->isEnabled());
}

void TestServerDialog::menu_entries_in_local_mode_data()
{
    QTest::addColumn<bool>("admin");
    QTest::newRow("read-only") << false;
    QTest::newRow("admin") << true;
}

void TestServerDialog::menu_entries_in_local_mode()
{
    QFETCH(bool, admin);
    TestWindow s;
    if (admin)
        QVERIFY(login_admin(s.w));
    auto* menu = s.w.findChild<QMenu*>(QStringLiteral("main_menu"));
    QVERIFY(menu);
    const QList<QAction*> entries = menu->actions();
    // indexOf gives -1 when the preview entry is missing. Checked before use, because mid would
    // then start at 0 and compare the wrong entries.
    const int after = entries.indexOf(action(s.w, "preview_action"));
    QVERIFY(after >= 0);
    QCOMPARE(entries.mid(after + 1, 3),
             (QList<QAction*>{action(s.w, "connect_server_action"), action(s.w, "work_locally_action"),
                              action(s.w, "transfer_to_server_action")}));
    QCOMPARE(action(s.w, "connect_server_action")->text(), QStringLiteral("Server verbinden…"));
    QCOMPARE(action(s.w, "work_locally_action")->text(), QStringLiteral("Lokal arbeiten"));
    QCOMPARE(action(s.w, "transfer_to_server_action")->text(), QStringLiteral("Auf Server übertragen…"));

    QVERIFY(action(s.w, "connect_server_action")->isVisible());
    QCOMPARE(action(s.w, "connect_server_action")->isEnabled(), admin);
    // In local mode there is nothing to switch back from, so this entry is hidden for both rows.
    // The other two stay visible to a read-only user and are merely disabled.
    QVERIFY(!action(s.w, "work_locally_action")->isVisible());
    QVERIFY(!action(s.w, "work_locally_action")->isEnabled());
    QVERIFY(action(s.w, "transfer_to_server_action")->isVisible());
    QCOMPARE(action(s.w, "transfer_to_server_action")->isEnabled(), admin);
}

void TestServerDialog::viewer_is_refused()
{
    TestWindow s;
    add_viewer(QStringLiteral("leser"), QStringLiteral("lesen"));
    QVERIFY(login_as(s.w, QStringLiteral("leser"), QStringLiteral("lesen")));
    // Called directly, past the disabled menu entries: both methods have to check the rights
    // themselves. No dialog is queued, since the refusal has to come before one would open, and
    // each call adds one warning.
    s.w.server_mode->connect_server();
    s.w.server_mode->transfer_to_server();
    QCOMPARE(shown_boxes(), (QStringList{QStringLiteral("warning|Keine Berechtigung|Admin-Rechte erforderlich."),
                                         QStringLiteral("warning|Keine Berechtigung|Admin-Rechte erforderlich.")}));
}

void TestServerDialog::unreachable_server_in_the_dialog_changes_nothing()
{
    TestWindow s;
    QVERIFY(login_admin(s.w));
    s.w.apply_theme(QStringLiteral("light"));
    // Read after the theme change, so that the comparison at the end covers what connect_server
    // does and nothing before it.
    const QByteArray before = read_file(QStringLiteral("data/settings.json"));
    Prompt::queue_dialog(answer_dialog({{"host_edit", "127.0.0.1"}, {"port_edit", "1"}, {"database_edit", "x"}}));
    s.w.server_mode->connect_server();
    // The server dialog itself is recorded first, the error box second; that is why the box is
    // found at index 1.
    QCOMPARE(Prompt::shown().size(), 2);
    QCOMPARE(Prompt::shown().at(1).kind, QStringLiteral("critical"));
    QVERIFY2(Prompt::shown().at(1).text.startsWith(
                 QLatin1String("Verbindung fehlgeschlagen: connection to server at \"127.0.0.1\", port 1 failed")),
             qPrintable(Prompt::shown().at(1).text));
    // Compared byte by byte: the address goes into the settings only after a connection has
    // succeeded, and until then the window keeps its local service and the admin login.
    QCOMPARE(read_file(QStringLiteral("data/settings.json")), before);
    QVERIFY(!s.w.service->is_on_server());
    QVERIFY(s.w.is_admin);
}

void TestServerDialog::unreachable_server_at_start_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("works locally instead") << true;
    QTest::newRow("ends") << false;
}

void TestServerDialog::unreachable_server_at_start()
{
    QFETCH(bool, local);
    // The paths below are relative, so the test works in a temporary directory and the settings of
    // the directory it was started from are left alone.
    TempWorkdir dir;
    // Written by hand with the server between two other settings, so the check at the end can see
    // that exactly this entry is taken out and the order of the rest is kept.
    const QByteArray settings =
        "{\n  \"theme\": \"light\",\n  \"server\": \"" + kUnreachable.toUtf8() + "\",\n  \"review_months\": 6\n}";
    write_file(QStringLiteral("data/settings.json"), settings);
    // Queued before the window is opened, because the question comes up during the start: true
    // accepts working locally, false ends the program.
    Prompt::queue_question(local);

    const std::unique_ptr<MainWindow> window = open_main_window(DataLocation::in_working_directory());

    const QStringList boxes = shown_boxes();
    // The error and the question come in both cases; the third box, which confirms the change,
    // follows only when the user agrees to work locally.
    QCOMPARE(boxes.size(), local ? 3 : 2);
    QVERIFY2(boxes.at(0).startsWith(QLatin1String(
                 "critical|Fehler|Start fehlgeschlagen: connection to server at \"127.0.0.1\", port 1 failed")),
             qPrintable(boxes.at(0)));
    QVERIFY(boxes.at(0).endsWith(kHint));
    QCOMPARE(boxes.at(1), QStringLiteral("question|Server|") + kLocalQuestion);
    if (!local) {
        // Declining gives no window and leaves the file byte for byte as it was, so the next start
        // tries the same server again.
        QVERIFY(!window);
        QCOMPARE(read_file(QStringLiteral("data/settings.json")), settings);
        return;
    }
    QCOMPARE(boxes.at(2), QStringLiteral("information|Lokal arbeiten|Die Servereinstellung wurde entfernt. Das "
                                         "Programm arbeitet jetzt mit den lokalen Daten im Datenordner."));
    QVERIFY(window);
    QVERIFY(!window->service->is_on_server());
    // The start has to go on to a usable local database, shown here by the supplier that a new one
    // contains.
    QCOMPARE(list_texts(window->supplier_list), QStringList{QStringLiteral("Beispiel GmbH")});
    const Settings kept = SettingsFile::load(QStringLiteral("data/settings.json"));
    QCOMPARE(QString::fromStdString(kept.dump()), QStringLiteral(R"({"theme":"light","review_months":6})"));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestServerDialog)
#include "test_server_dialog.moc"
