// Themes and settings, backup and restore, help and about.
#include "ui/MainWindow.h"

#include "workspace/SettingsFile.h"

Settings MainWindow::_load_settings() { return Settings::object(); }
void MainWindow::_save_settings() {}
void MainWindow::apply_theme(const QString& theme, bool) { current_theme = theme; }
void MainWindow::backup_data() {}
void MainWindow::restore_data() {}
void MainWindow::show_help() {}
void MainWindow::show_about() {}
