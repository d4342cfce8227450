/*
 * Defines the column order and hash chain of the change log and builds the SQL that makes an
 * SQLite connection write it. Triggers on the four logged tables insert into a temporary view; the
 * view's own trigger adds number, time, actor and previous hash, calls lr_log_hash and stores the
 * row. Both functions named in that SQL, lr_log_hash and lr_log_actor, have to be registered on
 * the connection before a logged table is written. The hash functions and the trigger text share
 * one order of the eleven values, so changing it in one place breaks the match with stored hashes.
 */
#include "db/ChangeLogTable.h"

#include <QCryptographicHash>

const RegisterTable& change_log_table()
{
    static const RegisterTable table{"change_log",
                                     "id, changed_at, changed_by, kind, table_name, record_id, supplier_id, field,"
                                     " old_value, new_value, note, prev_hash, hash"};
    return table;
}

QString change_log_first_prev_hash()
{
    // As long as a SHA-256 in hex, so prev_hash has 64 characters in the first entry too.
    return QString(64, QLatin1Char('0'));
}

QString change_log_hash(const QByteArray& prev_hash, const std::optional<QByteArray> (&values)[11])
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(prev_hash);
    for (const std::optional<QByteArray>& value : values) {
        // No value and an empty text must hash differently: NULL adds "-", an empty text adds
        // "0:".
        if (!value) {
            hash.addData("-", 1);
            continue;
        }
        // The length counts UTF-8 bytes and keeps neighbours apart: "ab","c" adds "2:ab1:c", while
        // "a","bc" adds "1:a2:bc".
        const QByteArray length = QByteArray::number(value->size()) + ':';
        hash.addData(length);
        hash.addData(*value);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString change_log_hash(const Record& entry)
{
    static const char* const columns[11] = {"id",         "changed_at", "changed_by",  "kind",
                                            "table_name", "record_id",  "supplier_id", "field",
                                            "old_value",  "new_value",  "note"};
    std::optional<QByteArray> values[11];
    for (int i = 0; i < 11; ++i) {
        const std::optional<QString> text = entry.text(QLatin1String(columns[i]));
        if (text)
            values[i] = text->toUtf8();
    }
    // Takes the entry's own stored prev_hash, so a match speaks for this entry alone; a check of
    // the chain must also compare prev_hash with the hash of the entry before.
    return change_log_hash(entry.text_or_empty(QStringLiteral("prev_hash")).toUtf8(), values);
}

QStringList change_log_columns(const QString& table)
{
    // The position in the list becomes k in the update trigger and so the order of the entries of
    // one update. A table in trigger_statements needs a list here: an empty one would leave its
    // update trigger with an empty FROM ().
    if (table == QLatin1String("suppliers"))
        return {QStringLiteral("name"),     QStringLiteral("nummer"),  QStringLiteral("adresse"),
                QStringLiteral("stadt"),    QStringLiteral("land"),    QStringLiteral("steuernr"),
                QStringLiteral("website"),  QStringLiteral("notizen"), QStringLiteral("zahlungskonditionen"),
                QStringLiteral("lieferung")};
    if (table == QLatin1String("contacts"))
        return {QStringLiteral("supplier_id"), QStringLiteral("name"),  QStringLiteral("telefon"),
                QStringLiteral("email"),       QStringLiteral("rolle"), QStringLiteral("notizen")};
    if (table == QLatin1String("files"))
        return {QStringLiteral("supplier_id"), QStringLiteral("typ"),        QStringLiteral("filename"),
                QStringLiteral("path"),        QStringLiteral("gueltig_ab"), QStringLiteral("mimetype"),
                QStringLiteral("size_bytes"),  QStringLiteral("user"),       QStringLiteral("label"),
                QStringLiteral("gueltig_bis")};
    if (table == QLatin1String("users"))
        return {QStringLiteral("username"), QStringLiteral("password_hash"), QStringLiteral("role")};
    return {};
}

namespace local_change_log {

const char* input_view()
{
    return "lr_log_input";
}

namespace {

// How an inserted or deleted row is named in its entry.
QString description(const QString& table, const QString& row)
{
    // The result is an SQL expression. Joining with NULL gives NULL in SQL, so the two nullable
    // columns go through COALESCE; a general file without label and date becomes "allgemein |  |
    // a.pdf | ".
    if (table == QLatin1String("files"))
        return QStringLiteral("%1.typ || ' | ' || COALESCE(%1.label, '') || ' | ' || %1.filename || ' | ' || "
                              "COALESCE(%1.gueltig_ab, '')")
            .arg(row);
    if (table == QLatin1String("users"))
        return row + QStringLiteral(".username");
    return row + QStringLiteral(".name");
}

QString supplier_of(const QString& table, const QString& row)
{
    if (table == QLatin1String("suppliers"))
        return row + QStringLiteral(".id");
    if (table == QLatin1String("users"))
        return QStringLiteral("NULL");
    return row + QStringLiteral(".supplier_id");
}

QString quoted(const QString& column)
{
    return QLatin1Char('"') + column + QLatin1Char('"');
}

} // namespace

QStringList trigger_statements()
{
    QStringList statements;
    // The view yields no rows and just lends its column names to the inserts. It comes first
    // because the next trigger is created on it. In an empty log that trigger takes id 0 + 1 = 1
    // and the first previous hash.
    statements << QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS lr_log_input AS SELECT kind, table_name, record_id,"
                                 " supplier_id, field, old_value, new_value, note FROM main.change_log WHERE 0");
    // One entry per inserted row of the view, numbered after the last one and
    // chained to it; rows of one statement go in one by one, in order.
    statements
        << QStringLiteral(
               "CREATE TEMP TRIGGER IF NOT EXISTS lr_log_input_insert INSTEAD OF INSERT ON lr_log_input BEGIN"
               " INSERT INTO change_log (id, changed_at, changed_by, kind, table_name, record_id, supplier_id, field,"
               " old_value, new_value, note, prev_hash, hash)"
               " SELECT h.id, h.at, h.who, NEW.kind, NEW.table_name, NEW.record_id, NEW.supplier_id, NEW.field,"
               " NEW.old_value, NEW.new_value, NEW.note, h.prev,"
               " lr_log_hash(h.prev, h.id, h.at, h.who, NEW.kind, NEW.table_name, NEW.record_id, NEW.supplier_id,"
               " NEW.field, NEW.old_value, NEW.new_value, NEW.note)"
               " FROM (SELECT COALESCE((SELECT max(id) FROM change_log), 0) + 1 AS id,"
               " strftime('%Y-%m-%d %H:%M:%S', 'now') AS at, lr_log_actor() AS who,"
               " COALESCE((SELECT hash FROM change_log ORDER BY id DESC LIMIT 1), '") +
               change_log_first_prev_hash() + QStringLiteral("') AS prev) AS h; END");
    for (const QString& table :
         {QStringLiteral("suppliers"), QStringLiteral("contacts"), QStringLiteral("files"), QStringLiteral("users")}) {
        // AFTER INSERT, because NEW.id is not known before SQLite has assigned it.
        statements << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS lr_log_%1_insert AFTER INSERT ON main.%1 BEGIN"
                                     " INSERT INTO lr_log_input (kind, table_name, record_id, supplier_id, new_value)"
                                     " VALUES ('insert', '%1', NEW.id, %2, %3); END")
                          .arg(table, supplier_of(table, QStringLiteral("NEW")),
                               description(table, QStringLiteral("NEW")));
        // Also fires for contacts and files removed by ON DELETE CASCADE along with their
        // supplier.
        statements << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS lr_log_%1_delete AFTER DELETE ON main.%1 BEGIN"
                                     " INSERT INTO lr_log_input (kind, table_name, record_id, supplier_id, old_value)"
                                     " VALUES ('delete', '%1', OLD.id, %2, %3); END")
                          .arg(table, supplier_of(table, QStringLiteral("OLD")),
                               description(table, QStringLiteral("OLD")));
        // An empty text and no text are the same to the user: no entry.
        QStringList changes;
        int k = 0;
        for (const QString& column : change_log_columns(table)) {
            const QString c = quoted(column);
            // Neither the old nor the new password hash may reach the log, so the entry just says
            // that it changed. The first arg call fills %1, the second then %2 and %3.
            if (column == QLatin1String("password_hash"))
                changes << QStringLiteral("SELECT %1 AS k, '%2' AS field, NULL AS o, 'geändert' AS n,"
                                          " OLD.%3 IS NOT NEW.%3 AS changed")
                               .arg(++k)
                               .arg(column, c);
            else
                changes << QStringLiteral("SELECT %1 AS k, '%2' AS field, OLD.%3 AS o, NEW.%3 AS n,"
                                          " COALESCE(OLD.%3, '') IS NOT COALESCE(NEW.%3, '') AS changed")
                               .arg(++k)
                               .arg(column, c);
        }
        // Each SELECT gives one row and WHERE keeps the changed ones. If name and stadt of a
        // supplier change, k 1 and 4 remain and two entries follow in that order; an update that
        // changes no listed column adds none.
        statements << QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS lr_log_%1_update AFTER UPDATE ON main.%1 BEGIN"
                                     " INSERT INTO lr_log_input (kind, table_name, record_id, supplier_id, field,"
                                     " old_value, new_value)"
                                     " SELECT 'update', '%1', NEW.id, %2, c.field, c.o, c.n FROM (%3) AS c"
                                     " WHERE c.changed ORDER BY c.k; END")
                          .arg(table, supplier_of(table, QStringLiteral("NEW")),
                               changes.join(QStringLiteral(" UNION ALL ")));
    }
    return statements;
}

} // namespace local_change_log
