#pragma once

class QApplication;

// The dark look: a palette for every colour group and a style sheet for the
// whole application, so dialogs and message boxes follow the main window.
void apply_dark_palette(QApplication* app);
