#pragma once

#include "common/Progress.h"
#include "db/Database.h"
#include "db/PgConnection.h"

#include <QIODevice>
#include <functional>
#include <memory>

// The register on a PostgreSQL server: the tables of the SQLite store with
// the same columns, constraints and orders, and every document as a large
// object written in the same transaction as its file record. The path of such
// a record is "server:<oid>/<filename>". The record operations are those
// of RegisterQueries.
class PgDatabase : public RegisterQueries {
public:
    // Documents move in pieces of this size, never whole.
    static constexpr int kChunkSize = 256 * 1024;

    // Connects, creates what is missing of the schema and the bootstrap admin.
    // `password`: see PgConnection.
    explicit PgDatabase(const QString& conninfo,
                        const QString& initial_admin_password = default_admin_password(),
                        const QString& password = QString());

    // The register of `conninfo` as the person `user` logs in to it: checks
    // and creates nothing and listens to nothing, which the program's first
    // connection to that server does.
    static std::unique_ptr<PgDatabase> as_person(const QString& conninfo, const QString& user, const QString& password);

    void ensure_schema();

    using RegisterQueries::update_contact_if_unchanged;
    using RegisterQueries::update_supplier_if_unchanged;

    // Writes the source's bytes into a new large object and its record in one
    // transaction: either both are stored or neither is. Returns the record id.
    qint64 add_file_with_content(qint64 supplier_id, const OptText& typ, const QString& filename,
                                 QIODevice& source, const OptText& gueltig_ab = {}, const OptText& mimetype = {},
                                 const OptText& user = {}, const OptText& label = {},
                                 const Progress& progress = {});
    // Removes the record and its large object in one transaction.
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
    bool take_changes(const std::vector<int>& also_own = {}) { return connection_.take_notifications(also_own); }

    PgConnection& connection() { return connection_; }

private:
    struct AsPerson {};
    PgDatabase(AsPerson, const QString& conninfo, const QString& user, const QString& password);

    PgConnection& connection_;
    QString initial_admin_password_;
};
