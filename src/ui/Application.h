#pragma once

#include <QString>
#include <memory>

class DataLocation;
class MainWindow;

// Path of a file in the assets folder beside the program (never the working directory).
QString asset_path(const QString& name);

// Creates the window; when the data cannot be opened, shows why and gives nothing.
std::unique_ptr<MainWindow> open_main_window(const DataLocation& location);

// Starts the application and runs it until the window is closed; returns the exit status.
int start_gui();
