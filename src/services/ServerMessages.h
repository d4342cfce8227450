#pragma once

#include <QString>

// What the user reads of the server's messages: a German line first, the
// server's (or libpq's) own text below it.

// libpq's text tidied for a box: every line without its indent, no empty ends.
QString tidy_server_message(const QString& message);

// The German line for a failed connection, from libpq's message (English or
// German) and, where known, the SQLSTATE; a general line for anything else.
QString connection_problem_line(const QString& libpq_message, const QString& sqlstate = QString());

// The German line above the server's message: the line, a blank line, then
// "Meldung des Servers: " and the tidied message.
QString with_server_message(const QString& line, const QString& server_message);

// What the window was doing when the server refused.
enum class RefusedAction { Unknown, Save, Create, Upload, Delete };

// The German plural for the object of a refusal ("permission denied for table
// suppliers" → "Lieferanten"); empty when the object is not one of the register's.
QString refused_object(const QString& server_message);

// "Der Server hat das Speichern abgelehnt: Dieser Zugang darf Lieferanten nicht
// ändern." and the server's message below it.
QString server_refusal_text(const QString& server_message, RefusedAction action);
