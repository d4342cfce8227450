#pragma once

#include <QString>

// Where the program keeps its data: one folder holding the database, the
// document archive and the settings file. Made once at start-up and handed
// down, so that no other code names these paths.
class DataLocation {
public:
    explicit DataLocation(const QString& data_dir);

    // The folder "data" in the working directory, written relative to it as
    // the program has always shown it.
    static DataLocation in_working_directory();

    const QString& data_dir() const { return data_dir_; }
    QString database_file() const;
    QString archive_dir() const;
    QString settings_file() const;
    // The text of the documents for searching: derived data, rebuilt when missing.
    QString search_index_file() const;

private:
    QString data_dir_;
};
