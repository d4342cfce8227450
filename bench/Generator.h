#pragma once

#include <QString>
#include <optional>

// The data sizes the benchmark compares: the sample data of a new data folder,
// two registers a hundred and a thousand times larger, and one ten times L
// for the server alone.
enum class Tier { S, M, L, XL };

struct TierData {
    Tier tier = Tier::S;
    QString work_dir; // holds data/ the way the program expects it
    qint64 busiest_id = 0;
    QString busiest_name;
    // Six letters; every prefix of it matches the busiest supplier's name.
    QString query;
    int suppliers = 0;
    int contacts = 0;
    int files = 0;
    int busiest_files = 0;
    int busiest_labels = 0;
    // A supplier with about as many documents as most have (S: the busiest);
    // its query is the first six letters of its name in lower case.
    qint64 typical_id = 0;
    QString typical_name;
    QString typical_query;
    int typical_files = 0;
};

QString tier_name(Tier tier);
std::optional<Tier> parse_tier(const QString& text);

// Writes work_dir/data for the tier through the program's own Database, then
// fills it in one transaction. The same seed gives the same data every time.
// File records get no files on disk. Fails if work_dir already holds a database.
TierData generate_tier(Tier tier, const QString& work_dir);
