// The supplier dialog for creating and editing master data.
#include "ui/MainWindow.h"

void MainWindow::create_supplier_dialog() {}
void MainWindow::edit_supplier_dialog() {}
void MainWindow::_open_supplier_dialog(const QString&, std::optional<qint64>) {}
