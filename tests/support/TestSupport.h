#pragma once

#include "config.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <zip.h>

#include <memory>

// The content of a file as a tree comparison should see it. An SQLite
// database copied through SQLite's backup differs from its source only in the
// header's change counter, schema cookie and version-valid-for number, SQLite's
// own bookkeeping; they are blanked so that equal databases compare equal.
inline QByteArray comparable_content(const QString& path, QByteArray content)
{
    static const QByteArray sqlite_header("SQLite format 3\0", 16);
    if (QFileInfo(path).fileName() == QLatin1String("app.db") && content.size() >= 100
        && content.startsWith(sqlite_header)) {
        content.replace(24, 4, QByteArray(4, '\0'));
        content.replace(40, 4, QByteArray(4, '\0'));
        content.replace(92, 4, QByteArray(4, '\0'));
    }
    return content;
}

// A fresh temporary working folder for one test; the old one comes back afterwards.
class TempWorkdir {
public:
    TempWorkdir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~TempWorkdir() { QDir::setCurrent(previous_); }
    TempWorkdir(const TempWorkdir&) = delete;
    TempWorkdir& operator=(const TempWorkdir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// A fresh working folder that also holds the document cache, so that no test
// sees documents another one cached.
inline std::unique_ptr<TempWorkdir> workdir_with_cache()
{
    auto workdir = std::make_unique<TempWorkdir>();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(workdir->file(QStringLiteral("cache"))));
    return workdir;
}

// Writes a file, creating its folder; returns the path.
inline QString write_file(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

inline QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entry names of an archive, sorted; none for one that does not open.
inline QStringList zip_entry_names(const QString& zip_path)
{
    QStringList names;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, &code);
    if (!za)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
    zip_discard(za);
    names.sort();
    return names;
}
