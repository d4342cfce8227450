#pragma once

#include <QObject>

// Installed on the application: swallows every tooltip event.
class ToolTipFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* event) override;
};
