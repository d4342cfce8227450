#pragma once

#include <QDateTime>
#include <QString>

// Removes the copies in the document cache folder `dir` last written before
// `now` minus `max_age_days`, and the folders left empty; the folder itself
// stays. Gives the number of files removed. A copy that cannot be removed
// (still open elsewhere, no rights) stays for the next time.
int prune_document_cache(const QString& dir, const QDateTime& now, int max_age_days);

// Copies of server documents are kept for a week: long enough to open one again, not forever.
constexpr int kDocumentCacheDays = 7;
