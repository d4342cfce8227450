/*
 * Returning true ends a tooltip event; other events pass on.
 */
#include "ui/ToolTipFilter.h"

#include <QEvent>

bool ToolTipFilter::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return true;
    return QObject::eventFilter(obj, event);
}
