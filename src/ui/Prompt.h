#pragma once

#include "common/Progress.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QDialog;
class QWidget;

// Every message box, file dialog, modal dialog and desktop hand-off of the
// window goes through here, so that tests can answer them and read what was shown.
class Prompt {
public:
    static void information(QWidget* parent, const QString& title, const QString& text);
    static void warning(QWidget* parent, const QString& title, const QString& text);
    static void critical(QWidget* parent, const QString& title, const QString& text);
    // Yes/No box; true only for Yes.
    static bool question(QWidget* parent, const QString& title, const QString& text);

    static QStringList open_files(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
    static QString open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
    static QString save_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter);

    // Runs a modal dialog; returns QDialog::Accepted or QDialog::Rejected.
    static int exec(QDialog& dialog);
    // Runs `work` on a worker thread behind a modal progress dialog that shows
    // `label` and the share done; rethrows what `work` threw (OperationCancelled
    // after "Abbrechen").
    static void progress(QWidget* parent, const QString& title, const QString& label,
                         const std::function<void(const Progress&)>& work);
    static void open_url(const QUrl& url);

    // --- test hooks -------------------------------------------------------
    struct Shown {
        QString kind; // "information", "warning", "critical", "question", "files", "dialog"
        QString title;
        QString text;
    };
    // Switches to recording: nothing is shown, answers come from the queues;
    // an unqueued question answers No, a file dialog cancels, a dialog is rejected.
    static void start_recording();
    static bool recording();
    static void queue_question(bool yes);
    static void queue_files(const QStringList& paths);
    static void queue_dialog(std::function<int(QDialog&)> handler);
    // The next progress dialog is cancelled once the work reports this many bytes done.
    static void queue_progress_cancel(qint64 after_bytes);
    // Progress dialogs, kept apart from the boxes: kind "progress", title, label.
    static QList<Shown>& progress_shown();
    static QList<Shown>& shown();
    static QList<QUrl>& opened_urls();
    static QStringList& file_filters();
    static int pending_answers();
};
