/*
 * Runs long work through AsyncTask and shows its progress. The worker's reports go into the
 * atomics of a State, which a timer copies to the dialog. In the other direction, cancelling sets
 * stop, and the worker learns of it as the false returned by its next report. Nothing is
 * interrupted by force, so work that does not report cannot be stopped.
 */
#include "ui/dialogs/ProgressDialog.h"

#include "ui/AsyncTask.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Short operations finish before the dialog would only flash up.
constexpr int show_after_ms = 400;
constexpr int refresh_ms = 50;
// QProgressBar counts in int, so bytes are scaled to this fixed range instead of being passed on.
constexpr int steps = 1000;

} // namespace

// The callbacks hold a pointer to this State, so it must outlive the Progress returned.
Progress ProgressDialog::State::progress()
{
    return Progress(
        [this](qint64 done_now, qint64 total_now) {
            done = done_now;
            total = total_now;
            // Once set, stop is not taken back, so later reports get false as well.
            if (stop_at >= 0 && done_now >= stop_at)
                stop = true;
            return !stop;
        },
        [this] { committed = true; });
}

ProgressDialog::ProgressDialog(const QString& title, const QString& label, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("progress_dialog"));
    style_dialog_controls(this);
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    label_text = new QLabel(label, this);
    label_text->setObjectName(QStringLiteral("label_text"));
    layout->addWidget(label_text);
    progress_bar = new QProgressBar(this);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, steps);
    progress_bar->setMinimumWidth(360);
    layout->addWidget(progress_bar);
    cancel_button = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    layout->addWidget(cancel_button, 0, Qt::AlignRight);
    connect(cancel_button, &QPushButton::clicked, this, &ProgressDialog::reject);
}

void ProgressDialog::set_bytes(qint64 done, qint64 total)
{
    // Clamping keeps a count beyond the total at full. 512 of 2048 bytes give 512 * 1000 / 2048 =
    // 250; an unknown total of 0 shows an empty bar.
    const qint64 value = total > 0 ? std::clamp(done, qint64(0), total) * steps / total : 0;
    progress_bar->setValue(int(value));
}

void ProgressDialog::set_cancellable(bool cancellable)
{
    cancel_button->setEnabled(cancellable);
}

void ProgressDialog::reject()
{
    // The dialog closes when the work has ended, not before.
    if (cancel_button->isEnabled() && on_cancel_)
        on_cancel_();
}

void ProgressDialog::run(QWidget* parent, const QString& title, const QString& label,
                         const std::function<void(const Progress&)>& work)
{
    State state;
    const Progress progress = state.progress();
    ProgressDialog dialog(title, label, parent);
    // Disabling the button also makes reject() ignore further attempts.
    dialog.on_cancel_ = [&] {
        state.stop = true;
        dialog.set_cancellable(false);
    };
    QTimer refresh;
    connect(&refresh, &QTimer::timeout, &dialog, [&] {
        dialog.set_bytes(state.done, state.total);
        if (state.committed)
            dialog.set_cancellable(false);
    });
    refresh.start(refresh_ms);
    // The lambdas refer to locals of this function, so this call must not return before the work
    // has ended. The dialog then goes away with the scope.
    AsyncTask::run([&] { work(progress); }, show_after_ms, [&] {
        dialog.set_bytes(state.done, state.total);
        dialog.show();
    });
}

void ProgressDialog::run_hidden(const std::function<void(const Progress&)>& work, qint64 stop_at)
{
    State state;
    state.stop_at = stop_at;
    const Progress progress = state.progress();
    AsyncTask::run([&] { work(progress); });
}
