#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

// The small JSON settings file: read silently, written silently.
class SettingsFile {
public:
    // The object in the file, or an empty object when the file is missing,
    // unreadable, starts with a byte-order mark, is not UTF-8 or JSON, or holds no object.
    static nlohmann::ordered_json load(const QString& path);
    // Writes the map atomically (the old file stays whole on failure); false on failure.
    static bool save(const QString& path, const nlohmann::ordered_json& settings);
    // Pretty-printed with two spaces, ASCII escapes, no final line break.
    static std::string serialize(const nlohmann::ordered_json& settings);
};
