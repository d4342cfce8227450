#pragma once

class QApplication;
class QWidget;

// The dark look: a palette for every colour group and a style sheet for the
// whole application, so dialogs and message boxes follow the main window.
void apply_dark_palette(QApplication* app);

// Check boxes, drop-down and spin arrows and links of a dialog, readable in
// the dark look as in the light one; the light look needs nothing.
void style_dialog_controls(QWidget* dialog);
