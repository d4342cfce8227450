#pragma once

#include <QString>

#include <functional>

class QDockWidget;
class QMainWindow;

// A pane across the bottom of `window`: hidden, closable, in its place among
// the window's docks from the start. `closed` runs when the user closes it
// with its own button.
QDockWidget* add_bottom_dock(QMainWindow* window, const QString& title, const QString& name,
                             std::function<void()> closed = {});
