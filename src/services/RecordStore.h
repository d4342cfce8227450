#pragma once

#include "common/Progress.h"
#include "db/Database.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class FileStorage;
class PgDatabase;

// The records and documents the service works on, wherever they are kept.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    virtual qint64 add_supplier(const OptText& name, const OptText& nummer, const OptText& adresse,
                                const OptText& stadt, const OptText& land, const OptText& steuernr,
                                const OptText& website, const OptText& notizen) = 0;
    virtual QVector<SupplierRecord> list_suppliers() = 0;
    // id, name and nummer of every supplier, in the order of list_suppliers().
    virtual QVector<SupplierRecord> list_supplier_names() = 0;
    virtual std::optional<SupplierRecord> get_supplier(qint64 supplier_id) = 0;
    virtual void update_supplier_base(qint64 supplier_id, const OptText& name, const OptText& nummer,
                                      const OptText& adresse, const OptText& stadt, const OptText& land,
                                      const OptText& steuernr, const OptText& website) = 0;
    virtual void update_supplier_fields(qint64 supplier_id, const OptText& notizen,
                                        const OptText& zahlungskonditionen, const OptText& lieferung) = 0;
    // A socket that becomes readable when someone else may have changed the
    // register, -1 where nobody else writes; take_changes() tells whether it happened.
    virtual int change_socket() const { return -1; }
    virtual bool take_changes() { return false; }

    // The server's store, for what only it can do; none for the local one.
    virtual PgDatabase* server_database() { return nullptr; }

    // Whether this store checks a save against the values loaded before it.
    virtual bool detects_conflicts() const { return false; }
    // The given columns, written only while each column given a value still
    // holds its value in `loaded`; false when another change came first.
    virtual bool update_supplier_if_unchanged(const SupplierRecord& loaded,
                                              const QVector<QPair<QString, OptText>>& values);
    // The same for a contact's columns.
    virtual bool update_contact_if_unchanged(const ContactRecord& loaded,
                                             const QVector<QPair<QString, OptText>>& values);
    // Deletes the contact only while it still holds the values in `loaded`.
    virtual bool delete_contact_if_unchanged(const ContactRecord& loaded);
    // Whether the changes take_changes() reported included a restore from a backup.
    virtual bool take_restored() { return false; }

    virtual qint64 add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon,
                               const OptText& email, const OptText& rolle, const OptText& notizen) = 0;
    virtual QVector<ContactRecord> get_contacts(qint64 supplier_id) = 0;
    virtual void update_contact(qint64 contact_id, const OptText& name, const OptText& telefon,
                                const OptText& email, const OptText& rolle, const OptText& notizen) = 0;
    virtual void delete_contact(qint64 contact_id) = 0;
    // `work` in one transaction on this store's connection.
    virtual void in_transaction(const std::function<void()>& work) = 0;
    virtual void delete_supplier(qint64 supplier_id) = 0;
    virtual void set_supplier_column(qint64 supplier_id, const QString& column, const OptText& value) = 0;

    virtual std::optional<FileRecord> get_file_by_id(qint64 file_id) = 0;
    virtual QVector<FileRecord> get_files(qint64 supplier_id) = 0;
    // Changes when the supplier's file records change (Database::files_stamp).
    virtual QPair<qint64, qint64> files_stamp(qint64 supplier_id) = 0;
    virtual QVector<FileRecord> list_all_files() = 0;
    // The records of the suppliers with any end of validity (Database::list_files_of_suppliers_with_end).
    virtual QVector<FileRecord> list_files_of_suppliers_with_end() = 0;
    virtual QVector<ContactRecord> list_all_contacts() = 0;

    // Keeps a copy of the source document and its record; returns the record id.
    virtual qint64 store_document(const SupplierRecord& supplier, const QString& typ, const QString& source_path,
                                  const OptText& gueltig_ab, const OptText& user, const OptText& label,
                                  const Progress& progress, const OptText& gueltig_bis = {}) = 0;
    // Removes the document and then its record.
    virtual void delete_document(const FileRecord& record) = 0;
    // A local file with the document of a record's path, for opening it.
    virtual QString local_document(const QString& path) = 0;

    virtual std::optional<FileRecord> get_current_pricelist(qint64 supplier_id, const QString& typ) = 0;
    virtual std::optional<FileRecord> get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                                     const OptText& label) = 0;
    virtual QStringList get_labels_for_typ(qint64 supplier_id, const QString& typ) = 0;
    virtual QVector<FileRecord> get_pricelist_history(qint64 supplier_id, const OptText& typ) = 0;
    virtual QVector<FileRecord> get_pricelist_history_by_label(qint64 supplier_id, const QString& typ,
                                                               const OptText& label) = 0;

    virtual void seed_sample_data_if_empty() = 0;
    virtual std::optional<UserAccount> verify_user(const QString& username, const QString& password) = 0;
    virtual bool change_password(const QString& username, const QString& old_password,
                                 const QString& new_password) = 0;
    // The right on the server of the person verify_user let in; empty locally.
    virtual QString server_right() const { return QString(); }
    // Back to the store's own connection after a login.
    virtual void logout() {}
};

// The SQLite file and the archive folder. It follows the service's members,
// which tests and older callers reach directly.
std::unique_ptr<RecordStore> make_local_store(std::unique_ptr<Database>& db, std::unique_ptr<FileStorage>& storage);

// A PostgreSQL server; documents are large objects, opened through a
// read-only copy in the user's cache folder. A login is a person's own
// connection to `conninfo`, through which everything goes until logout().
std::unique_ptr<RecordStore> make_server_store(std::unique_ptr<PgDatabase> db, const QString& conninfo);

// The folder of the read-only copies of server documents.
QString document_cache_dir();
