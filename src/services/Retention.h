#pragma once

#include "db/Record.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QVector>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class SupplierService;

// How long documents must be kept, by type. Off by default: deleting then
// works as it always did.
struct RetentionPolicy {
    bool enabled = false;
    // Years by type key (files.typ); a type without an entry keeps kDefaultYears.
    QMap<QString, int> years;

    static constexpr int kDefaultYears = 6;
    static constexpr int kMaxYears = 100;

    int years_for(const QString& typ) const;
    // The key "retention" of settings.json; anything missing or malformed keeps its default.
    static RetentionPolicy from_settings(const nlohmann::ordered_json& settings);
    // Writes the key "retention", leaving the other keys as they are.
    void to_settings(nlohmann::ordered_json& settings) const;
    bool operator==(const RetentionPolicy& other) const;
};

// A document under retention and the last day it must be kept.
struct KeptDocument {
    FileRecord record;
    QDate keep_until;
};

class Retention {
public:
    explicit Retention(RetentionPolicy policy = {}) : policy_(std::move(policy)) {}

    // 31.12. of the year of the validity date plus the type's years; without
    // a validity date the upload date counts. Invalid when neither is a date.
    QDate keep_until(const QString& typ, const QString& gueltig_ab, const QString& hochgeladen_am = QString()) const;
    QDate keep_until(const FileRecord& record) const;
    // PermissionDenied when retention is on and the document is still kept on `today`.
    void check_deletable(const FileRecord& record, const QDate& today) const;
    // Of these records, those whose period ended before `today`, oldest end first.
    QVector<KeptDocument> expired(const QVector<FileRecord>& files, const QDate& today) const;

    static QString refusal(const QDate& until);
    const RetentionPolicy& policy() const { return policy_; }

private:
    RetentionPolicy policy_;
};

// Writes an event of the change log: kind, supplier, note.
using EventSink = std::function<void(const QString& kind, std::optional<qint64> supplier_id, const QString& note)>;

// The register's own change log of that service.
EventSink change_log_of(SupplierService& service);

// Deletes these documents (admin only) after checking again that their
// period ended; each deletion is logged as "retention_delete" with the reason.
// Returns how many were deleted. An empty reason is refused.
int delete_expired_documents(SupplierService& service, const QVector<qint64>& file_ids, const QString& reason,
                             const EventSink& log);
// The same, logged in the register's change log.
int delete_expired_documents(SupplierService& service, const QVector<qint64>& file_ids, const QString& reason);
