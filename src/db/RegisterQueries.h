#pragma once

#include "db/Record.h"
#include "db/SqlConnection.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ChangeLogQuery;

// One table of the register with the columns both back ends hold, in the
// order of the local schema. Copies between the back ends name only these.
struct RegisterTable {
    const char* name;
    const char* columns;

    int column_count() const;
    // Every row, oldest id first.
    QString select_all() const;
    // One row with every column, bound by position.
    QString insert(const SqlDialect& dialect) const;
};

// suppliers, contacts, files and users: an order that inserts a supplier
// before what refers to it.
const QVector<RegisterTable>& register_tables();
const RegisterTable& register_table(const char* name);

// The lookups by supplier, on both back ends: without them every render of
// a supplier scans all file records and contacts, and the supplier list in
// name order sorts all suppliers at every start.
const std::vector<const char*>& register_indexes();

// The current-version order as the keys of an ORDER BY: effective date,
// then upload time, then insertion order, all descending.
QString current_order_keys(const SqlDialect& dialect);

// The register's records, written once for both back ends: Database (the
// SQLite file) and PgDatabase (a server) take these operations over as their
// own and add only their schema and what just one of them can do.
class RegisterQueries {
public:
    RegisterQueries(const RegisterQueries&) = delete;
    RegisterQueries& operator=(const RegisterQueries&) = delete;

    qint64 add_supplier(const OptText& name, const OptText& nummer = {}, const OptText& adresse = {},
                        const OptText& stadt = {}, const OptText& land = {}, const OptText& steuernr = {},
                        const OptText& website = {}, const OptText& notizen = {});
    QVector<SupplierRecord> list_suppliers();
    // The same rows and order with id, name and nummer only: what the supplier list shows and searches.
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

    std::optional<FileRecord> get_file_by_id(qint64 file_id);
    QVector<FileRecord> get_files(qint64 supplier_id, const OptText& typ = {});
    // How many file records the supplier holds and the highest id among them.
    // Records are only added and deleted, and an id is not given twice, so an
    // equal pair means the records get_files gave are still the same.
    QPair<qint64, qint64> files_stamp(qint64 supplier_id);
    // Every file record and every contact of the register, each in one query,
    // for overviews and exports across all suppliers.
    QVector<FileRecord> list_all_files();
    QVector<ContactRecord> list_all_contacts();
    // Every file record of the suppliers that have a record with an end of
    // validity, in list_all_files' order: all that can be about to expire.
    QVector<FileRecord> list_files_of_suppliers_with_end();
    // Every file record of that size, of any supplier, oldest first: the only
    // candidates for an identical document.
    QVector<FileRecord> get_files_by_size(qint64 size_bytes);

    std::optional<FileRecord> get_current_pricelist(qint64 supplier_id, const QString& typ);
    std::optional<FileRecord> get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                             const OptText& label);
    QStringList get_labels_for_typ(qint64 supplier_id, const QString& typ);
    QVector<FileRecord> get_pricelist_history(qint64 supplier_id, const OptText& typ);
    QVector<FileRecord> get_pricelist_history_by_label(qint64 supplier_id, const QString& typ, const OptText& label);

    std::optional<UserAccount> verify_user(const QString& username, const QString& password);
    bool change_password(const QString& username, const QString& old_password, const QString& new_password);

    // `work` in one transaction: everything it wrote stays, or nothing when it throws.
    void in_transaction(const std::function<void()>& work);
    // Removes a supplier with its contacts and documents' records (an import taken back).
    void delete_supplier(qint64 supplier_id);
    // One editable column of a supplier set to exactly this value, no value included.
    void set_supplier_column(qint64 supplier_id, const QString& column, const OptText& value);

    // Entries of the change log, by id (or newest first), each with every column.
    QVector<Record> change_log_rows(const ChangeLogQuery& query);
    // Everyone who made an entry, sorted.
    QStringList change_log_people();

    // SHA-256 of the UTF-8 password as 64 lower-case hexadecimal digits.
    static QString _hash_password(const QString& password);

protected:
    explicit RegisterQueries(std::unique_ptr<SqlConnection> connection);
    ~RegisterQueries();

    SqlConnection& sql() { return *sql_; }
    SqlStatement statement(const char* sql) { return SqlStatement(*sql_, QString::fromLatin1(sql)); }

    // Only one of the back ends offers these; it names them public.
    qint64 add_file_record(qint64 supplier_id, const OptText& typ, const OptText& filename, const OptText& path,
                           const OptText& gueltig_ab = {}, const OptText& mimetype = {},
                           std::optional<qint64> size_bytes = {}, const OptText& user = {}, const OptText& label = {},
                           const OptText& gueltig_bis = {});
    void delete_file_record(qint64 file_id);
    // The given columns (no value keeps a column), written only while each
    // column given a value still holds its value in `loaded`; false when
    // another change of those columns came first. Others' changes of other
    // columns stay and do not stop the save.
    bool update_supplier_if_unchanged(const SupplierRecord& loaded, const QVector<QPair<QString, OptText>>& values);
    // The same for a contact's columns; false too when the contact is gone.
    bool update_contact_if_unchanged(const ContactRecord& loaded, const QVector<QPair<QString, OptText>>& values);
    // Deletes the contact only while its columns still hold the values in
    // `loaded` (no value counting as empty); false when it was changed or deleted meanwhile.
    bool delete_contact_if_unchanged(const ContactRecord& loaded);

    qint64 _count_rows(const char* table);
    // The bootstrap admin, only into a register without any account.
    void _insert_admin_if_no_account(const QString& password);
    // The sample supplier and its two contacts, each insert on its own.
    void _add_sample_data();

private:
    bool update_if_unchanged(const char* table, const QStringList& editable, const Record& loaded,
                             const QVector<QPair<QString, OptText>>& values);
    QString current_order() const;
    // Effective date, then insertion order: what the index by supplier gives.
    QString history_order() const;

    std::unique_ptr<SqlConnection> sql_;
};
