#pragma once

#include "common/AppError.h"

// A refusal: the admin check, the file system denying access, or the server
// refusing the role a privilege (then the message is the server's own).
class PermissionDenied : public AppError {
public:
    explicit PermissionDenied(const QString& message, bool by_server = false) : AppError(message), by_server_(by_server)
    {
    }

    // The server refused; the window explains it in German above the message.
    bool by_server() const { return by_server_; }

private:
    bool by_server_;
};
