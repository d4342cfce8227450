/*
 * Works out the last day a document must be kept and decides from it whether the document may be
 * deleted. The policy, read from the settings JSON, gives the years per type; keep_until combines
 * them with a record's dates, and check_deletable, expired and delete_expired_documents build on
 * its result. check_deletable refuses only while the policy is enabled, whereas the batch deletion
 * asks for an ended period either way. A record without a usable date has no last day:
 * check_deletable lets it go, expired leaves it out and the batch deletion refuses it.
 */
#include "services/Retention.h"

#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "services/ChangeLog.h"
#include "services/SupplierService.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const char* const kKey = "retention";

// The year a stored date begins with ("2024-02-29", "2024-02-29 10:00:00"); 0 for anything else.
int year_of(const QString& stored)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-"));
    const QRegularExpressionMatch m = pattern.match(stored);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

int RetentionPolicy::years_for(const QString& typ) const
{
    return years.value(typ, kDefaultYears);
}

RetentionPolicy RetentionPolicy::from_settings(const nlohmann::ordered_json& settings)
{
    RetentionPolicy policy;
    // The order matters: operator[] on a const object must not be given a missing key, so contains
    // is asked first.
    if (!settings.is_object() || !settings.contains(kKey) || !settings[kKey].is_object())
        return policy;
    const nlohmann::ordered_json& entry = settings[kKey];
    if (entry.contains("enabled") && entry["enabled"].is_boolean())
        policy.enabled = entry["enabled"].get<bool>();
    if (entry.contains("years") && entry["years"].is_object()) {
        for (const auto& [typ, value] : entry["years"].items()) {
            if (!value.is_number_integer())
                continue;
            // The range is checked while the value is still a long long: cut to int first,
            // 4294967302 would pass as 6.
            const auto years = value.get<long long>();
            if (years >= 0 && years <= kMaxYears)
                policy.years.insert(QString::fromStdString(typ), int(years));
        }
    }
    return policy;
}

void RetentionPolicy::to_settings(nlohmann::ordered_json& settings) const
{
    // Built anew to replace the old entry as a whole, with the effective years of the three types
    // below, so a default is written out as 6.
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["enabled"] = enabled;
    nlohmann::ordered_json by_type = nlohmann::ordered_json::object();
    for (const char* typ : {"allgemein", "preisliste_einkauf", "preisliste_verkauf"})
        by_type[typ] = years_for(QString::fromLatin1(typ));
    entry["years"] = by_type;
    settings[kKey] = entry;
}

bool RetentionPolicy::operator==(const RetentionPolicy& other) const
{
    // Years are compared as they take effect, so a missing entry equals an explicit 6.
    if (enabled != other.enabled)
        return false;
    for (const char* typ : {"allgemein", "preisliste_einkauf", "preisliste_verkauf"})
        if (years_for(QString::fromLatin1(typ)) != other.years_for(QString::fromLatin1(typ)))
            return false;
    return true;
}

QDate Retention::keep_until(const QString& typ, const QString& gueltig_ab, const QString& hochgeladen_am) const
{
    int year = gueltig_ab.isEmpty() ? 0 : year_of(gueltig_ab);
    // A validity date that does not begin with a year falls back to the upload date just as an
    // empty one does.
    if (year == 0)
        year = year_of(hochgeladen_am);
    if (year == 0)
        return QDate();
    // "2024-02-29" with 6 years gives 31.12.2030; month and day play no part.
    return QDate(year + policy_.years_for(typ), 12, 31);
}

QDate Retention::keep_until(const FileRecord& record) const
{
    return keep_until(record.text_or_empty(QStringLiteral("typ")), record.text_or_empty(QStringLiteral("gueltig_ab")),
                      record.text_or_empty(QStringLiteral("hochgeladen_am")));
}

QString Retention::refusal(const QDate& until)
{
    return QStringLiteral("Dieses Dokument muss bis zum %1 aufbewahrt werden.")
        .arg(until.toString(QStringLiteral("dd.MM.yyyy")));
}

void Retention::check_deletable(const FileRecord& record, const QDate& today) const
{
    if (!policy_.enabled)
        return;
    const QDate until = keep_until(record);
    // The last day itself still counts as kept: with 31.12.2030, this lets the document go from
    // 01.01.2031.
    if (until.isValid() && until >= today)
        throw PermissionDenied(refusal(until));
}

QVector<KeptDocument> Retention::expired(const QVector<FileRecord>& files, const QDate& today) const
{
    QVector<KeptDocument> result;
    for (const FileRecord& record : files) {
        const QDate until = keep_until(record);
        if (until.isValid() && until < today)
            result.push_back({record, until});
    }
    // Every period ends on a 31.12., so ties are common; the stable sort leaves them in the order
    // of `files`.
    std::stable_sort(result.begin(), result.end(),
                     [](const KeptDocument& a, const KeptDocument& b) { return a.keep_until < b.keep_until; });
    return result;
}

int delete_expired_documents(SupplierService& service, const QVector<qint64>& file_ids, const QString& reason,
                             const EventSink& log)
{
    service._ensure_admin();
    if (reason.trimmed().isEmpty())
        throw AppError(QStringLiteral("Bitte einen Grund für das Löschen angeben."));
    const Retention retention(service.retention_policy());
    const QDate today = QDate::currentDate();
    int deleted = 0;
    for (const qint64 id : file_ids) {
        const std::optional<FileRecord> record = service.store().get_file_by_id(id);
        if (!record)
            continue;
        const QDate until = retention.keep_until(*record);
        // Throwing ends the whole run at the first document still kept; those before it have
        // already been through delete_file and the log. Without a last day the message names
        // today.
        if (!until.isValid() || until >= today)
            throw PermissionDenied(retention.refusal(until.isValid() ? until : today));
        service.delete_file(id);
        // Logged after the deletion, so one that throws leaves no event. The supplier comes from
        // the record read beforehand.
        if (log)
            log(QStringLiteral("retention_delete"), record->integer(QStringLiteral("supplier_id")), reason.trimmed());
        ++deleted;
    }
    return deleted;
}

EventSink change_log_of(SupplierService& service)
{
    // The service is captured by reference and must outlive the returned sink.
    return [&service](const QString& kind, std::optional<qint64> supplier_id, const QString& note) {
        ChangeLog(service).append_event(kind, supplier_id, note);
    };
}

int delete_expired_documents(SupplierService& service, const QVector<qint64>& file_ids, const QString& reason)
{
    return delete_expired_documents(service, file_ids, reason, change_log_of(service));
}
