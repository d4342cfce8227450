#include "QuitWhenShown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

class QuitOnFirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (!done_ && event->type() == QEvent::Paint && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow()) {
            done_ = true;
            // Queued: the paint in progress is finished and flushed first.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(obj, event);
    }

private:
    bool done_ = false;
};

} // namespace

void install_quit_when_shown()
{
    qApp->installEventFilter(new QuitOnFirstPaint(qApp));
    // std::_Exit: start_gui() reports 0 whatever exit() was given.
    QTimer::singleShot(10000, qApp, [] { std::_Exit(3); });
}
