/*
 * Builds each path by joining a fixed name to the data folder. Only text is composed: nothing is
 * created or checked, and a relative folder gives relative paths such as data/app.db.
 */
#include "common/DataLocation.h"

#include <QDir>

DataLocation::DataLocation(const QString& data_dir) : data_dir_(data_dir) {}

DataLocation DataLocation::in_working_directory()
{
    return DataLocation(QStringLiteral("data"));
}

QString DataLocation::database_file() const
{
    return QDir(data_dir_).filePath(QStringLiteral("app.db"));
}

QString DataLocation::archive_dir() const
{
    return QDir(data_dir_).filePath(QStringLiteral("suppliers"));
}

QString DataLocation::settings_file() const
{
    return QDir(data_dir_).filePath(QStringLiteral("settings.json"));
}

QString DataLocation::search_index_file() const
{
    return QDir(data_dir_).filePath(QStringLiteral("suchindex.db"));
}
