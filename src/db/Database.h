#pragma once

#include "common/DataLocation.h"
#include "db/RegisterQueries.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class SqliteConnection;
struct ChangeLogQuery;

// The bootstrap admin password chosen at build time.
QString default_admin_password();

// The SQLite data store: one connection for the program's lifetime,
// every write one statement committed before it returns. The record
// operations are those the server's store shares (RegisterQueries), here on
// the SQLite file.
class Database {
public:
    explicit Database(const QString& db_path = DataLocation::in_working_directory().database_file(),
                      const QString& initial_admin_password = default_admin_password());
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void ensure_schema();

    qint64 add_supplier(const OptText& name, const OptText& nummer = {}, const OptText& adresse = {},
                        const OptText& stadt = {}, const OptText& land = {}, const OptText& steuernr = {},
                        const OptText& website = {}, const OptText& notizen = {});
    QVector<SupplierRecord> list_suppliers();
    QVector<SupplierRecord> list_supplier_names();
    std::optional<SupplierRecord> get_supplier(qint64 supplier_id);
    void update_supplier_base(qint64 supplier_id, const OptText& name = {}, const OptText& nummer = {},
                              const OptText& adresse = {}, const OptText& stadt = {}, const OptText& land = {},
                              const OptText& steuernr = {}, const OptText& website = {});
    void update_supplier_fields(qint64 supplier_id, const OptText& notizen = {},
                                const OptText& zahlungskonditionen = {}, const OptText& lieferung = {});

    qint64 add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon = {}, const OptText& email = {},
                       const OptText& rolle = {}, const OptText& notizen = {});
    QVector<ContactRecord> get_contacts(qint64 supplier_id);
    void update_contact(qint64 contact_id, const OptText& name = {}, const OptText& telefon = {},
                        const OptText& email = {}, const OptText& rolle = {}, const OptText& notizen = {});
    void delete_contact(qint64 contact_id);
    // `work` in one transaction: all it wrote, or nothing when it throws.
    void in_transaction(const std::function<void()>& work);
    void delete_supplier(qint64 supplier_id);
    void set_supplier_column(qint64 supplier_id, const QString& column, const OptText& value);

    std::optional<FileRecord> get_file_by_id(qint64 file_id);
    QVector<FileRecord> get_files(qint64 supplier_id, const OptText& typ = {});
    // The count and highest id of the supplier's file records (RegisterQueries::files_stamp).
    QPair<qint64, qint64> files_stamp(qint64 supplier_id);
    // Every file record and every contact of the register, each in one query,
    // for overviews and exports across all suppliers.
    QVector<FileRecord> list_all_files();
    QVector<ContactRecord> list_all_contacts();
    // RegisterQueries::list_files_of_suppliers_with_end.
    QVector<FileRecord> list_files_of_suppliers_with_end();
    // Every file record of that size, of any supplier, oldest first: the only
    // candidates for an identical document.
    QVector<FileRecord> get_files_by_size(qint64 size_bytes);

    qint64 add_file_record(qint64 supplier_id, const OptText& typ, const OptText& filename, const OptText& path,
                           const OptText& gueltig_ab = {}, const OptText& mimetype = {},
                           std::optional<qint64> size_bytes = {}, const OptText& user = {}, const OptText& label = {},
                           const OptText& gueltig_bis = {});
    void delete_file_record(qint64 file_id);
    // The record and the SHA-256 (lower-case hex) of its stored document in one transaction.
    qint64 add_file_record_with_checksum(qint64 supplier_id, const OptText& typ, const OptText& filename,
                                         const OptText& path, const QString& sha256, const OptText& gueltig_ab = {},
                                         const OptText& mimetype = {}, std::optional<qint64> size_bytes = {},
                                         const OptText& user = {}, const OptText& label = {},
                                         const OptText& gueltig_bis = {});
    // For a record stored before checksums were kept; a second one for the same record fails.
    void record_checksum(qint64 file_id, const QString& sha256);
    // Several at once, in one transaction.
    void record_checksums(const QVector<QPair<qint64, QString>>& sums);
    // Every recorded checksum by file id.
    QHash<qint64, QString> file_checksums();
    std::optional<FileRecord> get_current_pricelist(qint64 supplier_id, const QString& typ);
    std::optional<FileRecord> get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                             const OptText& label);
    QStringList get_labels_for_typ(qint64 supplier_id, const QString& typ);
    // The current record of every type and label among one supplier's records
    // (as get_files gives them), by type and then in the order of
    // get_labels_for_typ: what get_current_pricelist_by_label answers for each
    // label, without a query per label. Records without label have no entry.
    static QVector<FileRecord> current_by_label(const QVector<FileRecord>& files);
    QVector<FileRecord> get_pricelist_history(qint64 supplier_id, const OptText& typ);
    QVector<FileRecord> get_pricelist_history_by_label(qint64 supplier_id, const QString& typ, const OptText& label);

    void seed_sample_data_if_empty();

    std::optional<UserAccount> verify_user(const QString& username, const QString& password);
    bool change_password(const QString& username, const QString& old_password, const QString& new_password);

    static QString _hash_password(const QString& password);

    // Who the change log names for changes made through this connection;
    // asked at each change. Without one: "nicht angemeldet".
    void set_log_actor(std::function<QString()> actor);
    QString log_actor() const;
    QVector<Record> change_log_rows(const ChangeLogQuery& query);
    QStringList change_log_people();
    // An event entry (restore, transfer, archive check, retention deletion),
    // chained as the triggers chain theirs.
    void append_log_event(const QString& kind, std::optional<qint64> supplier_id, const OptText& note);
    // The whole log replaced by these entries as they were stored (another
    // copy of this register's log), in one transaction.
    void replace_change_log(const QVector<Record>& entries);

private:
    void _install_change_log();
    void _ensure_admin_user();
    void _ensure_new_columns();
    QStringList _column_names(const QString& table);

    // The shared record operations over this file.
    class Records;
    std::unique_ptr<Records> records_;
    SqliteConnection& connection_;
    QString initial_admin_password_;
    std::function<QString()> log_actor_;
};
