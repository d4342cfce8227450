/*
 * Lets the user filter the change log, see the matching rows and save them as CSV. Any change of a
 * filter field runs the same path: the fields become a filter, the query passed in by the caller
 * fetches the entries, and these refill the table and the count below it. The entries are kept
 * between calls, and the export writes them without asking again, so file and table come from the
 * same query.
 */
#include "ui/dialogs/ChangeLogDialog.h"

#include "common/DateFormat.h"
#include "common/PermissionDenied.h"
#include "services/ChangeLogText.h"
#include "ui/ChangeLogPane.h"
#include "ui/Prompt.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The internal names go into the filter as they stand, while the user sees their labels. The order
// here is the order in the choice.
const char* const kKinds[] = {"insert",   "update",        "delete",           "restore",
                              "transfer", "archive_check", "retention_delete", "right"};

QDateEdit* date_edit(QWidget* parent, const QString& name, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    return edit;
}

// The first entry has an invalid QVariant as its data, which filter() reads as no restriction.
// Being the first item added, it is also the one selected at the start.
QComboBox* combo(QWidget* parent, const QString& name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItem(QStringLiteral("Alle"), QVariant());
    return box;
}

} // namespace

// Builds the controls, then connects them, then loads the first rows with the start values.
ChangeLogDialog::ChangeLogDialog(QWidget* parent, const QStringList& people,
                                 const QVector<QPair<qint64, QString>>& suppliers, QHash<qint64, QString> names,
                                 Query query)
    : QDialog(parent), names_(std::move(names)), query_(std::move(query))
{
    setObjectName(QStringLiteral("change_log_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Änderungsprotokoll"));
    setModal(true);
    resize(1000, 560);

    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout();
    const QDate today = QDate::currentDate();
    // The dialog opens on the current year up to today.
    from_edit = date_edit(this, QStringLiteral("from_edit"), QDate(today.year(), 1, 1));
    to_edit = date_edit(this, QStringLiteral("to_edit"), today);
    person_combo = combo(this, QStringLiteral("person_combo"));
    for (const QString& person : people)
        person_combo->addItem(person, person);
    supplier_combo = combo(this, QStringLiteral("supplier_combo"));
    for (const auto& [id, name] : suppliers)
        supplier_combo->addItem(name, id);
    kind_combo = combo(this, QStringLiteral("kind_combo"));
    for (const char* kind : kKinds)
        kind_combo->addItem(ChangeLog::kind_label(QString::fromLatin1(kind)), QString::fromLatin1(kind));
    const QList<QPair<QString, QWidget*>> fields{{QStringLiteral("Von"), from_edit},
                                                 {QStringLiteral("Bis"), to_edit},
                                                 {QStringLiteral("Person"), person_combo},
                                                 {QStringLiteral("Lieferant"), supplier_combo},
                                                 {QStringLiteral("Art"), kind_combo}};
    for (const auto& [text, field] : fields) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        filters->addWidget(label);
        filters->addWidget(field);
    }
    filters->addStretch(1);
    layout->addLayout(filters);

    // Starts without rows or columns; they come with the first refresh().
    log_table = new QTableWidget(0, 0, this);
    log_table->setObjectName(QStringLiteral("log_table"));
    log_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    log_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    log_table->verticalHeader()->setVisible(false);
    log_table->horizontalHeader()->setStretchLastSection(true);
    log_table->setWordWrap(false);
    layout->addWidget(log_table, 1);

    summary_label = new QLabel(this);
    summary_label->setObjectName(QStringLiteral("summary_label"));
    layout->addWidget(summary_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    export_button = buttons->addButton(QStringLiteral("CSV exportieren…"), QDialogButtonBox::ActionRole);
    export_button->setObjectName(QStringLiteral("export_button"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(export_button, &QPushButton::clicked, this, [this] { export_csv(); });
    // Connected only after the start values and choices are in place, so filling the combo boxes
    // does not set off a query for each change.
    connect(from_edit, &QDateEdit::dateChanged, this, [this] { refresh(); });
    connect(to_edit, &QDateEdit::dateChanged, this, [this] { refresh(); });
    for (QComboBox* box : {person_combo, supplier_combo, kind_combo})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { refresh(); });
    // No signal has called it yet, so the first load is made here.
    refresh();
}

// Translates the fields into a filter on each call and stores nothing. For person and kind the
// entry "Alle" has no data, so toString() gives an empty string.
ChangeLogFilter ChangeLogDialog::filter() const
{
    ChangeLogFilter filter;
    filter.from_date = iso_date(from_edit->date());
    filter.to_date = iso_date(to_edit->date());
    filter.person = person_combo->currentData().toString();
    // An invalid QVariant would turn into the number 0 and look like a supplier id, so with "Alle"
    // the field keeps its default.
    if (supplier_combo->currentData().isValid())
        filter.supplier_id = supplier_combo->currentData().toLongLong();
    filter.kind = kind_combo->currentData().toString();
    return filter;
}

void ChangeLogDialog::refresh()
{
    try {
        // A dialog given an empty function shows an empty log; calling such a std::function would
        // throw.
        entries_ = query_ ? query_(filter()) : std::vector<ChangeLogEntry>();
    } catch (const std::exception& e) {
        // Drops the rows of the previous filter, so that neither the table nor an export shows
        // them under the new one. The code below then runs as usual and displays an empty table
        // with "0 Einträge".
        entries_.clear();
        Prompt::critical(this, QStringLiteral("Fehler"),
                         QStringLiteral("Änderungsprotokoll nicht lesbar: ") + QString::fromUtf8(e.what()));
    }
    // The names are looked up in names_ and not in the supplier choice, as the log can also
    // mention deleted suppliers.
    fill_change_log_table(log_table, ChangeLogText::shown_rows(entries_, names_));
    summary_label->setText(entries_.size() == 1 ? QStringLiteral("1 Eintrag")
                                                : QStringLiteral("%1 Einträge").arg(entries_.size()));
}

// Writes the entries of the last refresh(). An empty list is not refused, and a failure is
// reported in a box while the dialog stays open.
void ChangeLogDialog::export_csv()
{
    const QString chosen = Prompt::save_file(this, QStringLiteral("Änderungsprotokoll exportieren"),
                                             QDir::current().filePath(QStringLiteral("Änderungsprotokoll.csv")),
                                             QStringLiteral("CSV (*.csv)"));
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    // Case does not matter: "log.CSV" stays as it is, while "log" becomes "log.csv" and "log.txt"
    // becomes "log.txt.csv".
    if (QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".csv");
    try {
        // Uses the same shown_rows() call as the table. Missing permission is caught ahead of the
        // general handler, because handlers are tried in order, and gets a warning with its own
        // message.
        ChangeLogText::write_csv(path, ChangeLogText::shown_rows(entries_, names_));
    } catch (const PermissionDenied& e) {
        Prompt::warning(this, QStringLiteral("Keine Berechtigung"), e.message());
        return;
    } catch (const std::exception& e) {
        Prompt::critical(this, QStringLiteral("Fehler"),
                         QStringLiteral("Export fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Reached only when the writing did not throw. It names the final file, including an ending
    // added above.
    Prompt::information(this, QStringLiteral("Erfolg"),
                        QStringLiteral("Änderungsprotokoll exportiert: %1.").arg(QFileInfo(path).fileName()));
}
