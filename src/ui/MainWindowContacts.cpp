// Adding, editing and deleting contact persons.
#include "ui/MainWindow.h"

std::optional<qint64> MainWindow::_selected_contact_id() const { return std::nullopt; }
void MainWindow::contact_add_dialog() {}
void MainWindow::contact_edit_dialog() {}
void MainWindow::contact_delete() {}
void MainWindow::_open_contact_dialog(const QString&, std::optional<qint64>) {}
