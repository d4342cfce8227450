// Suppliers from a spreadsheet or CSV file, and taking the last import back.
#include "ui/MainWindow.h"

#include "content/TableRows.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ImportSuppliersDialog.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QStatusBar>

namespace {

// Reads a table file, lets the user map its columns, writes the resulting plan through the service
// and can take that import back. import_suppliers() gathers the file rows and the stored records
// first, so the dialog can plan from them, and writes only after the dialog is accepted.
// _last_import links the two actions: a completed import sets it, undo_supplier_import() hands it
// to the service and clears it, and _update_import_actions() derives the state of the undo entry
// from it. Both actions flush the pending autosave before they write. blank() serves the search
// for the header row and treats cells of pure whitespace as empty.
bool blank(const QStringList& row)
{
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

} // namespace

void MainWindow::_build_supplier_import_action(QMenu* menu)
{
    import_suppliers_action = new QAction(QStringLiteral("Lieferanten importieren…"), menu);
    import_suppliers_action->setObjectName(QStringLiteral("import_suppliers_action"));
    undo_import_action = new QAction(QStringLiteral("Lieferantenimport zurücknehmen…"), menu);
    undo_import_action->setObjectName(QStringLiteral("undo_import_action"));
    menu->addAction(import_suppliers_action);
    menu->addAction(undo_import_action);
    connect(import_suppliers_action, &QAction::triggered, this, [this] { import_suppliers(); });
    connect(undo_import_action, &QAction::triggered, this, [this] { undo_supplier_import(); });
    // New actions start enabled, so the state is set at once, not at the next login or import.
    _update_import_actions();
}

// Must run again whenever is_admin or _last_import changes. The null checks allow a call before
// the menu has been built.
void MainWindow::_update_import_actions()
{
    // Admins only, as the service checks again.
    if (import_suppliers_action)
        import_suppliers_action->setEnabled(is_admin);
    // An import that changed nothing leaves an empty record, which offers nothing to take back.
    if (undo_import_action)
        undo_import_action->setEnabled(is_admin && _last_import && !_last_import->empty());
}

void MainWindow::import_suppliers()
{
    // The disabled menu entry does not cover direct calls, so the right is checked here as well.
    if (!is_admin) {
        Prompt::warning(this, QStringLiteral("Keine Berechtigung"), QStringLiteral("Admin-Rechte erforderlich."));
        return;
    }
    const QString path =
        Prompt::open_file(this, QStringLiteral("Lieferanten importieren"), QString(),
                          QStringLiteral("Tabellen (*.csv *.txt *.xlsx *.ods);;Alle Dateien (*.*)"));
    if (path.isEmpty())
        return;

    // Declared outside the try block because the dialog's planning callback refers to all three
    // until the dialog closes.
    TableRows table;
    QVector<SupplierRecord> suppliers;
    QVector<ContactRecord> contacts;
    try {
        // A large workbook takes a while to unpack: off the window's thread.
        Prompt::progress(this, QStringLiteral("Lieferanten importieren"), QStringLiteral("Datei wird gelesen…"),
                         [&](const Progress&) { table = read_table_rows(path); });
        suppliers = service->store().list_suppliers();
        contacts = service->store().list_all_contacts();
    } catch (const OperationCancelled&) {
        return;
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Datei nicht gelesen: "));
        return;
    }
    // Leading blank rows are skipped, so the header is the first row with text in it.
    int header = 0;
    while (header < table.rows.size() && blank(table.rows.at(header)))
        ++header;
    // At least one row must follow the header. With two blank rows the header is at index 2: three
    // rows in all are refused (3 >= 3), four go on. A file of blank rows only ends with header
    // equal to the row count and is refused too.
    if (header + 1 >= table.rows.size()) {
        QString text = QStringLiteral("Die Datei enthält keine Zeilen unter einer Kopfzeile.");
        if (!table.skipped.isEmpty())
            text += QLatin1Char(' ') + table.skipped;
        Prompt::warning(this, QStringLiteral("Lieferanten importieren"), text);
        return;
    }
    const QStringList header_cells = table.rows.at(header);
    // The callback lets the dialog plan for a mapping without knowing the rows or the stored
    // records. It receives the whole table, leading blank rows included, not a part starting at
    // the header.
    ImportSuppliersDialog dialog(this, QFileInfo(path).fileName(), header_cells,
                                 SupplierImport::guess_mapping(header_cells),
                                 [&](const QVector<SupplierImport::Field>& mapping) {
                                     return SupplierImport::plan(table.rows, mapping, suppliers, contacts);
                                 });
    if (!table.skipped.isEmpty())
        dialog.summary_label->setText(dialog.summary_label->text() + QLatin1Char(' ') + table.skipped);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;
    const SupplierImport::Plan plan = dialog.plan();
    // Nothing to write ends quietly and keeps _last_import, so an earlier import can still be
    // taken back.
    if (plan.writes() == 0)
        return;

    // Typed notes are saved before the import starts using the service, not during it.
    _flush_pending_autosave();
    // Filled into a local first: after a stop or a failure _last_import still describes the
    // previous import.
    SupplierImport::Undo undo;
    try {
        Prompt::progress(this, QStringLiteral("Lieferanten importieren"),
                         QStringLiteral("Lieferanten werden importiert…"),
                         [&](const Progress& progress) { undo = service->import_suppliers(plan, progress); });
    } catch (const OperationCancelled&) {
        statusBar()->showMessage(QStringLiteral("Import abgebrochen, nichts wurde importiert."), 5000);
        return;
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Import fehlgeschlagen, nichts wurde importiert: "), RefusedAction::Create);
        return;
    }
    // Only the last import can be taken back.
    _last_import = undo;
    _update_import_actions();
    load_suppliers();
    // A supplier can occur several times in filled but counts once in the message: entries for
    // suppliers 7, 7 and 9 give 2.
    int filled_suppliers = 0;
    QSet<qint64> seen;
    for (const auto& f : undo.filled)
        if (!seen.contains(f.supplier_id)) {
            seen.insert(f.supplier_id);
            ++filled_suppliers;
        }
    Prompt::information(this, QStringLiteral("Lieferanten importieren"),
                        QStringLiteral("%1 Lieferanten neu angelegt, %2 ergänzt, %3 Ansprechpartner angelegt.")
                            .arg(undo.suppliers.size())
                            .arg(filled_suppliers)
                            .arg(undo.contacts.size()));
}

// _last_import is cleared only after the service has succeeded, so a failed attempt can be
// repeated.
void MainWindow::undo_supplier_import()
{
    if (!_last_import || _last_import->empty()) {
        Prompt::information(this, QStringLiteral("Import zurücknehmen"),
                            QStringLiteral("Es gibt keinen Import, der zurückgenommen werden kann."));
        return;
    }
    if (!Prompt::question(this, QStringLiteral("Import zurücknehmen"),
                          QStringLiteral("Den letzten Import zurücknehmen? %1 neu angelegte Lieferanten werden "
                                         "gelöscht, ergänzte Felder wieder geleert.")
                              .arg(_last_import->suppliers.size())))
        return;
    // Pending notes are saved while their supplier still exists; the undo may delete it.
    _flush_pending_autosave();
    try {
        service->undo_import(*_last_import);
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Import nicht zurückgenommen: "), RefusedAction::Delete);
        return;
    }
    _last_import.reset();
    _update_import_actions();
    // The selected supplier may be among the deleted ones, so the selection is dropped before the
    // reload can use it.
    current_supplier_id.reset();
    load_suppliers();
    statusBar()->showMessage(QStringLiteral("Import zurückgenommen."), 5000);
}
