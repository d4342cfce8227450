#pragma once

#include <memory>

class DataLocation;
class MainWindow;

// Builds the window on the data the settings name. On a server it first
// makes sure of a password where the server wants one (libpq's own sources,
// then the keyring, then a question). When the server cannot be used, says
// why and offers to work with the local data instead; nothing when the user
// declines. Afterwards old copies in the document cache are removed.
std::unique_ptr<MainWindow> build_main_window(const DataLocation& location);
