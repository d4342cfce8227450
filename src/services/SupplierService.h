#pragma once

#include "common/SaveConflict.h"
#include "db/Database.h"
#include "db/PgPeople.h"
#include "services/CurrentUser.h"
#include "services/RecordStore.h"
#include "services/Retention.h"
#include "services/SupplierImport.h"
#include "storage/FileStorage.h"

#include <QHash>
#include <QMap>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>

// A supplier with its contacts and file records; empty when the supplier does not exist.
struct SupplierDetail {
    std::optional<SupplierRecord> supplier;
    QVector<ContactRecord> contacts;
    QVector<FileRecord> files;
    // The current record per type and label among `files` (current_files_by_label).
    QVector<FileRecord> current_files;
    // Changes whenever `files` was read anew: the same number, the same records.
    quint64 files_generation = 0;

    bool contains_supplier() const { return supplier.has_value(); }
};

// The one layer between window and storage; checks the admin role before every change.
class SupplierService {
public:
    // Missing parts are opened in the data folder of the working directory.
    explicit SupplierService(std::unique_ptr<Database> db = nullptr, std::unique_ptr<FileStorage> storage = nullptr);
    // Opens the database and the archive of that data folder.
    explicit SupplierService(const DataLocation& location);
    ~SupplierService();
    SupplierService(const SupplierService&) = delete;
    SupplierService& operator=(const SupplierService&) = delete;
    // On the PostgreSQL server named by the connection parameters (libpq's syntax).
    // `password`: a null string lets libpq find one itself.
    static std::unique_ptr<SupplierService> on_server(const QString& conninfo, const QString& password = QString());

    QVector<SupplierRecord> list_suppliers();
    // id, name and nummer only, in the same order: enough for the supplier list.
    QVector<SupplierRecord> list_supplier_names();
    // Where others share the store, what this gives counts as seen: the next
    // save of a column is checked against it.
    SupplierDetail get_supplier_detail(qint64 supplier_id);
    // The supplier's row for the supplier dialog. Only the columns it shows
    // count as seen: the free texts stay checked against what their editors
    // were filled from.
    std::optional<SupplierRecord> load_supplier_base(qint64 supplier_id);
    // The user keeps the own version in the conflict box: the next save is
    // checked against the values the box showed, not against a new load.
    void keep_own_version(const SaveConflict& conflict);
    QVector<FileRecord> all_files(qint64 supplier_id);
    // The same, with the current records and their generation (see SupplierDetail).
    void files_of(qint64 supplier_id, SupplierDetail& detail);

    // On a server: a connection as that person, through which everything
    // goes until logout(); a person who may only read is refused.
    bool login(const QString& username, const QString& password);
    // On a server: the person's own password on the server.
    bool change_password(const QString& username, const QString& old_password, const QString& new_password);
    // On a server: back to the first connection, nobody logged in. Nothing locally.
    void logout();
    void _ensure_admin() const;
    // Logged in on a server as a person with the right "admin" there.
    bool is_server_admin() const;
    // The right on the server of the person logged in ("schreiben" or "admin"); empty locally.
    QString server_right() const { return store_->server_right(); }

    // The people of the register on a server (server admins only).
    QVector<ServerPerson> list_people();
    void add_person(const QString& login, const QString& recht, const QString& password);
    void set_person_right(const QString& login, const QString& recht);
    void set_person_password(const QString& login, const QString& password);
    void lock_person(const QString& login, bool gesperrt);

    qint64 create_supplier(const OptText& name, const OptText& nummer = {}, const OptText& adresse = {},
                           const OptText& stadt = {}, const OptText& land = {}, const OptText& steuernr = {},
                           const OptText& notizen = {}, const OptText& website = {},
                           const OptText& zahlungskonditionen = {}, const OptText& lieferung = {});
    void update_supplier_base(qint64 supplier_id, const OptText& name = {}, const OptText& nummer = {},
                              const OptText& adresse = {}, const OptText& stadt = {}, const OptText& land = {},
                              const OptText& steuernr = {}, const OptText& website = {});
    void update_supplier_details(qint64 supplier_id, const OptText& notizen, const OptText& zahlungskonditionen,
                                 const OptText& lieferung);
    qint64 add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon = {}, const OptText& email = {},
                       const OptText& rolle = {}, const OptText& notizen = {});
    void update_contact(qint64 contact_id, const OptText& name = {}, const OptText& telefon = {},
                        const OptText& email = {}, const OptText& rolle = {}, const OptText& notizen = {});
    void delete_contact(qint64 contact_id);

    // A stop through `progress` during the copy stores neither copy nor record.
    // `gueltig_bis`: the last valid day ("yyyy-MM-dd"), not before `gueltig_ab`.
    FileRecord upload_file(qint64 supplier_id, const QString& typ, const QString& source_path,
                           const OptText& gueltig_ab = {}, const OptText& user = {}, const OptText& label = {},
                           const Progress& progress = {}, const OptText& gueltig_bis = {});
    // Refused with PermissionDenied while retention keeps the document.
    void delete_file(qint64 file_id);

    // The rows of the plan that write (new suppliers, empty fields of found
    // ones, new contacts) in one transaction: all of them or, on any failure,
    // none. Admin only; on a server the server checks the person's rights too.
    SupplierImport::Undo import_suppliers(const SupplierImport::Plan& plan, const Progress& progress = {});
    // Takes an import back as a whole, in one transaction; refused when a
    // record it wrote was changed since, or an imported supplier got more.
    void undo_import(const SupplierImport::Undo& undo);

    // How long documents are kept: locally the key "retention" of the data
    // folder's settings file (as read at start or set since), on a server its
    // table `retention`, which the server's own trigger enforces as well.
    RetentionPolicy retention_policy();
    // Admin only; on a server only a person with the right "admin" there.
    // Locally the caller writes the settings file.
    void set_retention_policy(const RetentionPolicy& policy);
    // A local file with the document of a record's path: the path itself for
    // the archive folder, a fresh read-only copy in the cache for the server.
    QString local_document(const QString& path);
    // The stored documents, of any supplier, whose content equals the file at
    // `path`, oldest first. Only records of equal size are hashed; a source or
    // archived copy that cannot be read matches nothing. On a server the
    // documents of that size are streamed through the hash, none held whole.
    QVector<FileRecord> find_identical(const QString& path);

    QMap<QString, std::optional<FileRecord>> current_pricelists(qint64 supplier_id);
    QVector<FileRecord> pricelist_history(qint64 supplier_id, const OptText& typ);
    std::optional<FileRecord> current_pricelist_by_label(qint64 supplier_id, const QString& typ, const OptText& label);
    QStringList labels_for_typ(qint64 supplier_id, const QString& typ);
    // What labels_for_typ and current_pricelist_by_label give for every type,
    // taken from the supplier's records as all_files gives them.
    static QVector<FileRecord> current_files_by_label(const QVector<FileRecord>& files);
    QVector<FileRecord> pricelist_history_by_label(qint64 supplier_id, const QString& typ, const OptText& label);

    // Where others share the store: a socket to watch, and whether someone
    // else changed the register since the last question. -1 and false locally.
    int change_socket() const { return store_->change_socket(); }
    bool changed_elsewhere();
    // Whether one of those changes was a restore from a backup on the server,
    // since the last question. What was seen before is forgotten then: a save
    // or delete of a record not loaded again is refused.
    bool take_restored_elsewhere() { return std::exchange(restored_elsewhere_, false); }

    // On a server: the register into an archive in the data folder's layout,
    // and (admin only) back from such an archive, made here or by a local
    // program. Both throw on a local register, whose folder DataBackup handles.
    void backup_server(const QString& zip_path, const Progress& progress = {});
    void restore_server(const QString& zip_path, const Progress& progress = {});

    // After a restore has replaced the data folder, this connection points at
    // the old database: every change is refused until the program restarts.
    void mark_data_replaced() { data_replaced_ = true; }
    bool data_replaced() const { return data_replaced_; }

    // The local back end's parts; both are empty on a server.
    std::unique_ptr<Database> db;
    std::unique_ptr<FileStorage> storage;
    std::optional<CurrentUser> current_user;

    // What the service works on: the parts above, or the server.
    RecordStore& store() { return *store_; }
    bool is_on_server() const { return !db; }

private:
    explicit SupplierService(std::unique_ptr<RecordStore> server_store);
    // The change log names the account logged in here.
    void _name_log_actor();

    // Where several users share the store: saves the supplier's row unless a
    // column this save writes changed since the window last loaded it, else SaveConflict. False when
    // there is nothing to compare with and the caller saves as always.
    bool _save_if_unchanged(qint64 supplier_id, const QVector<QPair<QString, OptText>>& values);

    // The columns to be written whose stored value differs from this save's, for the conflict box.
    static QVector<SaveConflict::Field> _conflicting_fields(const std::optional<Record>& stored,
                                                            const QVector<QPair<QString, OptText>>& values);

    std::unique_ptr<RecordStore> store_;
    // The supplier rows as get_supplier_detail last gave them, for the check above.
    QHash<qint64, SupplierRecord> loaded_;
    // The same for the contacts it gave, by contact id.
    QHash<qint64, ContactRecord> loaded_contacts_;
    // And for the file records it gave, which a delete checks.
    QHash<qint64, FileRecord> loaded_files_;
    // The file records of the supplier shown last, kept while their stamp
    // stays: showing that supplier again (a keystroke in the search) reads
    // none of its records.
    struct SeenFiles {
        qint64 supplier_id = 0;
        QPair<qint64, qint64> stamp{-1, -1};
        QVector<FileRecord> files;
        QVector<FileRecord> current;
        quint64 generation = 0;
    };
    SeenFiles seen_files_;
    quint64 files_generation_ = 0;
    // A restore replaced the register: a change of what was not loaded since is refused.
    bool register_restored_ = false;
    bool restored_elsewhere_ = false;
    void _refuse_unless_loaded_since_restore() const;
    // The stored values of the columns a save wrote, for keeping the own version.
    static SaveConflict::Seen _seen(const char* table, qint64 id, const std::optional<Record>& stored,
                                    const QVector<QPair<QString, OptText>>& values);
    std::optional<ContactRecord> _stored_contact(const ContactRecord& loaded);
    void _ensure_writable() const;
    // Admin check, then the restore lock.
    void _ensure_admin_write() const;
    // On a server: only a person with the right "admin" there.
    void _ensure_server_admin() const;

    bool data_replaced_ = false;
    RetentionPolicy local_retention_;
};
