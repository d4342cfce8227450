#include "services/DocumentCache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

int prune_document_cache(const QString& dir, const QDateTime& now, int max_age_days)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return 0;
    const QDateTime limit = now.addDays(-max_age_days);
    int removed = 0;
    QStringList folders;
    // Links are not followed: nothing outside the cache is touched.
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink()) {
            folders << info.filePath();
            continue;
        }
        if (info.lastModified() < limit && QFile::remove(info.filePath()))
            ++removed;
    }
    // Deepest first, so a folder is empty when its turn comes; rmdir keeps any that is not.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString& folder : qAsConst(folders))
        QDir().rmdir(folder);
    return removed;
}
