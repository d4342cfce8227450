#pragma once

#include "common/DataLocation.h"
#include "common/Progress.h"

#include <QString>

// The archive of uploaded documents, below the data folder's archive folder.
class FileStorage {
public:
    explicit FileStorage(const QString& base_dir = DataLocation::in_working_directory().archive_dir());

    static QString _slug(const QString& value);
    QString supplier_root(qint64 supplier_id, const QString& supplier_name) const;
    static QString typ_subdir(const QString& typ);

    // Copies the source into the supplier's type folder under a dated name and
    // returns the new path. An existing copy is never replaced: the new one
    // gets " (2)", " (3)", ... before its extension. `progress` counts the bytes
    // copied; a stop during the copy leaves nothing behind.
    QString save_file(qint64 supplier_id, const QString& supplier_name, const QString& typ,
                      const QString& source_path, const QString& suggested_name = QString(),
                      const Progress& progress = {}) const;
    void delete_file(const QString& path) const;

    const QString& base_dir() const { return base_dir_; }

private:
    QString base_dir_;
};
