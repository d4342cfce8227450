#pragma once

#include "common/DataLocation.h"
#include "db/RegisterQueries.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class SqliteConnection;

// The bootstrap admin password chosen at build time.
QString default_admin_password();

// The SQLite data store: one connection for the program's lifetime,
// every write one statement committed before it returns. The record
// operations are those of RegisterQueries.
class Database : public RegisterQueries {
public:
    explicit Database(const QString& db_path = DataLocation::in_working_directory().database_file(),
                      const QString& initial_admin_password = default_admin_password());
    ~Database();

    void ensure_schema();

    using RegisterQueries::add_file_record;
    using RegisterQueries::delete_file_record;

    // The current record of every type and label among one supplier's records
    // (as get_files gives them), by type and then in the order of
    // get_labels_for_typ: what get_current_pricelist_by_label answers for each
    // label, without a query per label. Records without label have no entry.
    static QVector<FileRecord> current_by_label(const QVector<FileRecord>& files);

    void seed_sample_data_if_empty();

private:
    void _ensure_admin_user();
    void _ensure_new_columns();
    QStringList _column_names(const QString& table);

    SqliteConnection& connection_;
    QString initial_admin_password_;
};
