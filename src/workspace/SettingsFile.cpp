#include "workspace/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

nlohmann::ordered_json SettingsFile::load(const QString& path)
{
    const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return empty;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return empty;
    // The parser would skip a byte-order mark silently; such a file counts as unreadable.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return empty;
    try {
        nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
        return parsed.is_object() ? parsed : empty;
    } catch (const std::exception&) {
        // Not JSON, or text that is not UTF-8.
        return empty;
    }
}

std::string SettingsFile::serialize(const nlohmann::ordered_json& settings)
{
    return settings.dump(2, ' ', true);
}

bool SettingsFile::save(const QString& path, const nlohmann::ordered_json& settings)
{
    try {
        const std::string text = serialize(settings);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        // QSaveFile writes beside the file and renames, so a failed write
        // leaves the old file whole; it also refuses a write-protected file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return false;
        return file.commit();
    } catch (const std::exception&) {
        // A value that cannot be written as JSON (text that is not UTF-8).
        return false;
    }
}
