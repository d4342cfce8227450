/*
 * Serves the window with suppliers, contacts and documents over a record store that is either
 * local or on a PostgreSQL server, and adds role checks, conflict detection and multi-step
 * operations to it. Loading a supplier leaves copies of its rows in loaded_, loaded_contacts_ and
 * loaded_files_ when the store detects conflicts. A later save or delete hands its copy back for
 * comparison, and a row changed in between ends in a SaveConflict, so a load has to come before
 * the save for this to work. A restore drops these copies, and from then on a change to a row not
 * loaded again is refused. The import and its undo each run in one transaction, the undo working
 * from the list of writes the import returned.
 */
#include "services/SupplierService.h"

#include "services/Expiry.h"

#include "common/PermissionDenied.h"
#include "common/SaveConflict.h"
#include "db/PgDatabase.h"
#include "services/ServerBackup.h"
#include "workspace/SettingsFile.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

// Either argument may be null and is then replaced by a default. make_local_store gets the members
// db and storage, since the parameters have been moved from by then; both members must therefore
// be initialised before store_.
SupplierService::SupplierService(std::unique_ptr<Database> db_, std::unique_ptr<FileStorage> storage_)
    : db(db_ ? std::move(db_)
             : std::make_unique<Database>(DataLocation::in_working_directory().database_file(),
                                          default_admin_password())),
      storage(storage_ ? std::move(storage_) : std::make_unique<FileStorage>()), store_(make_local_store(db, storage))
{
    _name_log_actor();
    store_->seed_sample_data_if_empty();
}

// Members are made in order: the database (and with it the data folder) first.
SupplierService::SupplierService(const DataLocation& location)
    : db(std::make_unique<Database>(location.database_file(), default_admin_password())),
      storage(std::make_unique<FileStorage>(location.archive_dir())), store_(make_local_store(db, storage)),
      local_retention_(RetentionPolicy::from_settings(SettingsFile::load(location.settings_file())))
{
    _name_log_actor();
    store_->seed_sample_data_if_empty();
}

// db and storage stay null here, so code that may run on a server goes through store_, or asks
// server_database() before it touches db. There is no log actor to set either, as that callback
// sits in the local database.
SupplierService::SupplierService(std::unique_ptr<RecordStore> server_store) : store_(std::move(server_store))
{
    store_->seed_sample_data_if_empty();
}

// The log callback captures this. It is taken out before the members are destroyed, so that
// nothing can ask for current_user through a service that is going away.
SupplierService::~SupplierService()
{
    if (db)
        db->set_log_actor({});
}

// Needs db, so the two local constructors call it and the server one does not. While no one is
// logged in, as during the seeding, the callback answers with an empty name.
void SupplierService::_name_log_actor()
{
    // Asked at each change: tests and the window set current_user directly.
    db->set_log_actor([this] { return current_user ? current_user->username : QString(); });
}

// Building the service already seeds the sample data, so a missing right shows here and not at the
// first save. PermissionDenied is turned into a text that points to the set-up and ends with the
// server's own message; other exceptions pass through unchanged.
std::unique_ptr<SupplierService> SupplierService::on_server(const QString& conninfo, const QString& password)
{
    try {
        return std::unique_ptr<SupplierService>(
            new SupplierService(make_server_store(std::make_unique<PgDatabase>(conninfo, password), conninfo)));
    } catch (const PermissionDenied& e) {
        // Connected, but the login may not create the tables or the sample
        // supplier of an empty register: only the server's set-up does.
        throw PermissionDenied(
            QStringLiteral("Die Datenbank auf dem Server ist noch nicht eingerichtet, und dieser Benutzer darf sie "
                           "nicht einrichten. Bitte den Server mit packaging/server/setup.sql einrichten lassen "
                           "(siehe README, „Mehrere Arbeitsplätze (Server)“).\n(%1)")
                .arg(e.message()));
    }
}

namespace {

// The loaded row as this program wrote it: the given values replaced, the rest as loaded.
Record with_values(const Record& loaded, const QVector<QPair<QString, OptText>>& values)
{
    // Names and cells are parallel lists, so an index found in one is valid in the other. The
    // loaded row itself is not touched; the result is a new Record.
    QStringList columns = loaded.columns();
    QVector<QVariant> cells;
    cells.reserve(columns.size());
    for (const QString& column : columns)
        cells << loaded.value(column);
    for (const auto& value : values) {
        // No value stands for a column the save leaves alone, so its loaded cell stays. With stadt
        // "Ulm" and land "DE" loaded, saving stadt "Bonn" and land without a value gives "Bonn"
        // and "DE".
        if (!value.second)
            continue;
        const int i = columns.indexOf(value.first);
        // An empty text is stored as one, not as NULL.
        if (i >= 0)
            cells[i] = value.second->isNull() ? QString(QLatin1String("")) : *value.second;
    }
    return Record(std::move(columns), std::move(cells));
}

// The loaded row with these columns set to what was stored, NULL included.
Record with_stored(const Record& loaded, const QVector<QPair<QString, OptText>>& stored)
{
    QStringList columns = loaded.columns();
    QVector<QVariant> cells;
    cells.reserve(columns.size());
    for (const QString& column : columns)
        cells << loaded.value(column);
    // Here no value means a stored NULL and clears the cell, unlike in with_values, where it means
    // unchanged: this list comes from a read, not from a save. Columns the loaded row does not
    // have are skipped.
    for (const auto& value : stored) {
        const int i = columns.indexOf(value.first);
        if (i >= 0)
            cells[i] = value.second ? QVariant(*value.second) : QVariant();
    }
    return Record(std::move(columns), std::move(cells));
}

// Must name the same columns as update_supplier_base saves. A saved column missing here would keep
// an outdated baseline after load_supplier_base; an extra one would count as seen although that
// form does not save it.
const QStringList& base_columns()
{
    static const QStringList columns = {QStringLiteral("name"),   QStringLiteral("nummer"), QStringLiteral("adresse"),
                                        QStringLiteral("stadt"),  QStringLiteral("land"),   QStringLiteral("steuernr"),
                                        QStringLiteral("website")};
    return columns;
}

} // namespace

// The lists leave loaded_ alone. A supplier gets its baseline from get_supplier_detail or
// load_supplier_base.
QVector<SupplierRecord> SupplierService::list_suppliers()
{
    return store_->list_suppliers();
}

QVector<SupplierRecord> SupplierService::list_supplier_names()
{
    return store_->list_supplier_names();
}

// Loads everything the detail view shows and makes this load the baseline for later saves and
// deletes. For a supplier that no longer exists the result has no supplier, contacts or files.
SupplierDetail SupplierService::get_supplier_detail(qint64 supplier_id)
{
    SupplierDetail detail;
    detail.supplier = store_->get_supplier(supplier_id);
    // An older baseline is replaced as a whole, because the user now sees these values and the
    // next save has to be compared with them. For a deleted supplier it is dropped.
    if (store_->detects_conflicts()) {
        if (detail.supplier)
            loaded_.insert(supplier_id, *detail.supplier);
        else
            loaded_.remove(supplier_id);
    }
    if (!detail.supplier)
        return detail;
    detail.contacts = store_->get_contacts(supplier_id);
    if (store_->detects_conflicts())
        for (const ContactRecord& contact : detail.contacts)
            loaded_contacts_.insert(contact.id(), contact);
    files_of(supplier_id, detail);
    return detail;
}

// Refreshes the base data without reloading the rest of the detail view. The baseline has to
// follow what is on screen, column by column, or a change by someone else would pass as already
// seen.
std::optional<SupplierRecord> SupplierService::load_supplier_base(qint64 supplier_id)
{
    std::optional<SupplierRecord> row = store_->get_supplier(supplier_id);
    if (!store_->detects_conflicts() || !row)
        return row;
    const auto loaded = loaded_.find(supplier_id);
    // Without an earlier load there is nothing on screen to protect, so the complete row becomes
    // the baseline.
    if (loaded == loaded_.end()) {
        loaded_.insert(supplier_id, *row);
        return row;
    }
    // Just the seven base columns move to the new values. If someone else changed stadt from "Ulm"
    // to "Bonn" and notizen from "A" to "B", the baseline now says "Bonn" but still "A", since the
    // user has not been shown the new note.
    QVector<QPair<QString, OptText>> shown;
    for (const QString& column : base_columns())
        shown.append({column, row->text(column)});
    *loaded = with_stored(*loaded, shown);
    return row;
}

// For a user who wants to save over the other change after a SaveConflict: the baseline takes the
// values stored at that moment, so the same save then finds the row as expected. A further change
// made after the conflict is not covered and raises a new one.
void SupplierService::keep_own_version(const SaveConflict& conflict)
{
    const SaveConflict::Seen& seen = conflict.seen();
    QHash<qint64, Record>* loaded = seen.table == QLatin1String("suppliers")  ? &loaded_
                                    : seen.table == QLatin1String("contacts") ? &loaded_contacts_
                                                                              : nullptr;
    // A conflict that names neither table, such as one thrown with a message and no stored values,
    // has no baseline to move.
    if (!loaded)
        return;
    // The entry can be gone by now, because changed_elsewhere and restore_server clear these
    // tables.
    const auto record = loaded->find(seen.id);
    if (record != loaded->end())
        *record = with_stored(*record, seen.stored);
}

// Asks the store what happened since the last call. The return value speaks for take_changes
// alone; a restore is told through restored_elsewhere_.
bool SupplierService::changed_elsewhere()
{
    const bool changed = store_->take_changes();
    if (store_->take_restored()) {
        // The ids seen before may name other records now.
        loaded_.clear();
        loaded_contacts_.clear();
        loaded_files_.clear();
        // Without this reset, a stamp that happens to be equal after the restore would make
        // files_of hand out the old list.
        seen_files_ = SeenFiles();
        // From here on a row without a baseline can no longer be changed unchecked; see
        // _refuse_unless_loaded_since_restore.
        register_restored_ = true;
        restored_elsewhere_ = true;
    }
    return changed;
}

// Callers ask this once they have found no baseline for the row. Before a restore such a change is
// let through without comparison. After one, the id on screen may belong to a different record, so
// the change is refused until the row has been loaded again.
void SupplierService::_refuse_unless_loaded_since_restore() const
{
    if (register_restored_)
        throw SaveConflict(QStringLiteral("Das Register wurde inzwischen auf dem Server aus einer Sicherung "
                                          "wiederhergestellt. Deine Änderung wurde nicht gespeichert; bitte prüfe "
                                          "die neu geladenen Angaben."),
                           {});
}

// Notes what is stored now in the columns the failed save wanted to write, for keep_own_version to
// use. Columns without a value are left out because the save does not touch them. If the row is
// gone the list stays empty, and keep_own_version then changes nothing.
SaveConflict::Seen SupplierService::_seen(const char* table, qint64 id, const std::optional<Record>& stored,
                                          const QVector<QPair<QString, OptText>>& values)
{
    SaveConflict::Seen seen{QLatin1String(table), id, {}};
    if (stored)
        for (const auto& value : values)
            if (value.second)
                seen.stored.append({value.first, stored->text(value.first)});
    return seen;
}

// Goes through files_of with a throwaway detail, so it shares the cache and also leaves the
// baselines that delete_file compares with.
QVector<FileRecord> SupplierService::all_files(qint64 supplier_id)
{
    SupplierDetail detail;
    files_of(supplier_id, detail);
    return detail.files;
}

// Keeps the files of one supplier and reads them again when the supplier or the stamp differs. The
// generation rises with each such read, so equal numbers mean the same list: two calls for
// supplier 5 may both give 8, one for supplier 7 then gives 9, and going back to 5 gives 10.
void SupplierService::files_of(qint64 supplier_id, SupplierDetail& detail)
{
    // Read before the records: a change in between shows at the next call.
    const QPair<qint64, qint64> stamp = store_->files_stamp(supplier_id);
    if (seen_files_.supplier_id != supplier_id || seen_files_.stamp != stamp) {
        QVector<FileRecord> files = store_->get_files(supplier_id);
        if (store_->detects_conflicts())
            for (const FileRecord& file : files)
                loaded_files_.insert(file.id(), file);
        // Has to come before the next line, which moves the list away.
        seen_files_.current = current_files_by_label(files);
        seen_files_.files = std::move(files);
        // The key is set after the reads. If get_files throws, the cache still holds the old list
        // together with its old supplier and stamp.
        seen_files_.supplier_id = supplier_id;
        seen_files_.stamp = stamp;
        seen_files_.generation = ++files_generation_;
    }
    detail.files = seen_files_.files;
    detail.current_files = seen_files_.current;
    detail.files_generation = seen_files_.generation;
}

// A failed login returns false and leaves current_user as it was, so someone already logged in
// stays so.
bool SupplierService::login(const QString& username, const QString& password)
{
    const std::optional<UserAccount> account = store_->verify_user(username, password);
    if (!account)
        return false;
    // The name is taken from the stored account and not from the input, so the change log shows it
    // as it is stored.
    current_user =
        CurrentUser{account->text_or_empty(QStringLiteral("username")), account->text_or_empty(QStringLiteral("role"))};
    return true;
}

void SupplierService::logout()
{
    // With local data this does nothing, and current_user stays set.
    if (!is_on_server())
        return;
    store_->logout();
    current_user.reset();
}

// The role in current_user and the right on the server are separate things. server_right() comes
// last, so it is not asked for local data or without a user.
bool SupplierService::is_server_admin() const
{
    return is_on_server() && current_user && server_right() == QLatin1String("admin");
}

// With local data the admin role is enough. On a server the server's own right is needed as well,
// and the differing messages tell which of the two is missing.
void SupplierService::_ensure_server_admin() const
{
    _ensure_admin();
    if (is_on_server() && !is_server_admin())
        throw PermissionDenied(QStringLiteral("Admin-Rechte auf dem Server erforderlich."));
}

namespace {

// The check is needed although the callers test the rights first: _ensure_server_admin lets an
// admin with local data through, and there is no server connection in that case.
PgPeople people_of(RecordStore& store)
{
    PgDatabase* server = store.server_database();
    if (!server)
        throw AppError(QStringLiteral("Die Daten liegen nicht auf einem Server."));
    return PgPeople(server->connection());
}

} // namespace

// This and the four changes below follow one pattern: the right first, then a PgPeople made for
// this one call on the store's connection.
QVector<ServerPerson> SupplierService::list_people()
{
    _ensure_server_admin();
    return people_of(*store_).list();
}

void SupplierService::add_person(const QString& login, const QString& recht, const QString& password)
{
    _ensure_server_admin();
    people_of(*store_).add(login, recht, password);
}

void SupplierService::set_person_right(const QString& login, const QString& recht)
{
    _ensure_server_admin();
    people_of(*store_).set_right(login, recht);
}

void SupplierService::set_person_password(const QString& login, const QString& password)
{
    _ensure_server_admin();
    people_of(*store_).set_password(login, password);
}

void SupplierService::lock_person(const QString& login, bool gesperrt)
{
    _ensure_server_admin();
    people_of(*store_).lock(login, gesperrt);
}

// No role is asked for, so users who are not admins can change a password too. The old password
// goes along to the store, whose answer is returned.
bool SupplierService::change_password(const QString& username, const QString& old_password, const QString& new_password)
{
    _ensure_writable();
    return store_->change_password(username, old_password, new_password);
}

// Having no user logged in counts as not being an admin. The role is compared case-sensitively.
void SupplierService::_ensure_admin() const
{
    if (!current_user || current_user->role != QLatin1String("admin"))
        throw PermissionDenied(QStringLiteral("Admin-Rechte erforderlich."));
}

// Once the data have been replaced under the running program, changes wait for a restart. Methods
// that just read do not ask for this.
void SupplierService::_ensure_writable() const
{
    if (data_replaced_)
        throw AppError(QStringLiteral("Daten wurden wiederhergestellt. Bitte Anwendung neu starten."));
}

void SupplierService::_ensure_admin_write() const
{
    _ensure_admin();
    _ensure_writable();
}

qint64 SupplierService::create_supplier(const OptText& name, const OptText& nummer, const OptText& adresse,
                                        const OptText& stadt, const OptText& land, const OptText& steuernr,
                                        const OptText& notizen, const OptText& website,
                                        const OptText& zahlungskonditionen, const OptText& lieferung)
{
    _ensure_admin_write();
    // The order differs from this method's own parameters: website comes before notizen here. Both
    // are OptText, so a mix-up would compile and store the note as the website.
    const qint64 id = store_->add_supplier(name, nummer, adresse, stadt, land, steuernr, website, notizen);
    // add_supplier takes no payment or delivery terms, so they follow in a second call. notizen is
    // passed without a value because the first call has already stored it.
    store_->update_supplier_fields(id, std::nullopt, zahlungskonditionen, lieferung);
    return id;
}

void SupplierService::update_supplier_base(qint64 supplier_id, const OptText& name, const OptText& nummer,
                                           const OptText& adresse, const OptText& stadt, const OptText& land,
                                           const OptText& steuernr, const OptText& website)
{
    _ensure_admin_write();
    // True means the values are stored. On false no comparison was possible, and the plain update
    // below writes them.
    if (_save_if_unchanged(supplier_id, {{QStringLiteral("name"), name},
                                         {QStringLiteral("nummer"), nummer},
                                         {QStringLiteral("adresse"), adresse},
                                         {QStringLiteral("stadt"), stadt},
                                         {QStringLiteral("land"), land},
                                         {QStringLiteral("steuernr"), steuernr},
                                         {QStringLiteral("website"), website}}))
        return;
    store_->update_supplier_base(supplier_id, name, nummer, adresse, stadt, land, steuernr, website);
}

void SupplierService::update_supplier_details(qint64 supplier_id, const OptText& notizen,
                                              const OptText& zahlungskonditionen, const OptText& lieferung)
{
    // Both supplier saves share one baseline row. with_values therefore carries the columns of the
    // other form over unchanged.
    _ensure_admin_write();
    if (_save_if_unchanged(supplier_id, {{QStringLiteral("notizen"), notizen},
                                         {QStringLiteral("zahlungskonditionen"), zahlungskonditionen},
                                         {QStringLiteral("lieferung"), lieferung}}))
        return;
    store_->update_supplier_fields(supplier_id, notizen, zahlungskonditionen, lieferung);
}

// Returns true when the values are stored and false when the caller has to write them: either the
// store does not detect conflicts, or the supplier has no baseline. A real conflict throws and
// leaves the baseline as it was.
bool SupplierService::_save_if_unchanged(qint64 supplier_id, const QVector<QPair<QString, OptText>>& values)
{
    if (!store_->detects_conflicts())
        return false;
    const auto loaded = loaded_.constFind(supplier_id);
    if (loaded == loaded_.constEnd()) {
        _refuse_unless_loaded_since_restore();
        return false;
    }
    if (!store_->update_supplier_if_unchanged(*loaded, values)) {
        // The row no longer matches the baseline, so it is read to see what kind of change that
        // was. With "Ulm" loaded and "Bonn" stored by someone else, saving "Bonn" goes through,
        // while saving "Köln" throws.
        const std::optional<SupplierRecord> stored = store_->get_supplier(supplier_id);
        // An empty list can mean that nothing differs or that the row is gone, which is why stored
        // is tested as well.
        QVector<SaveConflict::Field> fields = _conflicting_fields(stored, values);
        // Not a conflict when the other change stored just these values: nothing is left to write.
        if (!stored || !fields.isEmpty())
            throw SaveConflict(std::move(fields), _seen("suppliers", supplier_id, stored, values));
    }
    // The next save of this window compares with what it wrote itself. Not
    // read back: a change by someone else right after this save would pass
    // as loaded, and the window's next save would overwrite it unseen.
    loaded_.insert(supplier_id, with_values(*loaded, values));
    return true;
}

qint64 SupplierService::add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon,
                                    const OptText& email, const OptText& rolle, const OptText& notizen)
{
    // A new row has nothing earlier to be compared with, so no baseline is looked up. The contact
    // gets one when its supplier is loaded the next time.
    _ensure_admin_write();
    return store_->add_contact(supplier_id, name, telefon, email, rolle, notizen);
}

// Works like _save_if_unchanged, but with the contact's own baseline and with the unchecked write
// inside the method.
void SupplierService::update_contact(qint64 contact_id, const OptText& name, const OptText& telefon,
                                     const OptText& email, const OptText& rolle, const OptText& notizen)
{
    _ensure_admin_write();
    const auto loaded = loaded_contacts_.constFind(contact_id);
    if (!store_->detects_conflicts() || loaded == loaded_contacts_.constEnd()) {
        // Two cases lead here: a store that does not detect conflicts, and a contact without a
        // baseline. The question about a restore concerns the second alone.
        if (store_->detects_conflicts())
            _refuse_unless_loaded_since_restore();
        store_->update_contact(contact_id, name, telefon, email, rolle, notizen);
        return;
    }
    const QVector<QPair<QString, OptText>> values = {{QStringLiteral("name"), name},
                                                     {QStringLiteral("telefon"), telefon},
                                                     {QStringLiteral("email"), email},
                                                     {QStringLiteral("rolle"), rolle},
                                                     {QStringLiteral("notizen"), notizen}};
    if (!store_->update_contact_if_unchanged(*loaded, values)) {
        const std::optional<ContactRecord> stored = _stored_contact(*loaded);
        QVector<SaveConflict::Field> fields = _conflicting_fields(stored, values);
        if (!stored || !fields.isEmpty())
            throw SaveConflict(std::move(fields), _seen("contacts", contact_id, stored, values));
    }
    // The next save compares with what this window wrote, as for a supplier.
    loaded_contacts_.insert(contact_id, with_values(*loaded, values));
}

// Reads the contacts of the supplier the contact was loaded with and looks for its id. The result
// is empty when the contact was deleted, and also when it is no longer among that supplier's
// contacts.
std::optional<ContactRecord> SupplierService::_stored_contact(const ContactRecord& loaded)
{
    const qint64 supplier_id = loaded.integer(QStringLiteral("supplier_id")).value_or(0);
    for (const ContactRecord& contact : store_->get_contacts(supplier_id))
        if (contact.id() == loaded.id())
            return contact;
    return std::nullopt;
}

// Compares the wanted values with the stored row, not with the baseline, so a column both sides
// set to the same value is no conflict. Wanting stadt "Bonn" and land "DE" where "Köln" and "DE"
// are stored gives one entry: stadt, "Bonn", "Köln". A stored NULL differs from an empty text. A
// missing row gives an empty list, which callers have to tell apart themselves.
QVector<SaveConflict::Field> SupplierService::_conflicting_fields(const std::optional<Record>& stored,
                                                                  const QVector<QPair<QString, OptText>>& values)
{
    QVector<SaveConflict::Field> fields;
    if (!stored)
        return fields;
    for (const auto& value : values)
        if (value.second && stored->text(value.first) != value.second)
            fields.append({value.first, value.second, stored->text(value.first)});
    return fields;
}

// A delete is compared with the baseline like a save, so that a contact someone else has just
// edited is not removed before the user has seen the edit.
void SupplierService::delete_contact(qint64 contact_id)
{
    _ensure_admin_write();
    const auto loaded = loaded_contacts_.constFind(contact_id);
    if (!store_->detects_conflicts() || loaded == loaded_contacts_.constEnd()) {
        if (store_->detects_conflicts())
            _refuse_unless_loaded_since_restore();
        store_->delete_contact(contact_id);
        return;
    }
    if (!store_->delete_contact_if_unchanged(*loaded)) {
        // What the user saw against what is stored now, column by column.
        const std::optional<ContactRecord> stored = _stored_contact(*loaded);
        if (!stored)
            throw SaveConflict(QStringLiteral("Der Kontakt wurde inzwischen an anderer Stelle gelöscht."), {});
        // The loaded text takes the place that the user's own value has in a save conflict. NULL
        // and an empty text count as equal here. The exception below is thrown whatever the list
        // holds.
        QVector<SaveConflict::Field> fields;
        for (const char* column : {"name", "telefon", "email", "rolle", "notizen"}) {
            const QString name = QLatin1String(column);
            if (loaded->text_or_empty(name) != stored->text_or_empty(name))
                fields.append({name, loaded->text(name), stored->text(name)});
        }
        throw SaveConflict(QStringLiteral("Der Kontakt wurde inzwischen an anderer Stelle geändert und wurde nicht "
                                          "gelöscht. Bitte prüfe die gespeicherte Fassung:"),
                           std::move(fields));
    }
    // The baseline stays: a table not drawn again still offers the contact, and a second delete tells so.
}

FileRecord SupplierService::upload_file(qint64 supplier_id, const QString& typ, const QString& source_path,
                                        const OptText& gueltig_ab, const OptText& user, const OptText& label,
                                        const Progress& progress, const OptText& gueltig_bis)
{
    _ensure_admin_write();
    // The dates and the supplier are checked before store_document runs, so bad input fails before
    // a document is stored.
    const OptText end = Expiry::checked_end(gueltig_ab, gueltig_bis);
    const std::optional<SupplierRecord> supplier = store_->get_supplier(supplier_id);
    if (!supplier)
        throw AppError(QStringLiteral("Lieferant wurde nicht gefunden."));
    const qint64 id = store_->store_document(*supplier, typ, source_path, gueltig_ab, user, label, progress, end);
    return *store_->get_file_by_id(id);
}

// Carries out a plan in one transaction and returns what undo_import needs. New rows are inserted,
// and matches get their empty columns filled or a contact added. Conflicts, duplicates, unreadable
// rows and matches with nothing to add are passed over.
SupplierImport::Undo SupplierService::import_suppliers(const SupplierImport::Plan& plan, const Progress& progress)
{
    using Kind = SupplierImport::PlannedRow::Kind;
    _ensure_admin_write();
    // Filled from inside the transaction. If that throws, the return is not reached, so the caller
    // gets no undo list for an import that did not happen.
    SupplierImport::Undo undo;
    const qint64 total = plan.rows.size();
    store_->in_transaction([&] {
        qint64 done = 0;
        for (const SupplierImport::PlannedRow& row : plan.rows) {
            // Counted before the row is looked at, so skipped rows move the progress too. Four
            // rows report 0, 1, 2 and 3 of 4, and the call after the loop reports 4 of 4.
            progress.step(done++, total);
            qint64 supplier_id = 0;
            if (row.kind == Kind::New) {
                // An empty text from the row becomes no value, which tells the store that the file
                // gave nothing for this column.
                const auto v = [&row](const char* column) -> OptText {
                    const QString value = row.value(QLatin1String(column));
                    return value.isEmpty() ? OptText() : OptText(value);
                };
                supplier_id = store_->add_supplier(v("name"), v("nummer"), v("adresse"), v("stadt"), v("land"),
                                                   v("steuernr"), v("website"), v("notizen"));
                if (v("zahlungskonditionen") || v("lieferung"))
                    store_->update_supplier_fields(supplier_id, std::nullopt, v("zahlungskonditionen"),
                                                   v("lieferung"));
                // The values are kept as written, because undo_import later compares the stored
                // row with them.
                undo.suppliers.append({supplier_id, supplier_id, row.supplier});
            } else if (row.kind == Kind::Match && row.supplier_id && (!row.filled.isEmpty() || row.adds_contact)) {
                supplier_id = *row.supplier_id;
                // Read again inside the transaction: what the preview showed may be older.
                const std::optional<SupplierRecord> stored = store_->get_supplier(supplier_id);
                if (!stored)
                    throw AppError(QStringLiteral("Lieferant „%1“ wurde inzwischen gelöscht. Nichts wurde importiert.")
                                       .arg(row.supplier_name));
                for (const QString& column : row.filled) {
                    // Also kept for the undo, which puts back exactly this, be it NULL or an empty
                    // text.
                    const OptText old = stored->text(column);
                    // Filled in by someone else since the preview: theirs stays.
                    if (old && !old->trimmed().isEmpty())
                        continue;
                    store_->set_supplier_column(supplier_id, column, row.value(column));
                    undo.filled.append({supplier_id, column, old, row.value(column)});
                }
            } else {
                continue;
            }
            // The continue above keeps rows with nothing to write out of this count.
            ++undo.rows;
            if (row.adds_contact) {
                const auto c = [&row](const char* column) -> OptText {
                    for (const auto& value : row.contact)
                        if (value.first == QLatin1String(column))
                            return value.second;
                    return std::nullopt;
                };
                // A planned contact has no notes. undo_import relies on that: it expects notizen
                // to be empty in an imported contact.
                const qint64 contact_id =
                    store_->add_contact(supplier_id, c("name"), c("telefon"), c("email"), c("rolle"), std::nullopt);
                undo.contacts.append({contact_id, supplier_id, row.contact});
            }
        }
        progress.step(total, total);
        progress.commit();
    });
    return undo;
}

// Takes an import back completely or not at all. Everything the import wrote is first compared
// with what is stored now, and the first difference throws before anything is deleted or put back.
// Checks and deletes share one transaction.
void SupplierService::undo_import(const SupplierImport::Undo& undo)
{
    _ensure_admin_write();
    if (undo.empty())
        return;
    store_->in_transaction([&] {
        // These tables are built once, so the checks below need no query per row: suppliers and
        // contacts by id, the number of contacts per supplier, and the suppliers that have files.
        QHash<qint64, SupplierRecord> suppliers;
        for (const SupplierRecord& s : store_->list_suppliers())
            suppliers.insert(s.id(), s);
        QHash<qint64, ContactRecord> contacts;
        QHash<qint64, int> contacts_of;
        for (const ContactRecord& c : store_->list_all_contacts()) {
            contacts.insert(c.id(), c);
            ++contacts_of[c.integer(QStringLiteral("supplier_id")).value_or(0)];
        }
        QSet<qint64> with_files;
        for (const FileRecord& f : store_->list_all_files())
            with_files.insert(f.integer(QStringLiteral("supplier_id")).value_or(0));

        // Does not return, so the checks below may use an iterator after it without testing it
        // again.
        const auto refuse = [](const QString& name) {
            throw AppError(QStringLiteral("Der Import kann nicht mehr zurückgenommen werden: „%1“ wurde seitdem "
                                          "geändert. Es wurde nichts zurückgenommen.")
                               .arg(name));
        };
        // A row holds exactly what the import wrote: its values, and nothing else in the other columns.
        const auto same = [](const Record& stored, const QVector<QPair<QString, QString>>& values,
                             const QStringList& columns) {
            // Goes through the table's columns and not through the imported values, so additions
            // are noticed too. If the import wrote just a name and someone has since entered stadt
            // "Bonn", expected is empty for stadt and the row counts as changed.
            for (const QString& column : columns) {
                QString expected;
                for (const auto& v : values)
                    if (v.first == column)
                        expected = v.second;
                if (stored.text_or_empty(column) != expected)
                    return false;
            }
            return true;
        };
        // These lists decide which edits are noticed. An edit in a column missing here would be
        // lost without a word when the row is deleted.
        static const QStringList supplier_columns = {
            QStringLiteral("name"),     QStringLiteral("nummer"),  QStringLiteral("adresse"),
            QStringLiteral("stadt"),    QStringLiteral("land"),    QStringLiteral("steuernr"),
            QStringLiteral("website"),  QStringLiteral("notizen"), QStringLiteral("zahlungskonditionen"),
            QStringLiteral("lieferung")};
        static const QStringList contact_columns = {QStringLiteral("name"), QStringLiteral("telefon"),
                                                    QStringLiteral("email"), QStringLiteral("rolle"),
                                                    QStringLiteral("notizen")};
        // Counted for the comparison with contacts_of below. As each imported contact has been
        // found unchanged by then, equal numbers mean that nobody has added another one.
        QHash<qint64, int> imported_contacts_of;
        for (const auto& c : undo.contacts) {
            const auto it = contacts.constFind(c.id);
            const QString name = c.values.isEmpty() ? QString() : c.values.first().second;
            if (it == contacts.constEnd() || !same(*it, c.values, contact_columns))
                refuse(name);
            ++imported_contacts_of[c.supplier_id];
        }
        for (const auto& s : undo.suppliers) {
            // A supplier may go if its row is unchanged, it has no files and its contacts are
            // those of this import. One imported contact but two stored ones stops the undo.
            // Suppliers missing from both counts compare as 0 with 0.
            const auto it = suppliers.constFind(s.id);
            QString name;
            for (const auto& v : s.values)
                if (v.first == QLatin1String("name"))
                    name = v.second;
            if (it == suppliers.constEnd() || !same(*it, s.values, supplier_columns) || with_files.contains(s.id) ||
                contacts_of.value(s.id) != imported_contacts_of.value(s.id))
                refuse(name);
        }
        for (const auto& f : undo.filled) {
            // For a supplier that existed before, just the filled columns have to be as the import
            // left them. Edits in its other columns do not stop the undo and are kept.
            const auto it = suppliers.constFind(f.supplier_id);
            if (it == suppliers.constEnd() || it->text_or_empty(f.column) != f.new_value)
                refuse(it == suppliers.constEnd() ? QString() : it->text_or_empty(QStringLiteral("name")));
        }

        // The checks have passed, so the writing starts here. Contacts go before their suppliers,
        // so that each delete still finds its row.
        for (const auto& c : undo.contacts)
            store_->delete_contact(c.id);
        for (const auto& f : undo.filled)
            store_->set_supplier_column(f.supplier_id, f.column, f.old_value);
        for (const auto& s : undo.suppliers)
            store_->delete_supplier(s.id);
    });
}

namespace {

// SHA-256 of the whole file; empty when it cannot be read.
QByteArray sha256_of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file in blocks, so a large one is not held in memory. A read error gives the same
    // empty result as a file that cannot be opened, while an empty file has a normal digest.
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

} // namespace

// Looks for stored documents with the same content as the file: first by size, then by SHA-256
// among those of equal size. A path that is not a file gives an empty list.
QVector<FileRecord> SupplierService::find_identical(const QString& path)
{
    const QFileInfo source(path);
    if (!source.isFile())
        return {};
    // Decides both where to search and how to read: db is null on a server, and path is then a key
    // for the server's content instead of a file on disk.
    PgDatabase* server = store_->server_database();
    const QVector<FileRecord> candidates =
        server ? server->get_files_by_size(source.size()) : db->get_files_by_size(source.size());
    QVector<FileRecord> identical;
    if (candidates.isEmpty())
        return identical;
    // Read only when a stored document could be the same.
    const QByteArray digest = sha256_of(path);
    // Has to be settled before the loop. A stored file that cannot be read gives an empty digest
    // too, and two empty ones would count as identical.
    if (digest.isEmpty())
        return identical;
    for (const FileRecord& record : candidates) {
        const QString stored = record.text_or_empty(QStringLiteral("path"));
        if (!server) {
            if (sha256_of(stored) == digest)
                identical << record;
            continue;
        }
        // The record's size may be wrong; the object's own size is cheap to ask.
        if (server->content_size(stored) != source.size())
            continue;
        // The content arrives through the callback piece by piece and goes straight into the hash,
        // without a local copy of the document.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        server->read_content(stored, [&hash](const char* data, int size) { hash.addData(data, size); });
        if (hash.result() == digest)
            identical << record;
    }
    return identical;
}

void SupplierService::delete_file(qint64 file_id)
{
    _ensure_admin_write();
    // The same record serves the comparison with the baseline, the retention check and the delete.
    const std::optional<FileRecord> record = store_->get_file_by_id(file_id);
    if (store_->detects_conflicts()) {
        const auto loaded = loaded_files_.constFind(file_id);
        if (loaded == loaded_files_.constEnd()) {
            // Without a restore, a file that has no baseline is deleted without comparison.
            _refuse_unless_loaded_since_restore();
        } else if (!record) {
            throw SaveConflict(QStringLiteral("Die Datei wurde inzwischen an anderer Stelle gelöscht."), {});
        } else {
            // Records are never edited: a difference is another document under the same id.
            for (const char* column : {"supplier_id", "typ", "filename", "path", "gueltig_ab", "label"})
                if (loaded->value(QLatin1String(column)) != record->value(QLatin1String(column)))
                    throw SaveConflict(
                        QStringLiteral("Unter diesem Eintrag ist inzwischen eine andere Datei gespeichert („%1“). "
                                       "Sie wurde nicht gelöscht.")
                            .arg(record->text_or_empty(QStringLiteral("filename"))),
                        {});
        }
    }
    // Reached with no record when the store does not detect conflicts or the file has no baseline.
    // It is already gone, so there is nothing left to do.
    if (!record)
        return;
    // The last check before the delete. Its result is not used, so it stops the delete by
    // throwing, and the document then stays as it is.
    Retention(retention_policy()).check_deletable(*record, QDate::currentDate());
    store_->delete_document(*record);
}

void SupplierService::backup_server(const QString& zip_path, const Progress& progress)
{
    PgDatabase* server = store_->server_database();
    if (!server)
        throw AppError(QStringLiteral("Die Daten liegen nicht auf einem Server."));
    ServerBackup::backup(*server, zip_path, progress);
}

void SupplierService::restore_server(const QString& zip_path, const Progress& progress)
{
    // Both checks are needed: the first one also refuses after the data were replaced, the second
    // asks for the right on the server.
    _ensure_admin_write();
    _ensure_server_admin();
    PgDatabase* server = store_->server_database();
    if (!server)
        throw AppError(QStringLiteral("Die Daten liegen nicht auf einem Server."));
    // The baselines are cleared after this call, so they survive a restore that throws.
    ServerBackup::restore(*server, zip_path, progress);
    // Whatever was loaded before is gone; the next save compares with a new load.
    loaded_.clear();
    loaded_contacts_.clear();
    loaded_files_.clear();
    seen_files_ = SeenFiles();
    // restored_elsewhere_ is left alone, since this service made the restore itself.
    register_restored_ = true;
}

QString SupplierService::local_document(const QString& path)
{
    return store_->local_document(path);
}

QMap<QString, std::optional<FileRecord>> SupplierService::current_pricelists(qint64 supplier_id)
{
    // Both keys are present in the result. Where the supplier has no current list of that kind,
    // the value is empty.
    QMap<QString, std::optional<FileRecord>> result;
    result.insert(QStringLiteral("einkauf"),
                  store_->get_current_pricelist(supplier_id, QStringLiteral("preisliste_einkauf")));
    result.insert(QStringLiteral("verkauf"),
                  store_->get_current_pricelist(supplier_id, QStringLiteral("preisliste_verkauf")));
    return result;
}

QVector<FileRecord> SupplierService::pricelist_history(qint64 supplier_id, const OptText& typ)
{
    return store_->get_pricelist_history(supplier_id, typ);
}

std::optional<FileRecord> SupplierService::current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                                      const OptText& label)
{
    return store_->get_current_pricelist_by_label(supplier_id, typ, label);
}

QStringList SupplierService::labels_for_typ(qint64 supplier_id, const QString& typ)
{
    return store_->get_labels_for_typ(supplier_id, typ);
}

// Works on the given list without a query, so files_of can use it for local and server data alike.
QVector<FileRecord> SupplierService::current_files_by_label(const QVector<FileRecord>& files)
{
    return Database::current_by_label(files);
}

QVector<FileRecord> SupplierService::pricelist_history_by_label(qint64 supplier_id, const QString& typ,
                                                                const OptText& label)
{
    return store_->get_pricelist_history_by_label(supplier_id, typ, label);
}

// With local data this is the policy held in the service. On a server the row is read at each
// call, so a change made at another workstation applies to the next delete.
RetentionPolicy SupplierService::retention_policy()
{
    PgDatabase* server = store_->server_database();
    if (!server)
        return local_retention_;
    RetentionPolicy policy;
    // A server set up by an older program has no retention yet: off, as there.
    if (server->connection().scalar("SELECT to_regclass('retention') IS NOT NULL") != QStringLiteral("t"))
        return policy;
    // PostgreSQL returns a boolean as t or f, as the comparison above shows. The cast to text
    // makes it true or false, which is what the code below compares with.
    const std::optional<Record> row = server->connection().query_one(
        "SELECT enabled::text AS enabled, years_allgemein, years_preisliste_einkauf, years_preisliste_verkauf"
        " FROM retention WHERE id = 1");
    if (!row)
        return policy;
    policy.enabled = row->text_or_empty(QStringLiteral("enabled")) == QLatin1String("true");
    for (const char* typ : {"allgemein", "preisliste_einkauf", "preisliste_verkauf"}) {
        // The type's name also forms the column name: "allgemein" reads years_allgemein. An empty
        // or non-numeric cell becomes 0 years.
        const QString key = QString::fromLatin1(typ);
        policy.years.insert(key, row->text_or_empty(QStringLiteral("years_") + key).toInt());
    }
    return policy;
}

void SupplierService::set_retention_policy(const RetentionPolicy& policy)
{
    _ensure_admin_write();
    PgDatabase* server = store_->server_database();
    if (!server) {
        // Changes the policy of the running service. This method does not write the settings file
        // the policy was read from.
        local_retention_ = policy;
        return;
    }
    _ensure_server_admin();
    // The values are sent as parameters and cast in the SQL, so their order has to follow $1 to
    // $4. The truth value is spelled out as text for the cast to boolean.
    server->connection().exec("UPDATE retention SET enabled = $1::boolean, years_allgemein = $2::integer,"
                              " years_preisliste_einkauf = $3::integer, years_preisliste_verkauf = $4::integer"
                              " WHERE id = 1",
                              {pg_text(policy.enabled ? QStringLiteral("true") : QStringLiteral("false")),
                               pg_int(policy.years_for(QStringLiteral("allgemein"))),
                               pg_int(policy.years_for(QStringLiteral("preisliste_einkauf"))),
                               pg_int(policy.years_for(QStringLiteral("preisliste_verkauf")))});
}
