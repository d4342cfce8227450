#pragma once

#include <QString>
#include <stdexcept>

// Base of the program's own errors; the message is what the user sees.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromUtf8(what()); }
};

// The user stopped a long operation; whatever it had started is undone.
class OperationCancelled : public AppError {
public:
    OperationCancelled() : AppError(QStringLiteral("Abgebrochen.")) {}
};
