// Search inside the documents: the window's side of it.
#include "ui/MainWindow.h"

#include "ui/CurrentFileRows.h"
#include "ui/DocumentSearchPane.h"
#include "ui/Prompt.h"

#include <QGroupBox>
#include <QTableWidget>
#include <QTreeWidget>

void MainWindow::_start_indexer()
{
    document_search_pane->start_indexer(register_location.index_source());
}

void MainWindow::_document_index_changed()
{
    document_search_pane->documents_changed();
}

void MainWindow::show_document(qint64 file_id)
{
    std::optional<FileRecord> record;
    try {
        record = service->store().get_file_by_id(file_id);
    } catch (const std::exception& e) {
        _report_error(e, QString());
        return;
    }
    if (!record) {
        Prompt::warning(this, QStringLiteral("Nicht gefunden"), QStringLiteral("Datei nicht mehr vorhanden."));
        return;
    }
    // A record without a supplier_id counts as 0 here, and that value is selected and compared
    // like any other.
    const qint64 supplier_id = record->integer(QStringLiteral("supplier_id")).value_or(0);
    // The table and the tree are searched as they stand after this call, so the supplier has to be
    // switched first.
    select_supplier(supplier_id);
    // The user may have chosen to stay with unsaved texts of another supplier.
    if (current_supplier_id != supplier_id)
        return;

    // The current files are searched before the history, and the first match ends the method. The
    // id is read from column 0; a row without an item there is skipped.
    for (int row = 0; row < current_table->rowCount(); ++row) {
        const QTableWidgetItem* first = current_table->item(row, 0);
        if (first && first->data(current_rows::kIdRole).toLongLong() == file_id) {
            current_section->setChecked(true);
            current_table->setCurrentCell(row, 2);
            current_table->selectRow(row);
            current_table->scrollToItem(current_table->item(row, 2));
            return;
        }
    }
    // Reached only when no current row matched. Only top-level items are compared, by the id in
    // column 1. If none matches either, the supplier stays selected and no document is marked.
    for (int i = 0; i < history_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = history_tree->topLevelItem(i);
        if (item->data(1, Qt::UserRole).toLongLong() == file_id) {
            history_section->setChecked(true);
            history_tree->setCurrentItem(item);
            history_tree->scrollToItem(item);
            return;
        }
    }
}
