/*
 * Judges how long documents remain valid and keeps the settings of the warning about it. A list of
 * expiring documents is built by grouping the file records per supplier, reducing them to the
 * current ones, classifying each with `state_of` and sorting the rest by end. `checked_end` guards
 * the way in with the same strict date format that `state_of` reads by, so an end it accepts can
 * be evaluated later. The day counted from is passed in by the caller throughout.
 */
#include "services/Expiry.h"

#include "common/AppError.h"
#include "common/DateFormat.h"
#include "services/SupplierService.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kEnd = QStringLiteral("gueltig_bis");

std::optional<QDate> strict_date(const QString& text)
{
    // Stored dates are "yyyy-MM-dd"; anything else is no end the warning could rely on.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!iso.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape, the calendar is checked here: "2024-02-30" matches it but
    // gives no valid date.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QDate> end_of(const FileRecord& file)
{
    const std::optional<QString> text = file.text(kEnd);
    return text ? strict_date(text->trimmed()) : std::nullopt;
}

} // namespace

ExpirySettings ExpirySettings::from_settings(const nlohmann::ordered_json& settings)
{
    ExpirySettings result;
    const auto days = settings.find("expiry_days");
    if (days != settings.end() && days->is_number_integer()) {
        // Checked before narrowing to int: -1 or 4000 leaves the default of 30, while 0 is
        // accepted and makes only the last valid day count as expiring.
        const long long value = days->get<long long>();
        if (value >= 0 && value <= kMaxDays)
            result.days = int(value);
    }
    const auto check = settings.find("expiry_check_at_start");
    if (check != settings.end() && check->is_boolean())
        result.check_at_start = check->get<bool>();
    const auto shown = settings.find("expiry_last_shown");
    if (shown != settings.end() && shown->is_string())
        result.last_shown = QString::fromStdString(shown->get<std::string>());
    return result;
}

void ExpirySettings::to_settings(nlohmann::ordered_json& settings) const
{
    settings["expiry_days"] = days;
    settings["expiry_check_at_start"] = check_at_start;
    // An empty day is not written, so a value already in `settings` stays.
    if (!last_shown.isEmpty())
        settings["expiry_last_shown"] = last_shown.toStdString();
}

bool ExpirySettings::due_at_start(const QDate& today) const
{
    return check_at_start && last_shown != iso_date(today);
}

namespace Expiry {

QString range_refusal()
{
    return QStringLiteral("„Gültig bis“ darf nicht vor „Gültig ab“ liegen.");
}

OptText checked_end(const OptText& gueltig_ab, const OptText& gueltig_bis)
{
    if (!gueltig_bis || gueltig_bis->trimmed().isEmpty())
        return std::nullopt;
    const QString end_text = gueltig_bis->trimmed();
    const std::optional<QDate> end = strict_date(end_text);
    if (!end)
        throw AppError(QStringLiteral("„Gültig bis“ ist kein Datum: %1").arg(end_text));
    if (gueltig_ab) {
        // A start that cannot be parsed does not block the end, and an end on the start day itself
        // is accepted.
        const std::optional<QDate> start = parse_date(*gueltig_ab);
        if (start && *end < *start)
            throw AppError(range_refusal());
    }
    return end_text;
}

State state_of(const FileRecord& file, const QDate& today, int days)
{
    const std::optional<QDate> end = end_of(file);
    if (!end)
        return State::None;
    // With 30 days on 2024-05-10, an end on 05-09 gives -1 (expired), 05-10 gives 0 and 06-09
    // gives 30 (both expiring), 06-10 gives 31 (none).
    const qint64 left = today.daysTo(*end);
    if (left < 0)
        return State::Expired;
    return left <= days ? State::Expiring : State::None;
}

QString status_text(int days_left)
{
    if (days_left < 0)
        return QStringLiteral("abgelaufen");
    if (days_left == 0)
        return QStringLiteral("läuft heute ab");
    if (days_left == 1)
        return QStringLiteral("läuft in 1 Tag ab");
    return QStringLiteral("läuft in %1 Tagen ab").arg(days_left);
}

QVector<ExpiringDocument> expiring(const QVector<SupplierRecord>& suppliers, const QVector<FileRecord>& files,
                                   const QDate& today, int days)
{
    QHash<qint64, QString> names;
    for (const SupplierRecord& s : suppliers)
        names.insert(s.id(), s.text_or_empty(QStringLiteral("name")));
    QHash<qint64, QVector<FileRecord>> by_supplier;
    // Records without a supplier id are gathered under 0.
    for (const FileRecord& file : files)
        by_supplier[file.integer(QStringLiteral("supplier_id")).value_or(0)].append(file);

    QVector<ExpiringDocument> result;
    const auto consider = [&](const FileRecord& file, qint64 supplier_id) {
        if (state_of(file, today, days) == State::None)
            return;
        // `end_of` has a value here, as `state_of` gives None without one.
        const QDate end = *end_of(file);
        result.append(ExpiringDocument{file, names.value(supplier_id), end, int(today.daysTo(end))});
    };
    for (auto it = by_supplier.cbegin(); it != by_supplier.cend(); ++it) {
        // A replaced document does not warn: its successor is what counts.
        for (const FileRecord& current : SupplierService::current_files_by_label(it.value()))
            consider(current, it.key());
        // Without a label there is nothing to match a successor by, so each such document is
        // judged by itself.
        for (const FileRecord& file : it.value())
            if (file.text_or_empty(QStringLiteral("label")).isEmpty())
                consider(file, it.key());
    }
    // The hash yields suppliers in no fixed order; the id as last criterion keeps the list the
    // same from call to call.
    std::sort(result.begin(), result.end(), [](const ExpiringDocument& a, const ExpiringDocument& b) {
        if (a.gueltig_bis != b.gueltig_bis)
            return a.gueltig_bis < b.gueltig_bis;
        const int by_name = a.supplier_name.compare(b.supplier_name, Qt::CaseInsensitive);
        if (by_name != 0)
            return by_name < 0;
        return a.record.id() < b.record.id();
    });
    return result;
}

QVector<ExpiringDocument> expiring(SupplierService& service, const QDate& today, int days)
{
    // The files must include successors that have no end themselves, or a replaced document would
    // pass as current.
    return expiring(service.store().list_supplier_names(), service.store().list_files_of_suppliers_with_end(), today,
                    days);
}

} // namespace Expiry
