#pragma once

#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

// Calls back whenever the object it is installed on receives an event of one
// type (a dock closed by its own button, a viewport resized); the event goes
// on as usual. Owned by its parent.
class EventWatch final : public QObject {
public:
    EventWatch(QObject* parent, QEvent::Type type, std::function<void()> seen)
        : QObject(parent), type_(type), seen_(std::move(seen))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type_)
            seen_();
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
    std::function<void()> seen_;
};
