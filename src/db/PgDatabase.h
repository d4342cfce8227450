#pragma once

#include "common/Progress.h"
#include "db/Database.h"
#include "db/PgConnection.h"

#include <QIODevice>
#include <functional>
#include <memory>
#include <utility>

// The register on a PostgreSQL server: the tables of the SQLite store with
// the same columns, constraints and orders, and every document as a large
// object written in the same transaction as its file record. The path of such
// a record is "server:<oid>/<filename>". The record operations are those
// of RegisterQueries.
class PgDatabase : public RegisterQueries {
public:
    // Documents move in pieces of this size, never whole.
    static constexpr int kChunkSize = 256 * 1024;

    // Connects and creates what is missing of the schema. `password`: see PgConnection.
    explicit PgDatabase(const QString& conninfo, const QString& password = QString());

    // The register of `conninfo` as the person `user` logs in to it: checks
    // and creates nothing and listens to nothing, which the program's first
    // connection to that server does.
    static std::unique_ptr<PgDatabase> as_person(const QString& conninfo, const QString& user, const QString& password);

    // Runs packaging/server/roles.sql, schema.sql and people.sql (as
    // lieferanten_eigentuemer) where the schema is missing or older than
    // these files and the connection may: a superuser or a member of that
    // role. Any other connection needs a usable schema and creates nothing.
    // No account is ever inserted: on a server the people are login roles.
    void ensure_schema();

    using RegisterQueries::delete_contact_if_unchanged;
    using RegisterQueries::update_contact_if_unchanged;
    using RegisterQueries::update_supplier_if_unchanged;

    // Writes the source's bytes into a new large object and its record in one
    // transaction: either both are stored or neither is. Returns the record id.
    qint64 add_file_with_content(qint64 supplier_id, const OptText& typ, const QString& filename, QIODevice& source,
                                 const OptText& gueltig_ab = {}, const OptText& mimetype = {}, const OptText& user = {},
                                 const OptText& label = {}, const Progress& progress = {},
                                 const OptText& gueltig_bis = {});
    // Removes the record; the server removes its large object with it.
    void delete_file_record(qint64 file_id);
    // Hands the document's bytes to the sink piece by piece.
    void read_content(const QString& path, const std::function<void(const char*, int)>& sink);
    // The size of the large object a path names; no value when it is gone.
    std::optional<qint64> content_size(const QString& path);
    // The large object of a path "server:<oid>/<filename>"; no value for any other path.
    static std::optional<quint32> content_oid(const QString& path);

    void seed_sample_data_if_empty();

    // Readable when another program changed the register; take_changes() tells.
    int change_socket() const { return connection_.socket(); }
    // Notices of the server processes `also_own` count as this program's own.
    bool take_changes(const std::vector<int>& also_own = {});
    // Whether one of the changes take_changes() reported was a restore from a
    // backup, which may have given the ids seen before to other records.
    bool take_restored() { return std::exchange(restored_, false); }

    PgConnection& connection() { return connection_; }

    // An event entry through lr_log_event (restore, transfer, archive check,
    // retention deletion); the server chains it and names the login.
    void append_log_event(const QString& kind, std::optional<qint64> supplier_id, const OptText& note);
    // The id and hash of the server's last entry as its head records them;
    // no value on a server without the change log.
    std::optional<std::pair<qint64, QString>> change_log_head();

private:
    struct AsPerson {};
    PgDatabase(AsPerson, const QString& conninfo, const QString& user, const QString& password);

    PgConnection& connection_;
    bool restored_ = false;
};
