#pragma once

#include <QString>

// The account of the last successful login.
struct CurrentUser {
    QString username;
    QString role;
    // On a server: the person's right there ("schreiben" or "admin"); empty locally.
    QString server_right;
};
