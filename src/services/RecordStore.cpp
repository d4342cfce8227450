#include "services/RecordStore.h"

#include "common/AppError.h"
#include "common/ConnectionFailed.h"
#include "common/DateFormat.h"
#include "common/FileChecksum.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "db/PgPeople.h"
#include "storage/FileStorage.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>

namespace {

OptText mimetype_for(const QString& file_name)
{
    static const QMimeDatabase mime_db;
    const QMimeType mime = mime_db.mimeTypeForFile(file_name, QMimeDatabase::MatchExtension);
    if (mime.isValid() && !mime.isDefault())
        return mime.name();
    return std::nullopt;
}

// The calls that both back ends answer alike, forwarded to their data store.
template <typename Db>
class ForwardingStore : public RecordStore {
public:
    qint64 add_supplier(const OptText& name, const OptText& nummer, const OptText& adresse, const OptText& stadt,
                        const OptText& land, const OptText& steuernr, const OptText& website,
                        const OptText& notizen) override
    {
        return db().add_supplier(name, nummer, adresse, stadt, land, steuernr, website, notizen);
    }
    QVector<SupplierRecord> list_suppliers() override { return db().list_suppliers(); }
    QVector<SupplierRecord> list_supplier_names() override { return db().list_supplier_names(); }
    std::optional<SupplierRecord> get_supplier(qint64 supplier_id) override { return db().get_supplier(supplier_id); }
    void update_supplier_base(qint64 supplier_id, const OptText& name, const OptText& nummer, const OptText& adresse,
                              const OptText& stadt, const OptText& land, const OptText& steuernr,
                              const OptText& website) override
    {
        db().update_supplier_base(supplier_id, name, nummer, adresse, stadt, land, steuernr, website);
    }
    void update_supplier_fields(qint64 supplier_id, const OptText& notizen, const OptText& zahlungskonditionen,
                                const OptText& lieferung) override
    {
        db().update_supplier_fields(supplier_id, notizen, zahlungskonditionen, lieferung);
    }
    qint64 add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon, const OptText& email,
                       const OptText& rolle, const OptText& notizen) override
    {
        return db().add_contact(supplier_id, name, telefon, email, rolle, notizen);
    }
    QVector<ContactRecord> get_contacts(qint64 supplier_id) override { return db().get_contacts(supplier_id); }
    void update_contact(qint64 contact_id, const OptText& name, const OptText& telefon, const OptText& email,
                        const OptText& rolle, const OptText& notizen) override
    {
        db().update_contact(contact_id, name, telefon, email, rolle, notizen);
    }
    void delete_contact(qint64 contact_id) override { db().delete_contact(contact_id); }
    void in_transaction(const std::function<void()>& work) override { db().in_transaction(work); }
    void delete_supplier(qint64 supplier_id) override { db().delete_supplier(supplier_id); }
    void set_supplier_column(qint64 supplier_id, const QString& column, const OptText& value) override
    {
        db().set_supplier_column(supplier_id, column, value);
    }
    std::optional<FileRecord> get_file_by_id(qint64 file_id) override { return db().get_file_by_id(file_id); }
    QVector<FileRecord> get_files(qint64 supplier_id) override { return db().get_files(supplier_id); }
    QPair<qint64, qint64> files_stamp(qint64 supplier_id) override { return db().files_stamp(supplier_id); }
    QVector<FileRecord> list_all_files() override { return db().list_all_files(); }
    QVector<FileRecord> list_files_of_suppliers_with_end() override
    {
        return db().list_files_of_suppliers_with_end();
    }
    QVector<ContactRecord> list_all_contacts() override { return db().list_all_contacts(); }
    std::optional<FileRecord> get_current_pricelist(qint64 supplier_id, const QString& typ) override
    {
        return db().get_current_pricelist(supplier_id, typ);
    }
    std::optional<FileRecord> get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                             const OptText& label) override
    {
        return db().get_current_pricelist_by_label(supplier_id, typ, label);
    }
    QStringList get_labels_for_typ(qint64 supplier_id, const QString& typ) override
    {
        return db().get_labels_for_typ(supplier_id, typ);
    }
    QVector<FileRecord> get_pricelist_history(qint64 supplier_id, const OptText& typ) override
    {
        return db().get_pricelist_history(supplier_id, typ);
    }
    QVector<FileRecord> get_pricelist_history_by_label(qint64 supplier_id, const QString& typ,
                                                       const OptText& label) override
    {
        return db().get_pricelist_history_by_label(supplier_id, typ, label);
    }
    void seed_sample_data_if_empty() override { db().seed_sample_data_if_empty(); }
    std::optional<UserAccount> verify_user(const QString& username, const QString& password) override
    {
        return db().verify_user(username, password);
    }
    bool change_password(const QString& username, const QString& old_password, const QString& new_password) override
    {
        return db().change_password(username, old_password, new_password);
    }

protected:
    virtual Db& db() = 0;
};

class LocalStore final : public ForwardingStore<Database> {
public:
    LocalStore(std::unique_ptr<Database>& database, std::unique_ptr<FileStorage>& storage)
        : database_(database), storage_(storage)
    {
    }

    qint64 store_document(const SupplierRecord& supplier, const QString& typ, const QString& source_path,
                          const OptText& gueltig_ab, const OptText& user, const OptText& label,
                          const Progress& progress, const OptText& gueltig_bis) override
    {
        const QString stored = storage_->save_file(supplier.id(), supplier.text_or_empty(QStringLiteral("name")), typ,
                                                   source_path, QString(), progress);
        const QFileInfo info(stored);
        std::optional<qint64> size;
        if (info.exists())
            size = info.size();
        // The copy as it lies in the archive is what a later check compares with.
        const QString sha256 = sha256_hex_of_file(stored);
        if (sha256.isNull()) {
            storage_->delete_file(stored);
            throw AppError(QStringLiteral("Die gespeicherte Kopie kann nicht gelesen werden: %1")
                               .arg(QDir::toNativeSeparators(stored)));
        }
        return database_->add_file_record_with_checksum(supplier.id(), typ, info.fileName(),
                                                        QDir::fromNativeSeparators(stored), sha256, gueltig_ab,
                                                        mimetype_for(info.fileName()), size, user, label,
                                                        gueltig_bis);
    }

    void delete_document(const FileRecord& record) override
    {
        storage_->delete_file(record.text_or_empty(QStringLiteral("path")));
        database_->delete_file_record(record.id());
    }

    QString local_document(const QString& path) override { return path; }

protected:
    Database& db() override { return *database_; }

private:
    std::unique_ptr<Database>& database_;
    std::unique_ptr<FileStorage>& storage_;
};

// Whether a failed connection means a wrong login name or password, as
// opposed to a server that cannot be reached.
bool wrong_login(const ConnectionFailed& e)
{
    const QString& m = e.server_message();
    return m.contains(QLatin1String("password authentication failed")) ||
           m.contains(QLatin1String("Passwort-Authentifizierung")) ||
           (m.contains(QLatin1String("role \"")) && m.contains(QLatin1String("does not exist"))) ||
           (m.contains(QLatin1String("Rolle »")) && m.contains(QLatin1String("existiert nicht")));
}

bool locked_login(const ConnectionFailed& e)
{
    const QString& m = e.server_message();
    return m.contains(QLatin1String("is not permitted to log in")) ||
           m.contains(QLatin1String("darf sich nicht anmelden"));
}

class ServerStore final : public ForwardingStore<PgDatabase> {
public:
    ServerStore(std::unique_ptr<PgDatabase> database, const QString& conninfo)
        : database_(std::move(database)), conninfo_(conninfo)
    {
    }

    // A login on a server is a connection as that person; the `users`
    // table plays no part. Only a person who may write gets in.
    std::optional<UserAccount> verify_user(const QString& username, const QString& password) override
    {
        // An empty password would let libpq look into ~/.pgpass instead.
        if (username.isEmpty() || password.isEmpty())
            return std::nullopt;
        std::unique_ptr<PgDatabase> person = connect_as(username, password);
        if (!person)
            return std::nullopt;
        const QString right = PgPeople(person->connection()).my_right();
        if (right == QLatin1String("lesen"))
            throw PermissionDenied(QStringLiteral("Dieser Benutzer hat auf dem Server nur Leserechte."));
        if (right != QLatin1String("schreiben") && right != QLatin1String("admin"))
            throw PermissionDenied(
                QStringLiteral("Dieser Benutzer hat auf dem Server keine Rechte am Lieferantenregister."));
        person_ = std::move(person);
        person_reconnects_ = 0;
        right_ = right;
        own_pids_.push_back(person_->connection().backend_pid());
        return UserAccount({QStringLiteral("username"), QStringLiteral("role")}, {username, QStringLiteral("admin")});
    }

    // The old password is checked by a connection with it, which then sets
    // the new one: the server's own password of that person changes.
    bool change_password(const QString& username, const QString& old_password, const QString& new_password) override
    {
        if (new_password.isEmpty())
            throw AppError(QStringLiteral("Das neue Passwort darf nicht leer sein."));
        if (old_password.isEmpty())
            return false;
        std::unique_ptr<PgDatabase> check = connect_as(username, old_password);
        if (!check)
            return false;
        PgPeople(check->connection()).change_own_password(new_password);
        return true;
    }

    QString server_right() const override { return person_ ? right_ : QString(); }
    void logout() override
    {
        person_.reset();
        right_.clear();
    }

    qint64 store_document(const SupplierRecord& supplier, const QString& typ, const QString& source_path,
                          const OptText& gueltig_ab, const OptText& user, const OptText& label,
                          const Progress& progress, const OptText& gueltig_bis) override
    {
        const QFileInfo source_info(source_path);
        if (source_path.isEmpty() || !source_info.exists())
            throw AppError(QStringLiteral("Quelldatei nicht gefunden: %1").arg(QDir::toNativeSeparators(source_path)));
        // Only regular files: a pipe or a device would block or never end.
        struct stat st {};
        if (::stat(QFile::encodeName(source_path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            throw AppError(QStringLiteral("Keine reguläre Datei (Pipe, Gerät oder Socket): '%1'").arg(source_path));
        QFile source(source_path);
        if (!source.open(QIODevice::ReadOnly))
            throw AppError(QDir::toNativeSeparators(source_path) + QStringLiteral(": ") + source.errorString());
        const QString name = iso_date(QDate::currentDate()) + QLatin1Char('_') + source_info.fileName();
        // One transaction: a stop or a lost connection leaves neither object nor record.
        return db().add_file_with_content(supplier.id(), typ, name, source, gueltig_ab, mimetype_for(name), user, label,
                                          progress, gueltig_bis);
    }

    void delete_document(const FileRecord& record) override { db().delete_file_record(record.id()); }

    PgDatabase* server_database() override { return &db(); }

    // Several users share the server.
    bool detects_conflicts() const override { return true; }
    // Notices come to the first connection, which alone listens; what this
    // program wrote through a person's connection is no news to it.
    int change_socket() const override { return database_->change_socket(); }
    bool take_changes() override
    {
        if (person_) {
            const int pid = person_->connection().backend_pid();
            if (std::find(own_pids_.begin(), own_pids_.end(), pid) == own_pids_.end())
                own_pids_.push_back(pid);
        }
        return database_->take_changes(own_pids_);
    }
    bool take_restored() override { return database_->take_restored(); }
    bool update_supplier_if_unchanged(const SupplierRecord& loaded,
                                      const QVector<QPair<QString, OptText>>& values) override
    {
        return db().update_supplier_if_unchanged(loaded, values);
    }
    bool update_contact_if_unchanged(const ContactRecord& loaded,
                                     const QVector<QPair<QString, OptText>>& values) override
    {
        return db().update_contact_if_unchanged(loaded, values);
    }
    bool delete_contact_if_unchanged(const ContactRecord& loaded) override
    {
        return db().delete_contact_if_unchanged(loaded);
    }

    // A fresh copy at every opening: another user may have replaced the record meanwhile.
    QString local_document(const QString& path) override
    {
        const std::optional<quint32> oid = PgDatabase::content_oid(path);
        if (!oid)
            throw AppError(QStringLiteral("Datei nicht mehr vorhanden."));
        // Only the last part of the stored name: a path from the server never leaves the cache.
        QString name = QFileInfo(path.section(QLatin1Char('/'), 1)).fileName();
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            name = QStringLiteral("dokument");
        const QString folder = QDir(document_cache_dir()).filePath(QString::number(*oid));
        if (!QDir().mkpath(folder))
            throw AppError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(folder));
        const QString target = QDir(folder).filePath(name);
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw AppError(target + QStringLiteral(": ") + out.errorString());
        db().read_content(path, [&out](const char* data, int size) {
            if (out.write(data, size) != size)
                throw AppError(out.fileName() + QStringLiteral(": ") + out.errorString());
        });
        if (!out.commit())
            throw AppError(target + QStringLiteral(": ") + out.errorString());
        // The copy is for reading: changes would not reach the server.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        return target;
    }

protected:
    PgDatabase& db() override
    {
        if (!person_)
            return *database_;
        // The notices come on the first connection: once it is known to be
        // lost, the person's next action brings it back. Not asked before,
        // as reading its socket here would swallow the notices.
        // The person's connection was made anew, so the server went away; the
        // first one, idle, may not know it yet (over TLS the end of an idle
        // connection shows late) and would listen to a server that is gone:
        // it is made anew too, on the server the person now works with.
        if (person_->connection().reconnects() != person_reconnects_) {
            person_reconnects_ = person_->connection().reconnects();
            database_->connection().reconnect();
        } else if (database_->connection().broken()) {
            database_->connection().reconnect_if_broken();
        }
        return *person_;
    }

private:
    // None for a wrong login name or password.
    std::unique_ptr<PgDatabase> connect_as(const QString& username, const QString& password)
    {
        try {
            return PgDatabase::as_person(conninfo_, username, password);
        } catch (const ConnectionFailed& e) {
            if (locked_login(e))
                throw PermissionDenied(QStringLiteral("Diese Anmeldung ist auf dem Server gesperrt."));
            if (wrong_login(e))
                return nullptr;
            throw;
        }
    }

    std::unique_ptr<PgDatabase> database_;
    QString conninfo_;
    // The connection of the person logged in, and their right on the server.
    std::unique_ptr<PgDatabase> person_;
    QString right_;
    // The server processes of this program's person connections, old ones too:
    // their notices may still be on the way.
    std::vector<int> own_pids_;
    // The person connection's reconnects already followed by the first connection.
    int person_reconnects_ = 0;
};

} // namespace

std::unique_ptr<RecordStore> make_local_store(std::unique_ptr<Database>& db, std::unique_ptr<FileStorage>& storage)
{
    return std::make_unique<LocalStore>(db, storage);
}

std::unique_ptr<RecordStore> make_server_store(std::unique_ptr<PgDatabase> db, const QString& conninfo)
{
    return std::make_unique<ServerStore>(std::move(db), conninfo);
}

bool RecordStore::update_supplier_if_unchanged(const SupplierRecord&, const QVector<QPair<QString, OptText>>&)
{
    // Only stores that detect conflicts are asked.
    throw AppError(QStringLiteral("Dieser Datenbestand prüft keine gleichzeitigen Änderungen."));
}

bool RecordStore::update_contact_if_unchanged(const ContactRecord&, const QVector<QPair<QString, OptText>>&)
{
    throw AppError(QStringLiteral("Dieser Datenbestand prüft keine gleichzeitigen Änderungen."));
}

bool RecordStore::delete_contact_if_unchanged(const ContactRecord&)
{
    throw AppError(QStringLiteral("Dieser Datenbestand prüft keine gleichzeitigen Änderungen."));
}

QString document_cache_dir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(base).filePath(QStringLiteral("lieferantenregister"));
}
