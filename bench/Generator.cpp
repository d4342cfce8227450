/*
 * Fills a new work folder with a register of suppliers, contacts and file records for the
 * benchmarks. The smallest tier is what the program's own classes find in a database they have
 * just opened. The larger ones let those classes make the schema and then insert rows directly, in
 * one transaction. One seeded random generator supplies the varying values, so a draw added,
 * dropped or moved changes the rows made after it. The returned TierData names a busiest and a
 * typical supplier, with a search text for each.
 */
#include "Generator.h"

#include "db/Database.h"
#include "services/SupplierService.h"
#include "storage/FileStorage.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTime>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// busiest_files is a part of files, not an addition to it. At M that leaves 9000 records for 499
// other suppliers, about 18 each.
struct Size {
    int suppliers;
    int contacts;
    int files;
    int busiest_labels;
    int busiest_files;
};

// The zeros for S are not used, because generate_tier returns before it asks for a size.
Size size_of(Tier tier)
{
    switch (tier) {
    case Tier::M:
        return {500, 1000, 10000, 20, 1000};
    case Tier::L:
        return {5000, 10000, 100000, 150, 10000};
    // The register grows by its suppliers; the busiest keeps L's records,
    // and the others have as many as at L.
    case Tier::XL:
        return {50000, 100000, 1000000, 150, 10000};
    case Tier::S:
        break;
    }
    return {0, 0, 0, 0, 0};
}

// No family or branch starts with "Nordst", so among the supplier names the query "nordst" finds
// the busiest one alone.
const QStringList kFamilies = {
    QStringLiteral("Müller"),     QStringLiteral("Schäfer"),  QStringLiteral("Größmann"), QStringLiteral("Weiß"),
    QStringLiteral("Köhler"),     QStringLiteral("Jäger"),    QStringLiteral("Bäcker"),   QStringLiteral("Hoffmann"),
    QStringLiteral("Schröder"),   QStringLiteral("Krüger"),   QStringLiteral("Förster"),  QStringLiteral("Wölfle"),
    QStringLiteral("Brückner"),   QStringLiteral("Lührs"),    QStringLiteral("Dörr"),     QStringLiteral("Fuchs"),
    QStringLiteral("Zimmermann"), QStringLiteral("Scholz"),   QStringLiteral("Hübner"),   QStringLiteral("Kühn"),
    QStringLiteral("Böhm"),       QStringLiteral("Vogt"),     QStringLiteral("Engel"),    QStringLiteral("Baumgärtner"),
    QStringLiteral("Strauß"),     QStringLiteral("Haußmann"), QStringLiteral("Öztürk"),   QStringLiteral("Schütz"),
};
const QStringList kBranches = {
    QStringLiteral("Metallbau"),
    QStringLiteral("Verpackungen"),
    QStringLiteral("Elektrotechnik"),
    QStringLiteral("Holzhandel"),
    QStringLiteral("Getränkevertrieb"),
    QStringLiteral("Büroausstattung"),
    QStringLiteral("Landmaschinen"),
    QStringLiteral("Großküchentechnik"),
    QStringLiteral("Textilhandel"),
    QStringLiteral("Spedition"),
    QStringLiteral("Druckerei"),
    QStringLiteral("Kältetechnik"),
    QStringLiteral("Lebensmittelgroßhandel"),
    QStringLiteral("Baustoffe"),
    QStringLiteral("Feinmechanik"),
    QStringLiteral("Gärtnerei"),
    QStringLiteral("Schlüsseldienst"),
    QStringLiteral("Sanitärbedarf"),
};
const QStringList kForms = {
    QStringLiteral("GmbH"),
    QStringLiteral("GmbH & Co. KG"),
    QStringLiteral("KG"),
    QStringLiteral("AG"),
    QStringLiteral("e.K."),
    QStringLiteral("OHG"),
    QStringLiteral("UG (haftungsbeschränkt)"),
};
const QStringList kStreets = {
    QStringLiteral("Hauptstraße"), QStringLiteral("Bahnhofstraße"), QStringLiteral("Industriestraße"),
    QStringLiteral("Am Mühlbach"), QStringLiteral("Gewerbering"),   QStringLiteral("Schloßallee"),
    QStringLiteral("Lindenweg"),   QStringLiteral("Königsplatz"),   QStringLiteral("Rheinuferstraße"),
};
// `land` also serves as the prefix of the supplier's tax number.
struct City {
    const char* name;
    const char* land;
};
const City kCities[] = {
    {"München", "DE"}, {"Köln", "DE"},      {"Düsseldorf", "DE"}, {"Nürnberg", "DE"},    {"Würzburg", "DE"},
    {"Lübeck", "DE"},  {"Osnabrück", "DE"}, {"Görlitz", "DE"},    {"Saarbrücken", "DE"}, {"Fürth", "DE"},
    {"Berlin", "DE"},  {"Hamburg", "DE"},   {"Wien", "AT"},       {"Graz", "AT"},        {"Zürich", "CH"},
};
const QStringList kFirstNames = {
    QStringLiteral("Jürgen"), QStringLiteral("Björn"),  QStringLiteral("Sören"), QStringLiteral("Käthe"),
    QStringLiteral("Jörg"),   QStringLiteral("Anna"),   QStringLiteral("Lena"),  QStringLiteral("Günther"),
    QStringLiteral("Ute"),    QStringLiteral("Mehmet"), QStringLiteral("Özlem"), QStringLiteral("Małgorzata"),
};
const QStringList kRoles = {
    QStringLiteral("Vertrieb"),         QStringLiteral("Einkauf"),     QStringLiteral("Buchhaltung"),
    QStringLiteral("Geschäftsführung"), QStringLiteral("Innendienst"), QStringLiteral("Logistik"),
};

// Labels of the busiest supplier: contracts and certificates are general
// documents, everything else a price list.
struct LabelBase {
    const char* name;
    bool general;
};
// Thirty names times six regions allow 180 different labels. The largest tiers use 150; more than
// 180 would index past the end of kRegions.
const LabelBase kLabelBases[] = {
    {"Standard", false},       {"Großkunden", false},       {"Gastronomie", false},       {"Rahmenvertrag", true},
    {"Hotellerie", false},     {"Aktion Frühjahr", false},  {"Aktion Herbst", false},     {"Weihnachtsaktion", false},
    {"Zertifikate", true},     {"Getränke", false},         {"Tiefkühlware", false},      {"Molkereiprodukte", false},
    {"Backwaren", false},      {"Lieferbedingungen", true}, {"Obst & Gemüse", false},     {"Fleisch & Wurst", false},
    {"Feinkost", false},       {"Reinigungsmittel", false}, {"Qualitätssicherung", true}, {"Verpackung", false},
    {"Einweggeschirr", false}, {"Kaffee & Tee", false},     {"Süßwaren", false},          {"AGB", true},
    {"Konserven", false},      {"Gewürze", false},          {"Öle & Fette", false},       {"Datenblätter", true},
    {"Bio-Sortiment", false},  {"Regionalware", false},
};
const char* const kRegions[] = {"", " Nord", " Süd", " West", " Ost", " Mitte"};

// The order matters: index 0 is the general document, 1 and 2 are the price lists. Code below
// computes these indexes and uses the same ones for the rows of kOtherLabels.
const char* const kTypes[] = {"allgemein", "preisliste_einkauf", "preisliste_verkauf"};

// File records are held in memory first, because they are made supplier by supplier but must be
// inserted by upload time.
struct FileRow {
    qint64 supplier_id;
    QString typ;
    QString filename;
    QString path;
    // A null QString stands for NULL.
    QString gueltig_ab;
    // Year first and zero-padded, so comparing the text compares the times.
    QString uploaded;
    QString mimetype;
    qint64 size;
    // Null in about one record of twenty, and then stored as NULL, as is a null label.
    QString user;
    QString label;
};

// Holds the one random generator of a run. It is passed by reference: a copy would draw the same
// numbers again. The standard leaves the distributions' algorithm open, so another standard
// library may produce other data from the same seed.
class Maker {
public:
    explicit Maker(unsigned seed) : rng_(seed) {}

    // Gives 0 to n - 1; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // Returns a reference into the list, which must not be empty and must outlive the result.
    template <typename T>
    const T& pick(const QList<T>& list)
    {
        return list.at(below(list.size()));
    }

    // The last form covers two of four draws and so makes up half of the names. 28 families, 18
    // branches and 7 legal forms in three patterns give 10584 names at most, so at XL names must
    // repeat and only the id tells suppliers apart.
    QString supplier_name()
    {
        const QString family = pick(kFamilies);
        const QString branch = pick(kBranches);
        const QString form = pick(kForms);
        switch (below(4)) {
        case 0:
            return QStringLiteral("%1 %2 %3").arg(branch, family, form);
        case 1:
            return QStringLiteral("%1 & Söhne %2 %3").arg(family, branch, form);
        default:
            return QStringLiteral("%1 %2 %3").arg(family, branch, form);
        }
    }

    // Working hours only: 7 + 0 to 11 gives times from 07:00:00 to 18:59:59.
    QString upload_time(const QDate& day)
    {
        const QTime time(7 + below(12), below(60), below(60));
        return QDateTime(day, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }

    // Both ends are included, hence the + 1; equal dates give that day. `to` must not lie before
    // `from`, or below() gets an invalid range.
    QDate day_between(const QDate& from, const QDate& to) { return from.addDays(below(int(from.daysTo(to)) + 1)); }

private:
    std::mt19937 rng_;
};

// Lower case comes first, so that one replacement serves both cases: "Öztürk" reaches _slug as
// "oeztuerk".
QString ascii_slug(const QString& name)
{
    QString s = name.toLower();
    s.replace(QStringLiteral("ä"), QStringLiteral("ae")).replace(QStringLiteral("ö"), QStringLiteral("oe"));
    s.replace(QStringLiteral("ü"), QStringLiteral("ue")).replace(QStringLiteral("ß"), QStringLiteral("ss"));
    return FileStorage::_slug(s);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Binds NULL only when there is no value; an empty string is stored as an empty string.
void bind_opt(SQLite::Statement& st, int index, const std::optional<QString>& value)
{
    if (value)
        st.bind(index, utf8(*value));
    else
        st.bind(index);
}

// Tests isNull(), not isEmpty(): a FileRow field that was never set becomes NULL, while an empty
// text stays a text.
void bind_nullable(SQLite::Statement& st, int index, const QString& value)
{
    if (value.isNull())
        st.bind(index);
    else
        st.bind(index, utf8(value));
}

QString display_typ(const QString& typ)
{
    if (typ == QLatin1String("preisliste_einkauf"))
        return QStringLiteral("Preisliste EK");
    if (typ == QLatin1String("preisliste_verkauf"))
        return QStringLiteral("Preisliste VK");
    return QStringLiteral("Dokument");
}

// Makes one record; no document is written for it. A price list valid from 2020-03-01, uploaded on
// 2020-02-20 as a PDF with the label "Standard", is stored as "2020-02-20_Preisliste EK Standard
// 2020-03-01.pdf".
FileRow make_file(Maker& maker, qint64 supplier_id, const QString& supplier_name, const QString& typ,
                  const std::optional<QString>& label, const std::optional<QDate>& valid, const QDate& uploaded_day)
{
    static const char* const kExtensions[][2] = {
        {"pdf", "application/pdf"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"csv", "text/csv"},
    };
    // General documents are PDFs and make no draw here; price lists pick one of the three formats.
    const auto& ext = kExtensions[typ == QLatin1String("allgemein") ? 0 : maker.below(3)];
    // Without a validity date the name carries the upload day instead.
    const QString stamp = (valid ? *valid : uploaded_day).toString(QStringLiteral("yyyy-MM-dd"));
    const QString filename =
        QStringLiteral("%1 %2 %3.%4")
            .arg(display_typ(typ), label.value_or(QStringLiteral("ohne Label")), stamp, QLatin1String(ext[0]));
    const QString stored = uploaded_day.toString(QStringLiteral("yyyy-MM-dd_")) + filename;
    FileRow row;
    row.supplier_id = supplier_id;
    row.typ = typ;
    row.filename = stored;
    // The id is filled in first and takes %1. The three texts then replace %2 to %4 in one pass,
    // so a percent sign in one of them is not taken for a placeholder.
    row.path = QStringLiteral("data/suppliers/%1_%2/%3/%4")
                   .arg(supplier_id)
                   .arg(ascii_slug(supplier_name), FileStorage::typ_subdir(typ), stored);
    if (valid)
        row.gueltig_ab = valid->toString(QStringLiteral("yyyy-MM-dd"));
    row.uploaded = maker.upload_time(uploaded_day);
    row.mimetype = QLatin1String(ext[1]);
    // From 20000 to 5019999 bytes.
    row.size = 20000 + maker.below(5000000);
    if (!maker.chance(0.05))
        row.user = QStringLiteral("admin");
    if (label)
        row.label = *label;
    return row;
}

// The first supplier listed serves as both the busiest and the typical one. The fields for files
// and labels are left at their defaults.
TierData generate_sample(const QString& work_dir)
{
    const QString data = QDir(work_dir).filePath(QStringLiteral("data"));
    SupplierService service(std::make_unique<Database>(data + QStringLiteral("/app.db")),
                            std::make_unique<FileStorage>(data + QStringLiteral("/suppliers")));
    TierData result;
    result.tier = Tier::S;
    result.work_dir = work_dir;
    const QVector<SupplierRecord> suppliers = service.list_suppliers();
    result.suppliers = suppliers.size();
    for (const SupplierRecord& s : suppliers)
        result.contacts += service.db->get_contacts(s.id()).size();
    // value(0) returns a default record when the list is empty, where at(0) would be out of range.
    result.busiest_id = suppliers.value(0).id();
    result.busiest_name = suppliers.value(0).text_or_empty(QStringLiteral("name"));
    // The first six characters in lower case, or the whole name if it is shorter.
    result.query = result.busiest_name.left(6).toLower();
    result.typical_id = result.busiest_id;
    result.typical_name = result.busiest_name;
    result.typical_query = result.query;
    return result;
}

} // namespace

// parse_tier compares against these names, so a new tier needs its case here and its place in the
// list there.
QString tier_name(Tier tier)
{
    switch (tier) {
    case Tier::S:
        return QStringLiteral("S");
    case Tier::M:
        return QStringLiteral("M");
    case Tier::L:
        return QStringLiteral("L");
    case Tier::XL:
        return QStringLiteral("XL");
    }
    return QString();
}

// The whole text has to match, in upper or lower case: "xl" gives XL, while " L" with a space
// gives nothing.
std::optional<Tier> parse_tier(const QString& text)
{
    for (Tier t : {Tier::S, Tier::M, Tier::L, Tier::XL})
        if (text.compare(tier_name(t), Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

// Needs a folder without a database and throws otherwise. If an insert fails later, the open
// transaction is rolled back but app.db remains with its schema, so the file has to be removed
// before another try.
TierData generate_tier(Tier tier, const QString& work_dir)
{
    QDir().mkpath(work_dir);
    const QString data = QDir(work_dir).filePath(QStringLiteral("data"));
    const QString db_path = data + QStringLiteral("/app.db");
    if (QFileInfo::exists(db_path))
        throw std::runtime_error("a database exists already: " + db_path.toStdString());
    if (tier == Tier::S)
        return generate_sample(work_dir);

    const Size size = size_of(tier);
    // Schema and bootstrap account exactly as the program makes them.
    {
        // Both objects are destroyed at the end of the block, before the direct connection below
        // is opened.
        Database schema(db_path);
        FileStorage storage(data + QStringLiteral("/suppliers"));
    }

    // A seed for each tier: the same build repeats a tier's rows, and the tiers differ from each
    // other.
    Maker maker(tier == Tier::M ? 20250101u : tier == Tier::L ? 20250202u : 20250303u);
    TierData result;
    result.tier = tier;
    result.work_dir = work_dir;
    result.suppliers = size.suppliers;
    result.contacts = size.contacts;
    result.files = size.files;
    result.busiest_labels = size.busiest_labels;
    result.busiest_name = QStringLiteral("Nordstern Großhandel für Gastronomiebedarf GmbH");
    result.query = QStringLiteral("nordst");

    // Opened without OPEN_CREATE, so this relies on the block above having made the file.
    SQLite::Database db(utf8(db_path), SQLite::OPEN_READWRITE);
    // One transaction for all rows; otherwise SQLite would commit each insert on its own, which is
    // far slower.
    SQLite::Transaction transaction(db);

    // Suppliers; the busiest one sits in the middle of the ids and of the alphabet.
    SQLite::Statement add_supplier(db, "INSERT INTO suppliers (name, nummer, adresse, stadt, land, steuernr, website,"
                                       " notizen, zahlungskonditionen, lieferung, created_at)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<qint64> ids;
    std::vector<QString> names;
    // Integer division: 166 at M, 1666 at L, 16666 at XL. The index counts from 0 and is used for
    // both ids and names.
    const int busiest_index = size.suppliers / 3;
    for (int i = 0; i < size.suppliers; ++i) {
        const bool busiest = i == busiest_index;
        const QString name = busiest ? result.busiest_name : maker.supplier_name();
        const City& city = kCities[maker.below(int(std::size(kCities)))];
        std::optional<QString> nummer;
        // For the busiest supplier the || stops before the draw. It has a number, notes, payment
        // and delivery terms in every tier; its tax number and website are left to chance. At M
        // its number is 10001 + 166, "K-10167".
        if (busiest || maker.chance(0.7))
            nummer = QStringLiteral("K-%1").arg(10001 + i);
        std::optional<QString> steuernr;
        // The number runs from 100000000 to 999999998 and so has nine digits throughout.
        if (maker.chance(0.5))
            steuernr = QStringLiteral("%1%2").arg(QLatin1String(city.land)).arg(100000000 + maker.below(899999999));
        std::optional<QString> website;
        if (maker.chance(0.6))
            website = QStringLiteral("www.%1.de").arg(ascii_slug(name));
        std::optional<QString> notizen;
        if (busiest || maker.chance(0.3))
            notizen = QStringLiteral("Ansprechpartner wechselt zum Quartalsende. Rückfragen zur Lieferung über "
                                     "den Innendienst; Bestellungen bis 11 Uhr gehen am selben Tag raus.");
        std::optional<QString> zahlung;
        if (busiest || maker.chance(0.5))
            zahlung = QStringLiteral("30 Tage netto, 2 % Skonto bei Zahlung binnen 10 Tagen");
        std::optional<QString> lieferung;
        if (busiest || maker.chance(0.4))
            lieferung = QStringLiteral("Frei Haus ab 500 €, sonst Frachtpauschale 19,50 €");
        // k follows the column order of the INSERT; a new column has to be added at the same place
        // in both.
        int k = 1;
        add_supplier.bind(k++, utf8(name));
        bind_opt(add_supplier, k++, nummer);
        add_supplier.bind(k++, utf8(QStringLiteral("%1 %2").arg(maker.pick(kStreets)).arg(1 + maker.below(180))));
        add_supplier.bind(k++, city.name);
        add_supplier.bind(k++, city.land);
        bind_opt(add_supplier, k++, steuernr);
        bind_opt(add_supplier, k++, website);
        bind_opt(add_supplier, k++, notizen);
        bind_opt(add_supplier, k++, zahlung);
        bind_opt(add_supplier, k++, lieferung);
        add_supplier.bind(k++, utf8(maker.upload_time(maker.day_between(QDate(2014, 1, 1), QDate(2024, 12, 31)))));
        add_supplier.exec();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        add_supplier.reset();
        add_supplier.clearBindings();
        // The ids are taken from the database, not computed from i. ids and names grow together,
        // so position i means the same supplier in both.
        ids.push_back(db.getLastInsertRowid());
        names.push_back(name);
    }
    result.busiest_id = ids[size_t(busiest_index)];

    // Contacts: eight at the busiest supplier, the rest spread at random.
    SQLite::Statement add_contact(db, "INSERT INTO contacts (supplier_id, name, telefon, email, rolle, created_at)"
                                      " VALUES (?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < size.contacts; ++i) {
        // The random rest may fall on the busiest supplier too, so eight is its minimum.
        const int owner = i < 8 ? busiest_index : maker.below(size.suppliers);
        const QString first = maker.pick(kFirstNames);
        const QString last = maker.pick(kFamilies);
        add_contact.bind(1, static_cast<int64_t>(ids[size_t(owner)]));
        add_contact.bind(2, utf8(first + QLatin1Char(' ') + last));
        add_contact.bind(
            3, utf8(QStringLiteral("+49 %1 %2").arg(30 + maker.below(900)).arg(100000 + maker.below(8999999))));
        // Only the domain is cut, to 20 characters, since a supplier's name can be long.
        add_contact.bind(
            4, utf8(QStringLiteral("%1.%2@%3.de")
                        .arg(ascii_slug(first), ascii_slug(last), ascii_slug(names[size_t(owner)]).left(20))));
        add_contact.bind(5, utf8(maker.pick(kRoles)));
        add_contact.bind(6, utf8(maker.upload_time(maker.day_between(QDate(2015, 1, 1), QDate(2025, 6, 30)))));
        add_contact.exec();
        add_contact.reset();
        add_contact.clearBindings();
    }

    // Files: a tenth at the busiest supplier, many versions of each of its labels.
    std::vector<FileRow> rows;
    // The three loops below add exactly this many: the busiest supplier's unlabelled and labelled
    // records, then the rest up to size.files.
    rows.reserve(size_t(size.files));
    const int busiest_files = size.busiest_files;
    result.busiest_files = busiest_files;
    const QDate first_day(2015, 1, 1);
    const QDate last_day(2025, 6, 30);
    // One in fifty: 20 records at M, 200 at L and XL. They are price lists valid from 2015 or
    // 2016, uploaded up to 13 days earlier.
    const int unlabeled = busiest_files / 50; // records from before labels existed
    for (int i = 0; i < unlabeled; ++i) {
        const QDate valid = maker.day_between(first_day, QDate(2016, 12, 31));
        rows.push_back(make_file(maker, result.busiest_id, result.busiest_name,
                                 QLatin1String(kTypes[1 + maker.below(2)]), std::nullopt, valid,
                                 valid.addDays(-maker.below(14))));
    }
    const int labelled = busiest_files - unlabeled;
    const int bases = int(std::size(kLabelBases));
    for (int j = 0; j < size.busiest_labels; ++j) {
        const LabelBase& base = kLabelBases[j % bases];
        // The bases are used up once per region: j = 34 takes base 4 and region 1, "Hotellerie
        // Nord".
        const QString label = QString::fromUtf8(base.name) + QString::fromUtf8(kRegions[j / bases]);
        const QString typ = QLatin1String(base.general ? kTypes[0] : kTypes[1 + j % 2]);
        // The remainder goes to the first labels, one each. At L, 9800 records over 150 labels
        // give 65 and a remainder of 50: fifty labels get 66 versions, a hundred get 65.
        const int versions = labelled / size.busiest_labels + (j < labelled % size.busiest_labels ? 1 : 0);
        const QDate start = first_day.addDays(maker.below(365));
        // Days from one version to the next, about 78 for 49 versions over the whole period. The
        // random shift stays below half a step, so validity dates rise with v, apart from the
        // corrected lists that repeat the previous date. std::max keeps the range for below() at 1
        // or more when a step is under two days.
        const double step = double(start.daysTo(last_day)) / versions;
        QDate previous = start;
        for (int v = 0; v < versions; ++v) {
            // Now and then a corrected list with the same validity date.
            QDate valid = v > 0 && maker.chance(0.03)
                              ? previous
                              : start.addDays(qint64(v * step + maker.below(std::max(1, int(step / 2)))));
            previous = valid;
            // The date may be dropped from the record, but the upload day is still reckoned from
            // `valid`.
            std::optional<QDate> valid_opt = valid;
            if (base.general && maker.chance(0.1))
                valid_opt.reset();
            rows.push_back(make_file(maker, result.busiest_id, result.busiest_name, typ, label, valid_opt,
                                     valid.addDays(-maker.below(21))));
        }
    }
    // The others: a handful of labels each, spread over all other suppliers.
    static const char* const kOtherLabels[][3] = {
        {"Rahmenvertrag", "Zertifikat", "Datenblatt"},
        {"Standard", "Aktion", "Großkunden"},
        {"Standard", "Händler", "Endkunden"},
    };
    for (int i = busiest_files; i < size.files; ++i) {
        // Draws from one supplier fewer and moves up the results from the busiest index on. At M,
        // 165 stays, 166 becomes 167 and 498 becomes 499: the others are equally likely and the
        // busiest is never hit.
        int owner = maker.below(size.suppliers - 1);
        if (owner >= busiest_index)
            ++owner;
        // One in five is a general document; the rest is split evenly between the two price lists.
        // t picks both the type and the row of labels.
        const int t = maker.chance(0.2) ? 0 : 1 + maker.below(2);
        std::optional<QString> label;
        if (!maker.chance(0.1))
            label = QString::fromUtf8(kOtherLabels[t][maker.below(3)]);
        std::optional<QDate> valid = maker.day_between(first_day, last_day);
        // Must come before the reset below, because the upload day is derived from the validity
        // date.
        const QDate uploaded = valid->addDays(-maker.below(21));
        if (t == 0 && maker.chance(0.1))
            valid.reset();
        rows.push_back(make_file(maker, ids[size_t(owner)], names[size_t(owner)], QLatin1String(kTypes[t]), label,
                                 valid, uploaded));
    }
    // Ids in upload order, as the program would have given them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FileRow& a, const FileRow& b) { return a.uploaded < b.uploaded; });

    SQLite::Statement add_file(db, "INSERT INTO files (supplier_id, typ, filename, path, hochgeladen_am, gueltig_ab,"
                                   " mimetype, size_bytes, user, label) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // SQLite hands out rising ids, so the order of this loop decides them; records with equal
    // upload times keep the order in which they were made.
    for (const FileRow& row : rows) {
        add_file.bind(1, static_cast<int64_t>(row.supplier_id));
        add_file.bind(2, utf8(row.typ));
        add_file.bind(3, utf8(row.filename));
        add_file.bind(4, utf8(row.path));
        add_file.bind(5, utf8(row.uploaded));
        bind_nullable(add_file, 6, row.gueltig_ab);
        add_file.bind(7, utf8(row.mimetype));
        add_file.bind(8, static_cast<int64_t>(row.size));
        bind_nullable(add_file, 9, row.user);
        bind_nullable(add_file, 10, row.label);
        add_file.exec();
        add_file.reset();
        add_file.clearBindings();
    }
    // Nothing inserted above is kept unless this line is reached.
    transaction.commit();

    // The typical supplier: the first whose number of documents is the median
    // of all but the busiest.
    QHash<qint64, int> index_of;
    // The rows carry database ids; this map leads back to the position in ids, names and counts.
    for (size_t i = 0; i < ids.size(); ++i)
        index_of.insert(ids[i], int(i));
    // Starts at zero for each supplier, so those without documents count towards the median too.
    std::vector<int> counts(size_t(size.suppliers), 0);
    for (const FileRow& row : rows)
        ++counts[size_t(index_of.value(row.supplier_id))];
    std::vector<int> others;
    for (size_t i = 0; i < counts.size(); ++i)
        if (int(i) != busiest_index)
            others.push_back(counts[i]);
    // nth_element puts just the middle value in its place and shuffles the rest, which is why it
    // works on `others` and not on counts, where the position identifies the supplier. The tiers
    // leave 499, 4999 or 49999 values, odd numbers, so the middle one is the exact median.
    std::nth_element(others.begin(), others.begin() + long(others.size() / 2), others.end());
    const int median = others[others.size() / 2];
    // A match is certain, because the median is itself one of the counts.
    for (size_t i = 0; i < counts.size(); ++i)
        if (int(i) != busiest_index && counts[i] == median) {
            result.typical_id = ids[i];
            result.typical_name = names[i];
            // Family and branch names recur, so this query may find many suppliers, unlike the one
            // for the busiest.
            result.typical_query = names[i].left(6).toLower();
            result.typical_files = median;
            break;
        }
    return result;
}
