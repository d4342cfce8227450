#pragma once

#include "common/Progress.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// Shows what a long operation is doing and how far it is, by bytes, and offers
// "Abbrechen" while stopping is safe.
class ProgressDialog final : public QDialog {
    Q_OBJECT
public:
    // What the worker reports, read on the window's thread.
    struct State {
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> committed{false};
        // Stop once this many bytes are done (-1: never); set before the work starts.
        qint64 stop_at = -1;
        // Hands the reports of the worker to this state.
        Progress progress();
    };

    ProgressDialog(const QString& title, const QString& label, QWidget* parent = nullptr);

    void set_bytes(qint64 done, qint64 total);
    void set_cancellable(bool cancellable);

    // Runs `work` on a worker thread; the dialog shows when it takes a moment.
    // Rethrows what `work` threw, OperationCancelled after "Abbrechen".
    static void run(QWidget* parent, const QString& title, const QString& label,
                    const std::function<void(const Progress&)>& work);
    // The same without a dialog, stopping once `stop_at` bytes are done.
    static void run_hidden(const std::function<void(const Progress&)>& work, qint64 stop_at = -1);

    QLabel* label_text = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* cancel_button = nullptr;

protected:
    // Escape and the title bar's close button stop the work like "Abbrechen".
    void reject() override;

private:
    std::function<void()> on_cancel_;
};
