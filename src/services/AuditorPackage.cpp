/*
 * Puts together a ZIP file for an auditor: the documents whose dates touch a period, a CSV index
 * with their checksums, the change log of that period and a German description. Control runs
 * through write(), which collects the facts, chooses and names the documents, hashes the stored
 * files, builds the three texts in memory, writes the archive and then reads it back to compare
 * it. The checksums have to exist before the index is built, and the files and texts must last
 * until the archive is closed, because libzip reads them only then. One running byte count is
 * shared by both passes, so the progress moves forward over hashing and checking together. A
 * failure while reading back deletes the finished file again.
 */
#include "services/AuditorPackage.h"

#include "common/AppError.h"
#include "common/Csv.h"
#include "common/DateFormat.h"
#include "common/DocumentTypes.h"
#include "services/ChangeLogText.h"
#include "services/ServerAddress.h"
#include "services/SupplierService.h"
#include "workspace/ZipSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>

#include <vector>

namespace AuditorPackage {

namespace {

// 1 MiB: the most that is read, hashed and reported to the progress in one step, so a large
// document is never wholly in memory.
constexpr qint64 kChunk = 1 << 20;
// Counted in UTF-16 units, as QString::size() does, not in bytes of the UTF-8 entry name.
constexpr int kMaxName = 120;
const mode_t kFileMode = 0644;

// These three lie at the top of the archive, while documents go below dokumente/, so no document
// name can collide with them. They are written and looked up again by the same constants.
const QString kIndexName = QStringLiteral("index.csv");
const QString kLogName = QStringLiteral("aenderungsprotokoll.csv");
const QString kDescriptionName = QStringLiteral("Beschreibung.txt");

// Pads with zeros, so 7 March 2024 becomes 07.03.2024 whatever the system's locale.
QString german_date(const QDate& date)
{
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// To the minute, seconds are cut off: 09:05:59 gives 09:05. No time zone is converted here; the
// caller's QDateTime decides which one is shown.
QString german_time(const QDateTime& when)
{
    return german_date(when.date()) + QStringLiteral(" %1:%2")
                                          .arg(when.time().hour(), 2, 10, QLatin1Char('0'))
                                          .arg(when.time().minute(), 2, 10, QLatin1Char('0'));
}

// Only exactly 1 takes the singular; 0 gives "0 Jahre".
QString years_text(int years)
{
    return years == 1 ? QStringLiteral("1 Jahr") : QStringLiteral("%1 Jahre").arg(years);
}

// The name made unique within its folder: " (2)", " (3)", … before the extension.
QString unique_in(QSet<QString>& taken, const QString& name)
{
    QString candidate = name;
    // A dot at position 0 does not start an extension. Only the last dot counts, so a second
    // "a.tar.gz" becomes "a.tar (2).gz".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    // The set holds lower-case names, so after "Preis.pdf" a "preis.pdf" counts as taken and
    // becomes "preis (2).pdf". Each new candidate is tested again, since a document may itself be
    // called "preis (2).pdf".
    for (int n = 2; taken.contains(candidate.toLower()); ++n)
        candidate = stem + QStringLiteral(" (%1)").arg(n) + suffix;
    // The lower-case form is only the key for comparing; the name given back keeps its own case.
    taken.insert(candidate.toLower());
    return candidate;
}

// Reads the file once from start to end and gives the digest as lower-case hexadecimal text.
// `shown` is the name for error messages in place of the local path, and `done` is carried on from
// file to file by the caller.
QByteArray sha256_of_file(const QString& path, const QString& shown, qint64& done, qint64 total,
                          const Progress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Dokument nicht lesbar: %1: %2").arg(shown, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(kChunk);
        // read() gives an empty array both at the end and on an error, so the error state has to
        // decide. Without that test a file that breaks off half way would get a checksum of its
        // first part.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw AppError(QStringLiteral("Dokument nicht lesbar: %1: %2").arg(shown, file.errorString()));
            break;
        }
        hash.addData(chunk);
        done += chunk.size();
        progress.step(done, total);
    }
    return hash.result().toHex();
}

// Works in two ways. With a hash, the bytes go into it, the progress advances and the result stays
// empty, so documents are checked without being held in memory. With a null hash, the whole
// content is returned and the progress stays put, which suits the three small texts.
QByteArray read_entry(zip_t* za, const QString& name, QCryptographicHash* hash, qint64& done, qint64 total,
                      const Progress& progress)
{
    const QByteArray utf8 = name.toUtf8();
    const zip_int64_t index = libzip().zip_name_locate(za, utf8.constData(), 0);
    // zip_name_locate gives -1 for a name that is not in the archive, so this must come before the
    // cast to an unsigned index.
    if (index < 0)
        throw AppError(QStringLiteral("Prüferpaket unvollständig: %1 fehlt.").arg(name));
    zip_support::ZipFile entry(za, zip_uint64_t(index), name);
    QByteArray whole;
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    for (;;) {
        const zip_int64_t n = entry.read(buffer.data(), zip_uint64_t(buffer.size()));
        if (n == 0)
            break;
        if (hash) {
            hash->addData(buffer.constData(), int(n));
            done += n;
            progress.step(done, total);
        } else {
            whole.append(buffer.constData(), int(n));
        }
    }
    return whole;
}

// One document on its way into the package. The record and entry are set when it is chosen, the
// local path and checksum in a second loop, before the index is built.
struct Document {
    FileRecord record;
    QString local_path;
    // The path inside the archive, with forward slashes; the index shows the same text.
    QString entry;
    // Hexadecimal digits of the stored file, taken before packing; the packed copy is compared
    // with them at the end.
    QByteArray sha256;
};

} // namespace

// One of the two dates in the period is enough, and both limits count. For 01.01.2024 to
// 31.12.2024, a price list valid from 15.12.2023 but uploaded on 03.01.2024 is included through
// its upload date. A column without a readable date is passed over; with neither date readable the
// document stays out.
bool in_period(const FileRecord& file, const QDate& from, const QDate& to)
{
    for (const char* column : {"gueltig_ab", "hochgeladen_am"}) {
        const std::optional<QDate> date = parse_date(file.text_or_empty(QString::fromLatin1(column)));
        if (date && *date >= from && *date <= to)
            return true;
    }
    return false;
}

// Makes one path component that can be unpacked on Windows too: "a/b:c.pdf" becomes "a_b_c.pdf".
// Different names can come out equal, so uniqueness has to be settled afterwards.
QString safe_name(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        // Besides control characters and those Windows forbids, this catches invisible format
        // characters such as direction overrides, which can make an extension look different from
        // what it is. The slashes matter most: left in, they would open further folders in the
        // archive.
        const bool reserved = c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c) ||
                              c.category() == QChar::Other_Format;
        safe += reserved ? QLatin1Char('_') : c;
    }
    safe = safe.trimmed();
    // Removes every leading dot, so ".." cannot survive as a step to the parent folder and no
    // entry is hidden on Unix.
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    // Windows drops trailing dots and spaces.
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    if (safe.size() > kMaxName) {
        const int dot = safe.lastIndexOf(QLatin1Char('.'));
        // The extension survives the cut only if it has at most 10 characters with its dot; a
        // longer one is taken as part of the name. A 130-character name ending in ".pdf" has its
        // dot at 126, so 116 characters and the 4 of ".pdf" remain, 120 together.
        const QString suffix = dot > 0 && safe.size() - dot <= 10 ? safe.mid(dot) : QString();
        safe = safe.left(kMaxName - suffix.size()).trimmed() + suffix;
    }
    // A name of nothing but dots or blanks is empty by now, yet an entry needs a name.
    return safe.isEmpty() ? QStringLiteral("dokument") : safe;
}

// Builds the text from the request and the facts alone and reads nothing itself, so whatever it
// states has to be gathered by write() beforehand.
QString description(const Request& request, const Facts& facts)
{
    QStringList lines;
    lines << QStringLiteral("Prüferpaket des Lieferantenregisters")
          << QStringLiteral("Erstellt am %1 (Ortszeit) für den Zeitraum %2 bis %3.")
                 .arg(german_time(request.made_at), german_date(request.from), german_date(request.to))
          << QString();

    lines << QStringLiteral("Inhalt")
          << QStringLiteral("- dokumente/: %1 Dokument(e), deren Gültigkeitsdatum oder Hochladedatum im Zeitraum "
                            "liegt (beide Grenztage eingeschlossen), je Lieferant ein Ordner "
                            "„<Kundennummer oder Nr.>_<Name>“.")
                 .arg(facts.documents)
          << QStringLiteral("- index.csv: je Dokument Lieferant, Lieferantennummer, Typ, Bezeichnung, Gültig ab, "
                            "Hochgeladen am, Dateiname im Paket und SHA-256-Prüfsumme.")
          << QStringLiteral("- aenderungsprotokoll.csv: die %1 Einträge des Änderungsprotokolls im Zeitraum mit "
                            "allen Spalten, auch den Prüfsummen der Kette (Zeitpunkte in UTC).")
                 .arg(facts.log_entries)
          << QStringLiteral("Die CSV-Dateien sind UTF-8 mit Byte-Order-Mark, Felder durch Semikolon getrennt; "
                            "Zellen, die mit =, +, -, @ beginnen, tragen ein vorangestelltes Apostroph.")
          << QString();

    lines << QStringLiteral("Ablage");
    // An empty server address means a register in the local data folder; the section on backups
    // makes the same distinction.
    if (!request.server_uri.isEmpty()) {
        // Only the host names and the database name are taken from the address, so the URI itself
        // never gets into the text. An address that cannot be parsed leads to the general wording.
        const std::optional<ServerAddress> address = ServerAddress::from_uri(request.server_uri);
        const QString where = address ? QStringLiteral("„%1“ (Datenbank „%2“)").arg(address->host_names().join(QStringLiteral(", ")), address->database)
                                      : QStringLiteral("eines PostgreSQL-Servers");
        lines << QStringLiteral("Das Register liegt auf dem PostgreSQL-Server %1. Stammdaten, Kontakte und das "
                                "Änderungsprotokoll stehen in Tabellen, die Dokumente als Large Objects in der "
                                "Datenbank.")
                     .arg(where);
    } else {
        lines << QStringLiteral("Das Register liegt lokal im Datenordner „%1“: Stammdaten, Kontakte und das "
                                "Änderungsprotokoll in der Datenbank app.db, die Dokumente als Dateien im "
                                "Archivordner darunter.")
                     .arg(QDir::toNativeSeparators(request.data_folder));
    }
    lines << QStringLiteral("Ein abgelegtes Dokument wird nie überschrieben: eine neue Fassung ist ein weiteres "
                            "Dokument. Je Typ und Bezeichnung gilt das Dokument mit dem spätesten Gültigkeitsdatum "
                            "als aktuell.")
          << QString();

    const RetentionPolicy& retention = facts.retention;
    QStringList periods;
    // Collected before the branch because both wordings list the periods: as in force, or as set
    // but not in force.
    for (const DocumentType& type : document_types())
        periods << QStringLiteral("%1 %2").arg(type.upload_text, years_text(retention.years_for(type.key)));
    lines << QStringLiteral("Aufbewahrung");
    if (retention.enabled)
        lines << QStringLiteral("Aufbewahrungsfristen sind eingeschaltet: %1. Ein Dokument wird bis zum 31.12. des "
                                "Jahres aufbewahrt, in dem die Frist nach seinem Gültigkeitsdatum (ohne "
                                "Gültigkeitsdatum: nach dem Hochladedatum) endet; vorher verweigert das Programm "
                                "das Löschen.")
                     .arg(periods.join(QStringLiteral(", ")));
    else
        lines << QStringLiteral("Aufbewahrungsfristen sind ausgeschaltet: das Programm verhindert das Löschen von "
                                "Dokumenten nicht wegen einer Frist. Eingestellt, aber nicht in Kraft: %1.")
                     .arg(periods.join(QStringLiteral(", ")));
    lines << QString();

    lines << QStringLiteral("Sicherungen");
    if (!request.server_uri.isEmpty())
        lines << QStringLiteral("Sicherungen des Servers erstellt das Programm auf Anforderung („Backup "
                                "(Datenordner)“) als ZIP-Datei an einem Ort, den der Benutzer jeweils wählt; das "
                                "Programm merkt sich diesen Ort nicht. Sicherungen der Datenbank durch die "
                                "Verwaltung des Servers kennt das Programm nicht.");
    else
        lines << QStringLiteral("Sicherungen des Datenordners erstellt das Programm auf Anforderung („Backup "
                                "(Datenordner)“) als ZIP-Datei an einem Ort, den der Benutzer jeweils wählt; das "
                                "Programm merkt sich diesen Ort nicht.");
    lines << QString();

    lines << QStringLiteral("Änderungsprotokoll")
          << QStringLiteral("Jede Änderung an Lieferanten, Kontakten, Dokumenten und Konten wird mit Zeitpunkt, "
                            "Person, altem und neuem Wert protokolliert, Passwörter nur als „geändert“. Die "
                            "Einträge sind verkettet: jeder trägt die SHA-256-Prüfsumme seines Inhalts und der "
                            "Prüfsumme des Eintrags davor, so dass eine nachträgliche Änderung oder Löschung "
                            "auffällt.")
          << QStringLiteral("Prüfung beim Erstellen dieses Pakets: %1").arg(facts.log_check.message) << QString();

    lines << QStringLiteral("Prüfsummen der Dokumente")
          << QStringLiteral("Zu jedem Dokument hält das Programm eine SHA-256-Prüfsumme; „Archiv prüfen…“ vergleicht "
                            "die abgelegten Dokumente damit.");
    // The note of the log entry follows in brackets when there is one. Without an entry the text
    // says that no check is recorded, instead of leaving the subject out.
    if (facts.last_archive_check) {
        QString checked = QStringLiteral("Letzte Archivprüfung: %1")
                              .arg(ChangeLogText::local_time(facts.last_archive_check->changed_at));
        if (facts.last_archive_check->note && !facts.last_archive_check->note->isEmpty())
            checked += QStringLiteral(" (%1)").arg(*facts.last_archive_check->note);
        lines << checked + QLatin1Char('.');
    } else {
        lines << QStringLiteral("Eine Archivprüfung ist im Änderungsprotokoll nicht verzeichnet.");
    }
    lines << QStringLiteral("Die Prüfsummen in index.csv wurden nach dem Schreiben aus dem Paket selbst "
                            "nachgerechnet.");

    // Windows line ends throughout, the last line included.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Gives back the number of documents and log entries packed. Throws if a document cannot be read
// or the archive cannot be written or does not match what went in.
Result write(SupplierService& service, const Request& request, const Progress& progress)
{
    ChangeLog log(service);
    ChangeLogFilter period;
    period.from_date = iso_date(request.from);
    period.to_date = iso_date(request.to);
    const std::vector<ChangeLogEntry> entries = log.entries(period);

    Facts facts;
    facts.retention = service.retention_policy();
    facts.log_check = log.verify();
    ChangeLogFilter checks;
    // This filter sets no dates, unlike the one above, so the last archive check is found even
    // when it lies outside the period.
    checks.kind = QStringLiteral("archive_check");
    const std::vector<ChangeLogEntry> archive_checks = log.entries(checks);
    // Takes the last entry as the latest, which relies on the log giving its entries oldest first.
    if (!archive_checks.empty())
        facts.last_archive_check = archive_checks.back();

    const QVector<SupplierRecord> suppliers = service.list_suppliers();
    // File records name their supplier only by id; the map saves a search through the list for
    // each document.
    QHash<qint64, SupplierRecord> supplier_by_id;
    for (const SupplierRecord& supplier : suppliers)
        supplier_by_id.insert(supplier.id(), supplier);

    // Per supplier folder, the names taken so far, compared as Windows would.
    QHash<QString, QSet<QString>> taken;
    // Keeps the order of list_all_files, which thereby becomes the order of the index rows and of
    // the document entries.
    std::vector<Document> documents;
    qint64 total = 0;
    for (const FileRecord& file : service.store().list_all_files()) {
        if (!in_period(file, request.from, request.to))
            continue;
        const qint64 supplier_id = file.integer(QStringLiteral("supplier_id")).value_or(0);
        // An id without a supplier gives an empty Record, whose texts are all empty; the document
        // is still packed, in a folder made from the id alone.
        const SupplierRecord supplier = supplier_by_id.value(supplier_id);
        const QString nummer = supplier.text_or_empty(QStringLiteral("nummer")).trimmed();
        // Number " 4711 " and name "Muster GmbH." give "4711_Muster GmbH"; without a number the id
        // takes its place. Two suppliers with the same number and name share a folder, and the set
        // of taken names then keeps their files apart.
        const QString folder = safe_name((nummer.isEmpty() ? QString::number(supplier_id) : nummer) + QLatin1Char('_') +
                                         supplier.text_or_empty(QStringLiteral("name")));
        // Cleaned first, made unique second: "a:b.pdf" and "a?b.pdf" both become "a_b.pdf", and
        // only then can the second turn into "a_b (2).pdf".
        const QString name =
            unique_in(taken[folder.toLower()], safe_name(file.text_or_empty(QStringLiteral("filename"))));
        // arg() with both texts at once replaces them in one pass, so a "%2" inside a supplier's
        // name stays as it is.
        documents.push_back({file, QString(), QStringLiteral("dokumente/%1/%2").arg(folder, name), QByteArray()});
        // Sizes come from the records and a missing one counts as 0, so the total is an estimate,
        // while `done` counts the bytes really read.
        total += file.integer(QStringLiteral("size_bytes")).value_or(0);
    }
    facts.documents = int(documents.size());
    facts.log_entries = qint64(entries.size());
    // Read once for the checksum and once more from the package.
    total *= 2;

    qint64 done = 0;
    for (Document& document : documents) {
        const QString stored = document.record.text_or_empty(QStringLiteral("path"));
        // The file behind this path is opened twice, here for the checksum and again by libzip
        // when the archive is closed, so it has to stay in place until then.
        document.local_path = service.local_document(stored);
        document.sha256 = sha256_of_file(document.local_path, document.record.text_or_empty(QStringLiteral("filename")),
                                         done, total, progress);
    }

    // Header and rows are matched by position alone: a new column has to be added at the same
    // place in both lists.
    QVector<QStringList> index_rows{{QStringLiteral("Lieferant"), QStringLiteral("Lieferantennummer"),
                                     QStringLiteral("Typ"), QStringLiteral("Bezeichnung"), QStringLiteral("Gültig ab"),
                                     QStringLiteral("Hochgeladen am"), QStringLiteral("Dateiname im Paket"),
                                     QStringLiteral("SHA-256"), QStringLiteral("Gültig bis")}};
    for (const Document& document : documents) {
        const FileRecord& file = document.record;
        const SupplierRecord supplier = supplier_by_id.value(file.integer(QStringLiteral("supplier_id")).value_or(0));
        index_rows << QStringList{supplier.text_or_empty(QStringLiteral("name")),
                                  supplier.text_or_empty(QStringLiteral("nummer")),
                                  document_type(file.text_or_empty(QStringLiteral("typ"))).upload_text,
                                  file.text_or_empty(QStringLiteral("label")),
                                  format_date(file.text(QStringLiteral("gueltig_ab"))),
                                  ChangeLogText::local_time(file.text_or_empty(QStringLiteral("hochgeladen_am"))),
                                  document.entry,
                                  QString::fromLatin1(document.sha256),
                                  format_date(file.text(QStringLiteral("gueltig_bis")))};
    }
    const QHash<qint64, QString> names = ChangeLogText::supplier_names(suppliers, entries);
    // The texts stay alive until the archive is closed: libzip reads them then.
    const QMap<QString, QByteArray> texts{
        {kIndexName, Csv::document(index_rows)},
        {kLogName, Csv::document(ChangeLogText::full_rows(entries, names))},
        {kDescriptionName, QByteArray("\xEF\xBB\xBF") + description(request, facts).toUtf8()},
    };

    // All entries carry the time the package was made, not the times of the stored files.
    const time_t mtime = time_t(request.made_at.toSecsSinceEpoch());
    {
        zip_support::ZipHandle archive;
        zip_support::open_for_writing(archive, request.target);
        for (const Document& document : documents) {
            // The source is created without reference to the archive, so libzip needs an error
            // object of its own to report into.
            zip_error_t error;
            libzip().zip_error_init(&error);
            // Start 0 and length -1 mean the whole file.
            zip_source_t* source =
                libzip().zip_source_file_create(QFile::encodeName(document.local_path).constData(), 0, -1, &error);
            if (!source) {
                // Copied into a QString before the error object is released, since its text may
                // belong to that object.
                const QString message = zip_support::zip_message(&error);
                libzip().zip_error_fini(&error);
                zip_support::throw_with_path(message, document.local_path);
            }
            libzip().zip_error_fini(&error);
            // The flag marks the name as UTF-8, so umlauts in supplier and file names are read
            // correctly when unpacking.
            zip_support::add_file_entry(archive.za, document.entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8,
                                        mtime, kFileMode);
        }
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            // The final 0 leaves the buffer with the map; libzip neither copies nor frees it.
            zip_source_t* source =
                libzip().zip_source_buffer(archive.za, it.value().constData(), zip_uint64_t(it.value().size()), 0);
            zip_support::add_file_entry(archive.za, it.key().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8, mtime,
                                        kFileMode);
        }
        // Only now are the sources read and the file written, so an unreadable document or a full
        // disk shows up here. After a failed close the archive still exists, which is why its
        // error can be asked for.
        if (libzip().zip_close(archive.za) != 0)
            zip_support::throw_with_path(zip_support::zip_message(libzip().zip_get_error(archive.za)), request.target);
        // A successful zip_close has freed the archive, so the handle must not keep the pointer
        // when it goes out of scope.
        archive.za = nullptr;
    }

    // From here the file exists: whatever fails removes it.
    try {
        zip_support::ZipHandle written;
        zip_support::open_written(written, request.target);
        const zip_int64_t count = libzip().zip_get_num_entries(written.za, 0);
        // With 12 documents the archive must hold 15 entries, the three texts included. This also
        // notices surplus entries, which the lookups by name below would not.
        if (count != zip_int64_t(documents.size()) + texts.size())
            throw AppError(QStringLiteral("Prüferpaket unvollständig: %1 statt %2 Einträge.")
                               .arg(count)
                               .arg(zip_int64_t(documents.size()) + texts.size()));
        for (const Document& document : documents) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            read_entry(written.za, document.entry, &hash, done, total, progress);
            // Compares the unpacked bytes with the checksum printed in the index. A file that
            // changed between hashing and packing is noticed here as well.
            if (hash.result().toHex() != document.sha256)
                throw AppError(QStringLiteral("Prüfsumme im Prüferpaket falsch: %1").arg(document.entry));
        }
        // The texts are compared byte for byte with what was handed to libzip, as they have no
        // checksum in the index.
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            if (read_entry(written.za, it.key(), nullptr, done, total, progress) != it.value())
                throw AppError(QStringLiteral("Prüferpaket fehlerhaft: %1 weicht ab.").arg(it.key()));
    } catch (...) {
        // Reached for every exception, one thrown out of the progress included. `written` has been
        // destroyed by then, and the exception goes on to the caller unchanged.
        QFile::remove(request.target);
        throw;
    }
    return {facts.documents, facts.log_entries};
}

} // namespace AuditorPackage
