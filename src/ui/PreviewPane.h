#pragma once

#include "content/DocumentPreview.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QAbstractTableModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QTextBrowser;
class QTimer;

// Shows one document beside the detail panel: PDF pages, images, text and
// CSV, or what is known about anything else. Reading and rendering run on a
// pool thread; only the newest request is ever shown.
class PreviewPane final : public QWidget {
    Q_OBJECT
public:
    // The record the pane stands for, in display texts.
    struct Document {
        qint64 id = 0;
        QString name;
        QString typ;        // display name of the document type
        std::optional<qint64> size;
        QString gueltig_ab; // formatted, may be empty
        // The supplier's data an e-invoice's IBAN and VAT ID are compared with.
        std::optional<einvoice::SupplierFacts> supplier;
    };

    // The narrowest the pane gets beside the detail panel.
    static constexpr int kMinimumWidth = 160;

    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;

    // A new document: the old one disappears at once, the new one follows
    // from `local_path` when it is read.
    void show_document(const Document& document, const QString& local_path);
    // The document is being fetched; nothing of the previous one stays.
    void show_waiting(const Document& document);
    void show_note(const Document& document, const QString& text);
    void clear();
    std::optional<qint64> document_id() const { return document_ ? std::optional<qint64>(document_->id) : std::nullopt; }
    // True while a read or render for the shown document is under way.
    bool busy() const { return busy_; }

    void next_page();
    void previous_page();
    void zoom_in();
    void zoom_out();
    void set_fit_width(bool fit);
    // An e-invoice's German view instead of the document as stored, or back.
    void show_invoice(bool on);
    bool has_invoice() const { return !invoice_html_.isEmpty(); }

    QLabel* preview_title = nullptr;
    QStackedWidget* preview_stack = nullptr;
    QLabel* preview_note = nullptr;
    QWidget* preview_picture_page = nullptr;
    QWidget* preview_controls = nullptr;
    QPushButton* preview_prev_btn = nullptr;
    QLabel* preview_page_label = nullptr;
    QPushButton* preview_next_btn = nullptr;
    QPushButton* preview_zoom_out_btn = nullptr;
    QLabel* preview_zoom_label = nullptr;
    QPushButton* preview_zoom_in_btn = nullptr;
    QPushButton* preview_fit_btn = nullptr;
    QScrollArea* preview_scroll = nullptr;
    QLabel* preview_image = nullptr;
    QLabel* preview_remark = nullptr;
    QPlainTextEdit* preview_text = nullptr;
    QTableView* preview_table = nullptr;
    QWidget* preview_info_page = nullptr;
    QLabel* preview_info = nullptr;
    QPushButton* preview_open_btn = nullptr;
    // Shown only for an e-invoice: its warnings and the switch to its view.
    QWidget* preview_invoice_bar = nullptr;
    QLabel* preview_invoice_warning = nullptr;
    QPushButton* preview_invoice_btn = nullptr;
    QTextBrowser* preview_invoice = nullptr;

signals:
    // The result of the newest request is on screen (content or note).
    void shown();
    void open_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _request();
    void _apply(const DocumentPreview::Content& content);
    void _show_note_page(const QString& text);
    void _update_controls();
    void _reset_invoice();
    void _show_content_page();
    int _fit_width() const;

    std::optional<Document> document_;
    QString path_;
    DocumentPreview::Kind kind_ = DocumentPreview::Kind::Note;
    int page_ = 0;
    int page_count_ = 0;
    double zoom_ = 1.0;
    bool fit_ = true;
    int requested_fit_ = 0;
    bool busy_ = false;
    // Numbers the requests; a job that is no longer the newest is dropped,
    // before it starts and when it ends.
    std::shared_ptr<std::atomic<int>> latest_;
    QAbstractTableModel* table_model_ = nullptr;
    QTimer* refit_timer_ = nullptr;
    // The e-invoice of the shown document, read with its first page.
    bool invoice_read_ = false;
    QString invoice_html_;
    QStringList invoice_warnings_;
    bool showing_invoice_ = false;
    QWidget* content_page_ = nullptr;
};
