#pragma once

#include <QString>

// The account of the last successful login.
struct CurrentUser {
    QString username;
    QString role;
};
