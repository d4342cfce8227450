/*
 * Routes message boxes, file dialogs, modal dialogs, progress runs and links either to Qt or,
 * while recording, to a log and queues of prepared answers. All functions share the one State
 * behind state(). start_recording replaces that State, so answers have to be queued after it, and
 * nothing here switches recording off again.
 */
#include "ui/Prompt.h"

#include "ui/dialogs/ProgressDialog.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QQueue>

namespace {

// One queue for each kind of answer: order matters within a kind, not between kinds, so a question
// and a file list may be queued either way round.
struct State {
    bool recording = false;
    QQueue<bool> questions;
    QQueue<QStringList> files;
    QQueue<std::function<int(QDialog&)>> dialogs;
    QQueue<qint64> progress_cancels;
    QList<Prompt::Shown> shown;
    QList<Prompt::Shown> progress_shown;
    QList<QUrl> urls;
    QStringList filters;
};

State& state()
{
    // Built on first use and never replaced as an object, so references from shown() and its
    // siblings stay valid over start_recording, which only assigns new contents.
    static State s;
    return s;
}

void record(const QString& kind, const QString& title, const QString& text)
{
    state().shown.append(Prompt::Shown{kind, title, text});
}

QStringList next_files(const QString& title, const QString& filter)
{
    record(QStringLiteral("files"), title, QString());
    state().filters.append(filter);
    // The open and save dialogs share this queue, so lists must be queued in the order the dialogs
    // appear. The check comes first because dequeue needs a non-empty queue.
    return state().files.isEmpty() ? QStringList() : state().files.dequeue();
}

} // namespace

void Prompt::information(QWidget* parent, const QString& title, const QString& text)
{
    if (state().recording)
        return record(QStringLiteral("information"), title, text);
    QMessageBox::information(parent, title, text);
}

void Prompt::warning(QWidget* parent, const QString& title, const QString& text)
{
    if (state().recording)
        return record(QStringLiteral("warning"), title, text);
    QMessageBox::warning(parent, title, text);
}

void Prompt::critical(QWidget* parent, const QString& title, const QString& text)
{
    if (state().recording)
        return record(QStringLiteral("critical"), title, text);
    QMessageBox::critical(parent, title, text);
}

bool Prompt::question(QWidget* parent, const QString& title, const QString& text)
{
    if (state().recording) {
        record(QStringLiteral("question"), title, text);
        // Each question uses up one answer: with a single true queued, the first call returns true
        // and the second false.
        return !state().questions.isEmpty() && state().questions.dequeue();
    }
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QStringList Prompt::open_files(QWidget* parent, const QString& title, const QString& dir, const QString& filter)
{
    if (state().recording)
        return next_files(title, filter);
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

QString Prompt::open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter)
{
    // Takes the first path and drops the rest: a queued list of "a" and "b" gives "a", and "b" is
    // not kept for a later call. An empty list gives a null string, like a cancel.
    if (state().recording)
        return next_files(title, filter).value(0);
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString Prompt::save_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter)
{
    if (state().recording)
        return next_files(title, filter).value(0);
    return QFileDialog::getSaveFileName(parent, title, dir, filter);
}

int Prompt::exec(QDialog& dialog)
{
    if (state().recording) {
        record(QStringLiteral("dialog"), dialog.windowTitle(), QString());
        if (state().dialogs.isEmpty())
            return QDialog::Rejected;
        // The handler gets the real dialog and can fill it in before returning the result. It
        // leaves the queue before it runs, so a dialog opened from inside it takes the next
        // handler.
        return state().dialogs.dequeue()(dialog);
    }
    return dialog.exec();
}

void Prompt::progress(QWidget* parent, const QString& title, const QString& label,
                      const std::function<void(const Progress&)>& work)
{
    if (state().recording) {
        state().progress_shown.append(Shown{QStringLiteral("progress"), title, label});
        // The work still runs while recording, only without a visible dialog; -1 is passed when no
        // cancel is queued.
        const qint64 stop_at = state().progress_cancels.isEmpty() ? -1 : state().progress_cancels.dequeue();
        ProgressDialog::run_hidden(work, stop_at);
        return;
    }
    ProgressDialog::run(parent, title, label, work);
}

void Prompt::open_url(const QUrl& url)
{
    if (state().recording) {
        state().urls.append(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void Prompt::start_recording()
{
    // Drops old logs and unused answers. The flag must be set afterwards, since a new State has it
    // false.
    state() = State();
    state().recording = true;
}

bool Prompt::recording()
{
    return state().recording;
}

void Prompt::queue_question(bool yes)
{
    state().questions.enqueue(yes);
}

void Prompt::queue_files(const QStringList& paths)
{
    state().files.enqueue(paths);
}

void Prompt::queue_dialog(std::function<int(QDialog&)> handler)
{
    state().dialogs.enqueue(std::move(handler));
}

void Prompt::queue_progress_cancel(qint64 after_bytes)
{
    state().progress_cancels.enqueue(after_bytes);
}

QList<Prompt::Shown>& Prompt::progress_shown()
{
    return state().progress_shown;
}

QList<Prompt::Shown>& Prompt::shown()
{
    // A modifiable reference: a test can clear the log between steps without losing queued
    // answers.
    return state().shown;
}

QList<QUrl>& Prompt::opened_urls()
{
    return state().urls;
}

QStringList& Prompt::file_filters()
{
    return state().filters;
}

int Prompt::pending_answers()
{
    // Zero means that every queued answer was used, which lets a test notice a prompt that did not
    // come.
    return state().questions.size() + state().files.size() + state().dialogs.size() + state().progress_cancels.size();
}
