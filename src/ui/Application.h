#pragma once

#include <QString>

// Path of a file in the assets folder beside the program (never the working directory).
QString asset_path(const QString& name);

// Starts the application and runs it until the window is closed; returns the exit status.
int start_gui();
