#pragma once

#include "common/AppError.h"

// The server could not be reached or refused the login. The message adds a
// hint to check the connection; server_message() is the client library's own text.
class ConnectionFailed : public AppError {
public:
    ConnectionFailed(const QString& server_message, bool needs_password)
        : AppError(server_message + QStringLiteral("\nBitte Verbindung zum Server prüfen.")),
          server_message_(server_message), needs_password_(needs_password)
    {
    }

    const QString& server_message() const { return server_message_; }
    // The server asks for a password and none was given or found.
    bool needs_password() const { return needs_password_; }

private:
    QString server_message_;
    bool needs_password_;
};
