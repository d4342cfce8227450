/*
 * Builds a dock that starts hidden and can be closed, but neither moved nor floated.
 */
#include "ui/BottomDock.h"

#include "ui/EventWatch.h"

#include <QDockWidget>
#include <QMainWindow>

#include <utility>

QDockWidget* add_bottom_dock(QMainWindow* window, const QString& title, const QString& name,
                             std::function<void()> closed)
{
    auto* dock = new QDockWidget(title, window);
    dock->setObjectName(name);
    dock->setFeatures(QDockWidget::DockWidgetClosable);
    window->addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->hide();
    // Qt's hide() sends no close event, so hiding the dock from code does not run `closed`.
    if (closed)
        dock->installEventFilter(new EventWatch(dock, QEvent::Close, std::move(closed)));
    return dock;
}
