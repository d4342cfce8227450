// What the user reads when a connection fails or the server refuses: a German
// line from libpq's and the server's real messages, the message itself below.
#include "services/ServerMessages.h"

#include <QtTest>

namespace {

// The expected lines are compared as a whole, so a changed word or full stop in the program's text
// has to be repeated here.
const QString kNotReachable = QStringLiteral("Der Server ist nicht erreichbar. Bitte Serveradresse und Port prüfen.");
const QString kPassword = QStringLiteral("Das Passwort ist falsch. Bitte Benutzer und Passwort prüfen.");
const QString kDatabase =
    QStringLiteral("Diese Datenbank gibt es auf dem Server nicht. Bitte den Namen der Datenbank prüfen.");
const QString kRole = QStringLiteral("Diesen Benutzer gibt es auf dem Server nicht. Bitte den Benutzernamen prüfen.");
const QString kCertificate = QStringLiteral(
    "Dem Zertifikat des Servers wird nicht vertraut. Bitte das Zertifikat und die Verschlüsselung prüfen.");
const QString kCaFile = QStringLiteral("Um den Server zu prüfen, braucht dieser Arbeitsplatz das CA-Zertifikat "
                                       "des Servers. Bitte die Datei unter „CA-Zertifikat“ angeben.");
// Promises the user that no password was sent. test_server_identity.cpp checks the same sentence
// against a server that asks for one.
const QString kBinding = QStringLiteral("Der Server hat nicht bewiesen, dass er der richtige ist (Kanalbindung); das "
                                        "Passwort wurde nicht gesendet. Bitte die Serveradresse prüfen.");
const QString kSsl =
    QStringLiteral("Die verschlüsselte Verbindung kam nicht zustande. Bitte die Verschlüsselung prüfen.");
const QString kHba = QStringLiteral("Der Server lässt Verbindungen von diesem Arbeitsplatz nicht zu. Bitte den Zugang "
                                    "auf dem Server freigeben lassen (pg_hba.conf).");
const QString kGeneral = QStringLiteral("Die Verbindung zum Server ist fehlgeschlagen.");

} // namespace

// Lets a RefusedAction travel through the QVariant behind addColumn and QFETCH. It has to stand
// outside the unnamed namespace and before the first use in a test table.
Q_DECLARE_METATYPE(RefusedAction)

class TestServerMessages : public QObject {
    Q_OBJECT

private slots:
    // PQerrorMessage after a failed PQconnectdbParams, as libpq 15 and the
    // server write them (English, and German where the desktop or the server speaks it).
    void connection_problem_line_data()
    {
        // The second column is empty in the rows where the text alone has to decide. With a code
        // given, either the code or the text may lead to the line.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sqlstate");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused") << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
                                    "\tIs the server running on that host and accepting TCP/IP connections?\n"
                                 << "" << kNotReachable;
        // libpq tries each address of a name and joins the complaints. Two failures of the same
        // kind still give one line for the user.
        QTest::newRow("refused on both addresses of localhost")
            << "connection to server at \"localhost\" (::1), port 1 failed: Connection refused\n\tIs the server "
               "running on that host and accepting TCP/IP connections?\nconnection to server at \"localhost\" "
               "(127.0.0.1), port 1 failed: Connection refused\n\tIs the server running on that host and "
               "accepting TCP/IP connections?\n"
            << "" << kNotReachable;
        // A German libpq also changes the quotation marks and the order of the words, so the
        // English patterns do not match here.
        QTest::newRow("refused, German desktop")
            << "Verbindung zum Server auf »127.0.0.1«, Port 1 fehlgeschlagen: Verbindungsaufbau abgelehnt\n"
               "\tLäuft der Server auf diesem Host und akzeptiert er TCP/IP-Verbindungen?\n"
            << "" << kNotReachable;
        QTest::newRow("unknown host")
            << "could not translate host name \"srv-bureo\" to address: Name or service not known\n"
            << "" << kNotReachable;
        // Shares no phrase with the German refusal above, so it needs a match of its own to reach
        // the same line.
        QTest::newRow("unknown host, German")
            << "konnte Hostnamen »srv-bureo« nicht in Adresse übersetzen: Der Name oder der Dienst ist nicht bekannt\n"
            << "" << kNotReachable;
        QTest::newRow("timeout") << "connection to server at \"10.1.2.3\", port 5432 failed: timeout expired\n"
                                 << "" << kNotReachable;
        // Something did answer on this port, but not a PostgreSQL server. The user can only
        // correct address or port, so it counts as not reachable. The last letter is the first
        // byte of the foreign reply.
        QTest::newRow("another service on the port")
            << "connection to server at \"10.1.2.3\", port 80 failed: received invalid response to SSL negotiation: H\n"
            << "" << kNotReachable;
        // PostgreSQL gives this same answer for a user it does not know when a password is asked
        // for, which is why the line tells the user to check both.
        QTest::newRow("password wrong")
            << "connection to server at \"srv-buero\" (192.168.1.10), port 5432 failed: FATAL:  password "
               "authentication failed for user \"einkauf\"\n"
            << "" << kPassword;
        QTest::newRow("password wrong, German server")
            << "connection to server at \"srv-buero\" (192.168.1.10), port 5432 failed: FATAL:  "
               "Passwort-Authentifizierung für Benutzer »einkauf« fehlgeschlagen\n"
            << "" << kPassword;
        // The text does not mention a password at all, so this row passes only if the SQLSTATE is
        // looked at.
        QTest::newRow("password wrong by SQLSTATE only") << "FATAL:  authentication failed"
                                                         << "28P01" << kPassword;
        QTest::newRow("database missing")
            << "connection to server at \"localhost\" (127.0.0.1), port 5432 failed: FATAL:  database \"lieferaten\" "
               "does not exist\n"
            << "" << kDatabase;
        // Only the prefix is English here, the rest is German with its own quotation marks; the
        // text is again the only hint.
        QTest::newRow("database missing, German server")
            << "connection to server at \"localhost\" (127.0.0.1), port 5432 failed: FATAL:  Datenbank »lieferaten« "
               "existiert nicht\n"
            << "" << kDatabase;
        QTest::newRow("database missing by SQLSTATE") << "FATAL:  no such database"
                                                      << "3D000" << kDatabase;
        // Carries the same SQLSTATE, 28000, as the pg_hba.conf row below but expects another line.
        // The code alone cannot separate the two, so the wording must.
        QTest::newRow("role missing")
            << "connection to server at \"localhost\" (127.0.0.1), port 5432 failed: FATAL:  role \"einkuaf\" does "
               "not exist\n"
            << "28000" << kRole;
        // The message names a user and a database as well. A match on one of those words alone
        // would send the user to the wrong field.
        QTest::newRow("no pg_hba.conf entry")
            << "connection to server at \"srv-buero\" (192.168.1.10), port 5432 failed: FATAL:  no pg_hba.conf entry "
               "for host \"192.168.1.77\", user \"einkauf\", database \"lieferanten\", no encryption\n"
            << "28000" << kHba;
        QTest::newRow("certificate not trusted")
            << "connection to server at \"srv-buero\" (192.168.1.10), port 5432 failed: SSL error: certificate "
               "verify failed\n"
            << "" << kCertificate;
        // Holds "does not exist" like the rows for a database or role, and "certificate" like the
        // rows around it. It must still lead to the line about the CA file, because that file is
        // what the user has to supply.
        QTest::newRow("no root certificate")
            << "connection to server at \"srv-buero\" (192.168.1.10), port 5432 failed: root certificate file "
               "\"/home/einkauf/.postgresql/root.crt\" does not exist\nEither provide the file, use the system's "
               "trusted roots with sslrootcert=system, or change sslmode to disable server certificate "
               "verification.\n"
            << "" << kCaFile;
        // The certificate may be in order and merely belong to another name. The user gets the
        // same line as for an untrusted one.
        QTest::newRow("certificate for another name")
            << "connection to server at \"192.168.1.10\", port 5432 failed: server certificate for \"srv-buero\" "
               "does not match host name \"192.168.1.10\"\n"
            << "" << kCertificate;
        // libpq has two wordings for a failed channel binding, this one without a comma before
        // "but" and the next with one. A pattern that includes the comma would catch just one of
        // them.
        QTest::newRow("channel binding, clear-text password asked")
            << "connection to server at \"srv-buero\" (192.168.1.10), port 5432 failed: channel binding required but "
               "not supported by server's authentication request\n"
            << "" << kBinding;
        QTest::newRow("channel binding, server skipped it")
            << "connection to server at \"srv-buero\" (192.168.1.10), port 5432 failed: channel binding required, but "
               "server authenticated client without channel binding\n"
            << "" << kBinding;
        QTest::newRow("server without SSL")
            << "connection to server at \"127.0.0.1\", port 5432 failed: server does not support SSL, but SSL was "
               "required\n"
            << "" << kSsl;
        // The server answered, so "not reachable" would mislead. Neither the text nor 53300
        // belongs to a case with its own line, and the general one is left.
        QTest::newRow("anything else") << "connection to server at \"srv-buero\", port 5432 failed: FATAL:  sorry, "
                                          "too many clients already\n"
                                       << "53300" << kGeneral;
        // Even without any text the user gets a sentence, not an empty field.
        QTest::newRow("empty") << ""
                               << "" << kGeneral;
    }
    void connection_problem_line()
    {
        QFETCH(QString, message);
        QFETCH(QString, sqlstate);
        QFETCH(QString, line);
        // The leading colons are needed: inside the class the plain name means the test slot,
        // which hides the free function.
        QCOMPARE(::connection_problem_line(message, sqlstate), line);
    }

    // The server's text under the line: no tab before libpq's hints, no line break at the end.
    void server_message_goes_below_without_indent()
    {
        // The tab goes and so does the final line break, but the break between libpq's two lines
        // stays.
        QCOMPARE(with_server_message(kNotReachable,
                                     "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
                                     "\tIs the server running on that host and accepting TCP/IP connections?\n"),
                 kNotReachable +
                     "\n\nMeldung des Servers: connection to server at \"127.0.0.1\", port 1 failed: Connection "
                     "refused\nIs the server running on that host and accepting TCP/IP connections?");
        // A message of nothing but white space counts as none, so no heading without text follows
        // the line.
        QCOMPARE(with_server_message(kGeneral, " \n\t"), kGeneral);
    }

    // The server's refusals (SQLSTATE 42501) as the reading role meets them.
    void refusal_text_data()
    {
        // The action picks the noun for what was refused and the table picks what may not be
        // changed. The rows vary one against the other: the first two differ in the action alone,
        // the second and third in the table alone.
        QTest::addColumn<QString>("message");
        QTest::addColumn<RefusedAction>("action");
        QTest::addColumn<QString>("line");
        QTest::newRow("save notes") << "permission denied for table suppliers" << RefusedAction::Save
                                    << "Der Server hat das Speichern abgelehnt: Dieser Zugang darf Lieferanten nicht "
                                       "ändern.";
        QTest::newRow("add supplier") << "permission denied for table suppliers" << RefusedAction::Create
                                      << "Der Server hat das Anlegen abgelehnt: Dieser Zugang darf Lieferanten nicht "
                                         "ändern.";
        QTest::newRow("add contact") << "permission denied for table contacts" << RefusedAction::Create
                                     << "Der Server hat das Anlegen abgelehnt: Dieser Zugang darf Ansprechpartner "
                                        "nicht ändern.";
        QTest::newRow("upload") << "permission denied for table files" << RefusedAction::Upload
                                << "Der Server hat das Hochladen abgelehnt: Dieser Zugang darf Dateien nicht ändern.";
        QTest::newRow("delete file") << "permission denied for table files" << RefusedAction::Delete
                                     << "Der Server hat das Löschen abgelehnt: Dieser Zugang darf Dateien nicht "
                                        "ändern.";
        QTest::newRow("password change") << "permission denied for table users" << RefusedAction::Save
                                         << "Der Server hat das Speichern abgelehnt: Dieser Zugang darf "
                                            "Benutzerkonten nicht ändern.";
        // Large objects are named by number and not by table. The number differs from document to
        // document, so only the words before it can be matched.
        QTest::newRow("large object") << "permission denied for large object 16405" << RefusedAction::Delete
                                      << "Der Server hat das Löschen abgelehnt: Dieser Zugang darf Dokumente nicht "
                                         "ändern.";
        // The server words it this way when ownership is required and not a grant. The user reads
        // the same line as for a denied permission.
        QTest::newRow("large object of another owner")
            << "must be owner of large object 16405" << RefusedAction::Delete
            << "Der Server hat das Löschen abgelehnt: Dieser Zugang darf Dokumente nicht ändern.";
        // An insert can fail on the sequence behind the id. The user knows nothing of sequences,
        // so suppliers_id_seq has to be traced back to the suppliers.
        QTest::newRow("id sequence") << "permission denied for sequence suppliers_id_seq" << RefusedAction::Create
                                     << "Der Server hat das Anlegen abgelehnt: Dieser Zugang darf Lieferanten nicht "
                                        "ändern.";
        QTest::newRow("German server") << "keine Berechtigung für Tabelle suppliers" << RefusedAction::Save
                                       << "Der Server hat das Speichern abgelehnt: Dieser Zugang darf Lieferanten "
                                          "nicht ändern.";
        // Without a known action the second half changes too: it speaks of rights to the files in
        // general and not of changing them.
        QTest::newRow("action unknown") << "permission denied for table files" << RefusedAction::Unknown
                                        << "Der Server hat den Zugriff abgelehnt: Dieser Zugang hat keine Rechte an "
                                           "den Dateien.";
        // A schema is nothing the user has heard of, so the line stays without a noun and the
        // server's text below gives the detail.
        QTest::newRow("object unknown") << "permission denied for schema public" << RefusedAction::Save
                                        << "Der Server hat das Speichern abgelehnt: Dieser Zugang hat dafür keine "
                                           "Rechte.";
        // document_texts is a real table but none the user sees. It must not be taken for the
        // documents because of how its name begins.
        QTest::newRow("a table not of the register")
            << "permission denied for table document_texts" << RefusedAction::Save
            << "Der Server hat das Speichern abgelehnt: Dieser Zugang hat dafür keine Rechte.";
    }
    void refusal_text()
    {
        QFETCH(QString, message);
        QFETCH(RefusedAction, action);
        QFETCH(QString, line);
        // The server's message is expected unchanged below the line. These texts hold no tab or
        // final line break, so the trimming tested above leaves them as they are.
        QCOMPARE(server_refusal_text(message, action), line + "\n\nMeldung des Servers: " + message);
    }
};

QTEST_GUILESS_MAIN(TestServerMessages)
#include "test_server_messages.moc"
