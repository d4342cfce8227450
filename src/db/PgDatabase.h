#pragma once

#include "common/Progress.h"
#include "db/Database.h"
#include "db/PgConnection.h"

#include <QIODevice>
#include <functional>

// The register on a PostgreSQL server: the tables of the SQLite store with
// the same columns, constraints and orders, and every document as a large
// object written in the same transaction as its file record. The path of such
// a record is "server:<oid>/<filename>".
class PgDatabase {
public:
    // Documents move in pieces of this size, never whole.
    static constexpr int kChunkSize = 256 * 1024;

    // Connects, creates what is missing of the schema and the bootstrap admin.
    // `password`: see PgConnection.
    explicit PgDatabase(const QString& conninfo,
                        const QString& initial_admin_password = default_admin_password(),
                        const QString& password = QString());

    void ensure_schema();

    qint64 add_supplier(const OptText& name, const OptText& nummer = {}, const OptText& adresse = {},
                        const OptText& stadt = {}, const OptText& land = {}, const OptText& steuernr = {},
                        const OptText& website = {}, const OptText& notizen = {});
    QVector<SupplierRecord> list_suppliers();
    std::optional<SupplierRecord> get_supplier(qint64 supplier_id);
    void update_supplier_base(qint64 supplier_id, const OptText& name = {}, const OptText& nummer = {},
                              const OptText& adresse = {}, const OptText& stadt = {}, const OptText& land = {},
                              const OptText& steuernr = {}, const OptText& website = {});
    void update_supplier_fields(qint64 supplier_id, const OptText& notizen = {},
                                const OptText& zahlungskonditionen = {}, const OptText& lieferung = {});
    // The given columns (no value keeps a column), written only while each
    // column given a value still holds its value in `loaded`; false when
    // another change of those columns came first. Others' changes of other
    // columns stay and do not stop the save.
    bool update_supplier_if_unchanged(const SupplierRecord& loaded, const QVector<QPair<QString, OptText>>& values);
    // The same for a contact's columns; false too when the contact is gone.
    bool update_contact_if_unchanged(const ContactRecord& loaded, const QVector<QPair<QString, OptText>>& values);

    qint64 add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon = {},
                       const OptText& email = {}, const OptText& rolle = {}, const OptText& notizen = {});
    QVector<ContactRecord> get_contacts(qint64 supplier_id);
    void update_contact(qint64 contact_id, const OptText& name = {}, const OptText& telefon = {},
                        const OptText& email = {}, const OptText& rolle = {}, const OptText& notizen = {});
    void delete_contact(qint64 contact_id);

    std::optional<FileRecord> get_file_by_id(qint64 file_id);
    QVector<FileRecord> get_files(qint64 supplier_id, const OptText& typ = {});
    QVector<FileRecord> list_all_files();
    QVector<ContactRecord> list_all_contacts();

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
    // Every file record of that size, of any supplier, oldest first.
    QVector<FileRecord> get_files_by_size(qint64 size_bytes);
    // The size of the large object a path names; no value when it is gone.
    std::optional<qint64> content_size(const QString& path);
    // The large object of a path "server:<oid>/<filename>"; no value for any other path.
    static std::optional<quint32> content_oid(const QString& path);

    std::optional<FileRecord> get_current_pricelist(qint64 supplier_id, const QString& typ);
    std::optional<FileRecord> get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                             const OptText& label);
    QStringList get_labels_for_typ(qint64 supplier_id, const QString& typ);
    QVector<FileRecord> get_pricelist_history(qint64 supplier_id, const OptText& typ);
    QVector<FileRecord> get_pricelist_history_by_label(qint64 supplier_id, const QString& typ,
                                                       const OptText& label);

    void seed_sample_data_if_empty();

    std::optional<UserAccount> verify_user(const QString& username, const QString& password);
    bool change_password(const QString& username, const QString& old_password, const QString& new_password);

    // Readable when another program changed the register; take_changes() tells.
    int change_socket() const { return connection_.socket(); }
    bool take_changes() { return connection_.take_notifications(); }

    PgConnection& connection() { return connection_; }

private:
    bool update_if_unchanged(const char* table, const QStringList& editable, const Record& loaded,
                             const QVector<QPair<QString, OptText>>& values);

    PgConnection connection_;
    QString initial_admin_password_;
};
