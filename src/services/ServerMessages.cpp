/*
 * Turns error texts of libpq and the PostgreSQL server into German lines for the user.
 * connection_problem_line sorts a failed connection by SQLSTATE and by known phrases; the first
 * test that fits wins, so the order of its tests decides the result. server_refusal_text deals
 * with refused actions: it gets the affected object from refused_object, builds a sentence around
 * it and passes that to with_server_message, which appends the tidied original. Text that no test
 * recognises still gives a general line, so the caller has something to show.
 */
#include "services/ServerMessages.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Compares without regard to case and decodes each part as UTF-8, because some German phrases hold
// umlauts.
bool contains_any(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        if (text.contains(QString::fromUtf8(part), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString tidy_server_message(const QString& message)
{
    QStringList lines;
    for (const QString& line : message.split(QLatin1Char('\n')))
        lines << line.trimmed();
    // The last trim removes blank lines at both ends while those in between stay: "  a\n\n  b\n"
    // becomes "a\n\nb".
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString connection_problem_line(const QString& libpq_message, const QString& sqlstate)
{
    // libpq's own texts come in the desktop's language, the server's in its
    // own: both spellings. The server's cause is checked before libpq's frame
    // ("connection to server … failed:") around it.
    const QString& m = libpq_message;
    // The code or the text is enough. sqlstate is empty by default, and then the phrases alone
    // decide.
    if (sqlstate == QLatin1String("28P01") ||
        contains_any(m, {"password authentication failed", "Passwort-Authentifizierung"}))
        return QStringLiteral("Das Passwort ist falsch. Bitte Benutzer und Passwort prüfen.");
    // The pattern wants the quoted name between the two phrases, so a message that merely mentions
    // a database does not count. Unlike contains_any it respects case.
    if (sqlstate == QLatin1String("3D000") ||
        QRegularExpression(QStringLiteral("(database \"[^\"]*\"|Datenbank »[^«]*«) (does not exist|existiert nicht)"))
            .match(m)
            .hasMatch())
        return QStringLiteral("Diese Datenbank gibt es auf dem Server nicht. Bitte den Namen der Datenbank prüfen.");
    // A missing role is told by the text alone; no SQLSTATE is consulted here.
    if (QRegularExpression(QStringLiteral("(role \"[^\"]*\"|Rolle »[^«]*«) (does not exist|existiert nicht)"))
            .match(m)
            .hasMatch())
        return QStringLiteral("Diesen Benutzer gibt es auf dem Server nicht. Bitte den Benutzernamen prüfen.");
    if (contains_any(m, {"no pg_hba.conf entry", "kein pg_hba.conf-Eintrag"}))
        return QStringLiteral("Der Server lässt Verbindungen von diesem Arbeitsplatz nicht zu. Bitte den "
                              "Zugang auf dem Server freigeben lassen (pg_hba.conf).");
    // verify-ca and verify-full check the server against a CA file of this workstation.
    if (contains_any(m, {"root certificate file", "Root-Zertifikat-Datei"}))
        return QStringLiteral("Um den Server zu prüfen, braucht dieser Arbeitsplatz das CA-Zertifikat des Servers. "
                              "Bitte die Datei unter „CA-Zertifikat“ angeben.");
    // The password was not sent: the server could not prove it is the one that knows it.
    if (contains_any(m, {"channel binding", "Channel-Binding", "Kanalbindung"}))
        return QStringLiteral("Der Server hat nicht bewiesen, dass er der richtige ist (Kanalbindung); das "
                              "Passwort wurde nicht gesendet. Bitte die Serveradresse prüfen.");
    // "root certificate" is also part of "root certificate file", so the test for the missing CA
    // file has to run earlier. In the other order a workstation without that file would be told
    // that the certificate is not trusted.
    if (contains_any(m, {"certificate verify failed", "root certificate", "Root-Zertifikat", "server certificate for"}))
        return QStringLiteral("Dem Zertifikat des Servers wird nicht vertraut. Bitte das Zertifikat und die "
                              "Verschlüsselung prüfen.");
    // The prefix covers the whole SQLSTATE class of connection errors, such as 08001 and 08006. It
    // is tested after the specific causes, which would otherwise be lost behind the general advice
    // on address and port.
    if (sqlstate.startsWith(QLatin1String("08")) ||
        contains_any(m, {"Connection refused", "Verbindungsaufbau abgelehnt", "could not translate host name",
                         "konnte Hostnamen", "timeout expired", "Timeout abgelaufen", "Connection timed out",
                         "Wartezeit für die Verbindung", "No route to host", "Keine Route zum Zielrechner",
                         "Network is unreachable", "Netzwerk ist nicht erreichbar",
                         // Something other than PostgreSQL answers on that port.
                         "received invalid response to SSL negotiation", "ungültige Antwort auf SSL-Verhandlung"}))
        return QStringLiteral("Der Server ist nicht erreichbar. Bitte Serveradresse und Port prüfen.");
    // The broadest phrase comes last. "received invalid response to SSL negotiation" contains it
    // too, and tested earlier it would turn a wrong port into an encryption problem.
    if (contains_any(m, {"SSL"}))
        return QStringLiteral("Die verschlüsselte Verbindung kam nicht zustande. Bitte die Verschlüsselung "
                              "prüfen.");
    return QStringLiteral("Die Verbindung zum Server ist fehlgeschlagen.");
}

QString with_server_message(const QString& line, const QString& server_message)
{
    // Emptiness is judged after tidying, so a message of blanks and line breaks adds no heading
    // without text.
    const QString tidy = tidy_server_message(server_message);
    if (tidy.isEmpty())
        return line;
    return line + QStringLiteral("\n\nMeldung des Servers: ") + tidy;
}

QString refused_object(const QString& server_message)
{
    // Document contents are stored as large objects, and such a refusal names no table, so it is
    // answered before the table pattern is tried.
    if (contains_any(server_message, {"large object"}))
        return QStringLiteral("Dokumente");
    // The optional quote and "public." stay outside the capture: both "table public.contacts" and
    // "table \"contacts\"" give "contacts".
    static const QRegularExpression object(
        QStringLiteral("(?:table|sequence|Tabelle|Sequenz) \"?(?:public\\.)?([A-Za-z_][A-Za-z0-9_]*)"));
    const QRegularExpressionMatch match = object.match(server_message);
    if (!match.hasMatch())
        return QString();
    // For "suppliers_id_seq" the ending of 7 characters is cut off, which leaves "suppliers" for
    // the comparisons below.
    QString name = match.captured(1);
    // A table's id sequence stands for the table.
    if (name.endsWith(QLatin1String("_id_seq")))
        name.chop(7);
    if (name == QLatin1String("suppliers"))
        return QStringLiteral("Lieferanten");
    if (name == QLatin1String("contacts"))
        return QStringLiteral("Ansprechpartner");
    if (name == QLatin1String("files"))
        return QStringLiteral("Dateien");
    if (name == QLatin1String("users"))
        return QStringLiteral("Benutzerkonten");
    // A table outside the list gives the same empty result as a message without a table;
    // server_refusal_text then words its reason without an object.
    return QString();
}

QString server_refusal_text(const QString& server_message, RefusedAction action)
{
    // Each text carries its article in the accusative, as the sentence "Der Server hat %1
    // abgelehnt" needs it.
    QString what;
    switch (action) {
    case RefusedAction::Save:
        what = QStringLiteral("das Speichern");
        break;
    case RefusedAction::Create:
        what = QStringLiteral("das Anlegen");
        break;
    case RefusedAction::Upload:
        what = QStringLiteral("das Hochladen");
        break;
    case RefusedAction::Delete:
        what = QStringLiteral("das Löschen");
        break;
    case RefusedAction::Unknown:
        what = QStringLiteral("den Zugriff");
        break;
    }
    const QString object = refused_object(server_message);
    // With an unknown action the reason speaks of missing rights in general, since it is not known
    // whether a change was refused.
    QString reason;
    if (object.isEmpty())
        reason = QStringLiteral("Dieser Zugang hat dafür keine Rechte.");
    else if (action == RefusedAction::Unknown)
        reason = QStringLiteral("Dieser Zugang hat keine Rechte an den %1.").arg(object);
    else
        reason = QStringLiteral("Dieser Zugang darf %1 nicht ändern.").arg(object);
    return with_server_message(QStringLiteral("Der Server hat %1 abgelehnt: %2").arg(what, reason), server_message);
}
