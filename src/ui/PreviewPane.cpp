/*
 * Shows one document at a time in a stack of widgets and has its content read and rendered on a
 * pool thread. The members belong to the GUI thread; a job gets copies and shares just the counter
 * `latest_`. Opening, paging, zooming and refitting end in `_request`, which takes the next number
 * and starts a job, and `_apply` puts the result on screen if that number is still the newest. The
 * invoice view can cover the normal content page, and `_show_content_page` decides which of the
 * two is in front.
 */
#include "ui/PreviewPane.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>

namespace {

using DocumentPreview::Content;
using DocumentPreview::Kind;

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr double kZoomStep = 1.25;

// Jobs of their own, so that rendering never waits behind other work of the
// global pool; QtPdf runs one library call at a time anyway. Owned by the
// application, which waits for a job still running when it ends.
QThreadPool* render_pool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

// CSV rows as a table; the first row gives the headings.
class RowsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes the rows by value, so that the heading row can be taken out without touching the
    // caller's list. The reset has to enclose the changes of all three fields.
    void set_rows(QVector<QStringList> rows)
    {
        beginResetModel();
        header_ = rows.isEmpty() ? QStringList() : rows.takeFirst();
        rows_ = std::move(rows);
        columns_ = header_.size();
        // Rows may differ in length: three headings and a row of five cells give five columns, the
        // last two without a heading.
        for (const QStringList& row : qAsConst(rows_))
            columns_ = qMax(columns_, int(row.size()));
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : rows_.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : columns_;
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        const QStringList& row = rows_.at(index.row());
        // A row shorter than the widest one is filled up with empty cells instead of being read
        // past its end.
        return index.column() < row.size() ? row.at(index.column()) : QString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        if (orientation == Qt::Horizontal)
            return section < header_.size() ? header_.at(section) : QString();
        return section + 1;
    }

private:
    QStringList header_;
    QVector<QStringList> rows_;
    int columns_ = 0;
};

// Room around a page for its edge and shadow.
constexpr int kSheetMargin = 8;

// A page as a white sheet with a visible edge and a shadow, so that it stands
// out from a dark window as from a light one.
QPixmap paper_sheet(const QImage& page)
{
    // A page of 600 x 800 gives a sheet of 616 x 816. `_fit_width` takes the same margin off, so a
    // fitted sheet still fits.
    QPixmap sheet(page.width() + 2 * kSheetMargin, page.height() + 2 * kSheetMargin);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    const QRect paper(kSheetMargin, kSheetMargin, page.width(), page.height());
    // Painted first and moved by 3 pixels, so that the paper leaves only a strip at the right and
    // bottom. The offset has to stay below the margin, or the shadow is cut.
    painter.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 110));
    painter.fillRect(paper, Qt::white);
    painter.drawImage(paper.topLeft(), page);
    painter.setPen(QColor(0x8a, 0x8a, 0x8a));
    // A one pixel pen draws the right line at x + width. For a page 600 wide the paper covers 8 to
    // 607 and the side lines fall on 7 and 608, so the edge hides nothing of the page.
    painter.drawRect(paper.adjusted(-1, -1, 0, 0));
    return sheet;
}

QPushButton* small_button(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// Builds the widgets once; the other methods fill them and choose the page of the stack. Signals
// are connected after the starting values are set, and `clear` comes last because it touches
// widgets from all over the pane.
PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent), latest_(std::make_shared<std::atomic<int>>(0))
{
    setObjectName(QStringLiteral("preview"));
    // Narrow if need be: the detail panel beside it keeps its width, the
    // controls are cut at the right rather than pushing the details away.
    setMinimumWidth(kMinimumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);

    preview_title = new QLabel(this);
    preview_title->setObjectName(QStringLiteral("preview_title"));
    preview_title->setTextFormat(Qt::PlainText);
    QFont bold = preview_title->font();
    bold.setBold(true);
    preview_title->setFont(bold);
    // A long name is cut, it does not widen the pane.
    preview_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(preview_title);

    preview_invoice_bar = new QWidget(this);
    preview_invoice_bar->setObjectName(QStringLiteral("preview_invoice_bar"));
    auto* invoice_layout = new QVBoxLayout(preview_invoice_bar);
    invoice_layout->setContentsMargins(0, 0, 0, 0);
    preview_invoice_warning = new QLabel(preview_invoice_bar);
    preview_invoice_warning->setObjectName(QStringLiteral("preview_invoice_warning"));
    preview_invoice_warning->setTextFormat(Qt::PlainText);
    preview_invoice_warning->setWordWrap(true);
    preview_invoice_warning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Red on light red in either theme: a payment to a strange account must not be overlooked.
    preview_invoice_warning->setStyleSheet(
        QStringLiteral("QLabel { background: #fde8e8; color: #8a1010; font-weight: bold; padding: 6px; }"));
    invoice_layout->addWidget(preview_invoice_warning);
    auto* invoice_row = new QHBoxLayout;
    preview_invoice_btn = small_button(QStringLiteral("E-Rechnung anzeigen"), QStringLiteral("preview_invoice_btn"),
                                       preview_invoice_bar);
    preview_invoice_btn->setCheckable(true);
    invoice_row->addWidget(preview_invoice_btn);
    invoice_row->addStretch();
    invoice_layout->addLayout(invoice_row);
    preview_invoice_bar->hide();
    layout->addWidget(preview_invoice_bar);

    preview_stack = new QStackedWidget(this);
    preview_stack->setObjectName(QStringLiteral("preview_stack"));
    layout->addWidget(preview_stack, 1);

    preview_note = new QLabel(preview_stack);
    preview_note->setObjectName(QStringLiteral("preview_note"));
    preview_note->setTextFormat(Qt::PlainText);
    preview_note->setWordWrap(true);
    preview_note->setAlignment(Qt::AlignCenter);
    preview_stack->addWidget(preview_note);

    preview_picture_page = new QWidget(preview_stack);
    preview_picture_page->setObjectName(QStringLiteral("preview_picture_page"));
    auto* picture_layout = new QVBoxLayout(preview_picture_page);
    picture_layout->setContentsMargins(0, 0, 0, 0);
    preview_controls = new QWidget(preview_picture_page);
    preview_controls->setObjectName(QStringLiteral("preview_controls"));
    auto* controls = new QHBoxLayout(preview_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    preview_prev_btn = small_button(QStringLiteral("Zurück"), QStringLiteral("preview_prev_btn"), preview_controls);
    preview_page_label = new QLabel(preview_controls);
    preview_page_label->setObjectName(QStringLiteral("preview_page_label"));
    preview_next_btn = small_button(QStringLiteral("Weiter"), QStringLiteral("preview_next_btn"), preview_controls);
    preview_zoom_out_btn = small_button(QStringLiteral("−"), QStringLiteral("preview_zoom_out_btn"), preview_controls);
    preview_zoom_label = new QLabel(preview_controls);
    preview_zoom_label->setObjectName(QStringLiteral("preview_zoom_label"));
    preview_zoom_in_btn = small_button(QStringLiteral("+"), QStringLiteral("preview_zoom_in_btn"), preview_controls);
    preview_fit_btn = small_button(QStringLiteral("Seitenbreite"), QStringLiteral("preview_fit_btn"), preview_controls);
    preview_fit_btn->setCheckable(true);
    preview_fit_btn->setChecked(fit_);
    controls->addWidget(preview_prev_btn);
    controls->addWidget(preview_page_label);
    controls->addWidget(preview_next_btn);
    controls->addStretch();
    controls->addWidget(preview_zoom_out_btn);
    controls->addWidget(preview_zoom_label);
    controls->addWidget(preview_zoom_in_btn);
    controls->addWidget(preview_fit_btn);
    preview_controls->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    picture_layout->addWidget(preview_controls);
    preview_scroll = new QScrollArea(preview_picture_page);
    preview_scroll->setObjectName(QStringLiteral("preview_scroll"));
    preview_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    preview_image = new QLabel(preview_scroll);
    preview_image->setObjectName(QStringLiteral("preview_image"));
    // The scroll area leaves the label's size alone, so `_apply` has to resize the label to each
    // new picture.
    preview_scroll->setWidget(preview_image);
    picture_layout->addWidget(preview_scroll, 1);
    preview_stack->addWidget(preview_picture_page);

    preview_text = new QPlainTextEdit(preview_stack);
    preview_text->setObjectName(QStringLiteral("preview_text"));
    preview_text->setReadOnly(true);
    preview_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_stack->addWidget(preview_text);

    preview_table = new QTableView(preview_stack);
    preview_table->setObjectName(QStringLiteral("preview_table"));
    table_model_ = new RowsModel(preview_table);
    preview_table->setModel(table_model_);
    preview_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_stack->addWidget(preview_table);

    preview_info_page = new QWidget(preview_stack);
    preview_info_page->setObjectName(QStringLiteral("preview_info_page"));
    auto* info_layout = new QVBoxLayout(preview_info_page);
    preview_info = new QLabel(preview_info_page);
    preview_info->setObjectName(QStringLiteral("preview_info"));
    preview_info->setTextFormat(Qt::PlainText);
    preview_info->setWordWrap(true);
    preview_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info_layout->addWidget(preview_info);
    auto* open_row = new QHBoxLayout;
    preview_open_btn = small_button(QStringLiteral("Öffnen"), QStringLiteral("preview_open_btn"), preview_info_page);
    preview_open_btn->setMinimumHeight(28);
    open_row->addWidget(preview_open_btn);
    open_row->addStretch();
    info_layout->addLayout(open_row);
    info_layout->addStretch();
    preview_stack->addWidget(preview_info_page);

    preview_invoice = new QTextBrowser(preview_stack);
    preview_invoice->setObjectName(QStringLiteral("preview_invoice"));
    // Nothing in an invoice is followed: no links, no pictures from anywhere.
    preview_invoice->setOpenLinks(false);
    preview_invoice->setOpenExternalLinks(false);
    preview_stack->addWidget(preview_invoice);

    preview_remark = new QLabel(this);
    preview_remark->setObjectName(QStringLiteral("preview_remark"));
    preview_remark->setTextFormat(Qt::PlainText);
    preview_remark->setWordWrap(true);
    preview_remark->hide();
    layout->addWidget(preview_remark);

    // Each resize starts the 150 ms again, so a steady drag of the window's edge ends in one
    // rendering instead of one per step.
    refit_timer_ = new QTimer(this);
    refit_timer_->setObjectName(QStringLiteral("preview_refit_timer"));
    refit_timer_->setSingleShot(true);
    refit_timer_->setInterval(150);
    connect(refit_timer_, &QTimer::timeout, this, [this] {
        if (fit_ && (kind_ == Kind::Pdf || kind_ == Kind::Image) && _fit_width() != requested_fit_)
            _request();
    });

    connect(preview_prev_btn, &QPushButton::clicked, this, [this] { previous_page(); });
    connect(preview_next_btn, &QPushButton::clicked, this, [this] { next_page(); });
    connect(preview_zoom_in_btn, &QPushButton::clicked, this, [this] { zoom_in(); });
    connect(preview_zoom_out_btn, &QPushButton::clicked, this, [this] { zoom_out(); });
    connect(preview_fit_btn, &QPushButton::toggled, this, [this](bool on) { set_fit_width(on); });
    connect(preview_open_btn, &QPushButton::clicked, this, [this] { emit open_requested(); });
    connect(preview_invoice_btn, &QPushButton::toggled, this, [this](bool on) { show_invoice(on); });

    clear();
}

// The jobs hold the counter through their own shared pointer and do not touch the pane, so they
// may outlive it. The watchers are children and go with it, so no result arrives afterwards.
PreviewPane::~PreviewPane()
{
    // Jobs still queued see that they are no longer wanted.
    ++*latest_;
}

// The invoice state goes first, so that the request asks for this document's invoice. The kind
// stays Note until the result is in, which keeps paging and zooming from acting on a document not
// read yet. Zoom and fitting carry over from the document before.
void PreviewPane::show_document(const Document& document, const QString& local_path)
{
    _reset_invoice();
    document_ = document;
    path_ = local_path;
    page_ = 0;
    page_count_ = 0;
    kind_ = Kind::Note;
    preview_title->setText(document.name);
    _show_note_page(QStringLiteral("Vorschau wird geladen…"));
    _request();
}

// `busy_` is set although no job runs here: `show_document`, `show_note` or `clear` has to follow
// to end this state. Moving the counter on drops what is still being rendered for the former
// document.
void PreviewPane::show_waiting(const Document& document)
{
    _reset_invoice();
    ++*latest_;
    document_ = document;
    path_.clear();
    kind_ = Kind::Note;
    busy_ = true;
    preview_title->setText(document.name);
    _show_note_page(QStringLiteral("Vorschau wird geladen…"));
}

void PreviewPane::show_note(const Document& document, const QString& text)
{
    _reset_invoice();
    ++*latest_;
    document_ = document;
    path_.clear();
    kind_ = Kind::Note;
    busy_ = false;
    preview_title->setText(document.name);
    _show_note_page(text);
    emit shown();
}

void PreviewPane::clear()
{
    _reset_invoice();
    ++*latest_;
    document_.reset();
    path_.clear();
    kind_ = Kind::Note;
    busy_ = false;
    page_ = 0;
    page_count_ = 0;
    preview_title->clear();
    _show_note_page(QStringLiteral("Kein Dokument ausgewählt."));
}

void PreviewPane::next_page()
{
    // `page_` counts from 0: with 3 pages, page 2 is the last, as 2 + 1 >= 3. The buttons are
    // refreshed only when a result arrives, so this test is what stops quick clicks.
    if (kind_ != Kind::Pdf || page_ + 1 >= page_count_)
        return;
    // The label keeps the page on screen until the new one is there.
    ++page_;
    _request();
}

void PreviewPane::previous_page()
{
    if (kind_ != Kind::Pdf || page_ <= 0)
        return;
    --page_;
    _request();
}

void PreviewPane::zoom_in()
{
    if (kind_ != Kind::Pdf && kind_ != Kind::Image)
        return;
    // Starts from the zoom last shown, which `_apply` takes from the result: a page fitted at 0.8
    // goes to 1.0. Fitting has to be off before the request, or a width to fit would be sent along
    // with the new zoom.
    zoom_ = qMin(kMaxZoom, zoom_ * kZoomStep);
    set_fit_width(false);
    _request();
}

void PreviewPane::zoom_out()
{
    if (kind_ != Kind::Pdf && kind_ != Kind::Image)
        return;
    zoom_ = qMax(kMinZoom, zoom_ / kZoomStep);
    set_fit_width(false);
    _request();
}

// A call that differs from the button only flips the button; its toggled signal leads back here at
// once, and that second pass changes `fit_`. Switching off renders nothing by itself, so `zoom_in`
// and `zoom_out` can call this and then make a single request.
void PreviewPane::set_fit_width(bool fit)
{
    if (preview_fit_btn->isChecked() != fit) {
        preview_fit_btn->setChecked(fit); // comes back here through toggled
        return;
    }
    if (fit_ == fit)
        return;
    fit_ = fit;
    if (fit_ && (kind_ == Kind::Pdf || kind_ == Kind::Image))
        _request();
}

void PreviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fit_ && document_)
        refit_timer_->start();
}

int PreviewPane::_fit_width() const
{
    // Room for a vertical scroll bar, so that a fitted page needs no horizontal one.
    // Measured on the stack: the picture page has no size of its own while another page is shown.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, preview_scroll);
    // A stack 500 wide with a frame of 1 and a bar of 16 leaves 500 - 2 - 16 - 4 - 16 = 462. The
    // floor of 100 keeps the value positive in a very narrow pane, as 0 is what `_request` sends
    // when nothing is to be fitted.
    return qMax(100, preview_stack->contentsRect().width() - 2 * preview_scroll->frameWidth() - bar - 4
                         - 2 * kSheetMargin);
}

void PreviewPane::_request()
{
    // After `clear`, `show_waiting` and `show_note` the path is empty, so a late call starts
    // nothing and leaves `busy_` as it is.
    if (!document_ || path_.isEmpty())
        return;
    const int generation = ++*latest_;
    busy_ = true;
    DocumentPreview::Request request;
    request.path = path_;
    request.page = page_;
    request.zoom = zoom_;
    request.fit_width = fit_ ? _fit_width() : 0;
    requested_fit_ = request.fit_width;
    // Once a result has brought the invoice, later renderings of the same document do not ask for
    // it again.
    request.read_invoice = !invoice_read_;
    if (document_)
        request.supplier = document_->supplier;

    auto* watcher = new QFutureWatcher<Content>(this);
    // Connected before the future is set, so that a job which ends at once is not missed. The
    // watcher is freed whether or not its result is used.
    connect(watcher, &QFutureWatcher<Content>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == latest_->load())
            _apply(watcher->result());
    });
    const std::shared_ptr<std::atomic<int>> latest = latest_;
    // Runs on a pool thread, hence the copies: it must not reach for `this` or a widget.
    watcher->setFuture(QtConcurrent::run(render_pool(), [request, latest, generation] {
        // The empty result is not shown: the counter only rises, so a number outdated here is
        // outdated in the finished handler too.
        if (latest->load() != generation)
            return Content(); // superseded before it started
        return DocumentPreview::load(request);
    }));
}

// Makes the pane agree with the newest result. The order counts: first the invoice state, then the
// page for the content, then `content_page_`, and after that the choice between the two views.
void PreviewPane::_apply(const Content& content)
{
    busy_ = false;
    kind_ = content.kind;
    preview_remark->hide();
    // A result without an invoice reading leaves the stored invoice and the chosen view alone, so
    // a refit behind the invoice view does not close it.
    if (content.invoice_read) {
        invoice_read_ = true;
        invoice_html_ = content.invoice_html;
        invoice_warnings_ = content.invoice_warnings;
        preview_invoice->setHtml(invoice_html_);
        // An XML file reads as the invoice; a PDF keeps its pages, which the
        // supplier laid out, with the invoice one click away.
        showing_invoice_ = has_invoice() && content.kind == Kind::Text;
    }
    switch (content.kind) {
    case Kind::Note:
        _show_note_page(content.note);
        break;
    case Kind::Pdf:
    case Kind::Image:
        // The result's numbers replace the requested ones, so that label, buttons and the next
        // zoom step go by what was rendered.
        page_ = content.page;
        page_count_ = content.page_count;
        zoom_ = content.zoom;
        preview_image->setPixmap(content.kind == Kind::Pdf ? paper_sheet(content.image)
                                                           : QPixmap::fromImage(content.image));
        preview_image->resize(preview_image->pixmap(Qt::ReturnByValue).size());
        preview_stack->setCurrentWidget(preview_picture_page);
        break;
    case Kind::Text:
        preview_text->setPlainText(content.text);
        preview_stack->setCurrentWidget(preview_text);
        break;
    case Kind::Table:
        static_cast<RowsModel*>(table_model_)->set_rows(content.rows);
        preview_stack->setCurrentWidget(preview_table);
        break;
    case Kind::Other: {
        // A size from the record wins, even 0; without one the file itself is asked.
        const qint64 size = document_ && document_->size ? *document_->size : QFileInfo(path_).size();
        QStringList lines;
        lines << QStringLiteral("Name: ") + (document_ ? document_->name : QString());
        lines << QStringLiteral("Typ: ") + (document_ ? document_->typ : QString());
        if (!content.format.isEmpty())
            lines << QStringLiteral("Format: ") + content.format;
        lines << QStringLiteral("Größe: ") + DocumentPreview::format_size(size);
        const QString date = document_ ? document_->gueltig_ab : QString();
        lines << QStringLiteral("Gültig ab: ") + (date.isEmpty() ? QStringLiteral("-") : date);
        preview_info->setText(lines.join(QLatin1Char('\n')));
        preview_stack->setCurrentWidget(preview_info_page);
        break;
    }
    }
    if (content.kind != Kind::Note && !content.note.isEmpty()) {
        preview_remark->setText(content.note);
        preview_remark->show();
    }
    // Remembered before the invoice may cover it, so that `show_invoice(false)` finds the way back
    // without loading again.
    content_page_ = preview_stack->currentWidget();
    _show_content_page();
    _update_controls();
    emit shown();
}

// Works through the button like `set_fit_width`. Nothing is loaded: both views are already filled
// and only the stack changes.
void PreviewPane::show_invoice(bool on)
{
    if (preview_invoice_btn->isChecked() != on) {
        preview_invoice_btn->setChecked(on); // comes back here through toggled
        return;
    }
    if (!has_invoice() || showing_invoice_ == on)
        return;
    showing_invoice_ = on;
    _show_content_page();
}

void PreviewPane::_show_content_page()
{
    const bool invoice = has_invoice() && kind_ != Kind::Note;
    preview_invoice_bar->setVisible(invoice);
    if (!invoice)
        return;
    {
        // Here the button follows the state. Unblocked, its toggled signal would enter
        // `show_invoice` in the middle of this method.
        const QSignalBlocker blocker(preview_invoice_btn);
        preview_invoice_btn->setChecked(showing_invoice_);
    }
    // The text names the view a click leads to, not the one shown.
    preview_invoice_btn->setText(showing_invoice_ ? (kind_ == Kind::Pdf ? QStringLiteral("PDF-Seiten anzeigen")
                                                                         : QStringLiteral("XML anzeigen"))
                                                  : QStringLiteral("E-Rechnung anzeigen"));
    // The invoice's view carries the warnings itself.
    preview_invoice_warning->setText(invoice_warnings_.join(QLatin1Char('\n')));
    preview_invoice_warning->setVisible(!invoice_warnings_.isEmpty() && !showing_invoice_);
    if (showing_invoice_)
        preview_stack->setCurrentWidget(preview_invoice);
    else if (content_page_)
        preview_stack->setCurrentWidget(content_page_);
}

// Needed before a new document: leftover HTML would make `has_invoice` true for it, and a set
// `invoice_read_` would keep its invoice from being requested. The button's checked state stays,
// as `_show_content_page` sets it when the bar returns.
void PreviewPane::_reset_invoice()
{
    invoice_read_ = false;
    invoice_html_.clear();
    invoice_warnings_.clear();
    showing_invoice_ = false;
    content_page_ = nullptr;
    preview_invoice->clear();
    preview_invoice_warning->clear();
    preview_invoice_bar->hide();
}

// Serves the waiting text, messages and the empty pane alike. The picture is released here, while
// text and table are merely covered until a later result replaces them.
void PreviewPane::_show_note_page(const QString& text)
{
    preview_note->setText(text);
    preview_image->clear();
    preview_remark->hide();
    preview_invoice_bar->hide();
    preview_stack->setCurrentWidget(preview_note);
}

void PreviewPane::_update_controls()
{
    const bool pdf = kind_ == Kind::Pdf;
    preview_prev_btn->setVisible(pdf);
    preview_next_btn->setVisible(pdf);
    preview_page_label->setVisible(pdf);
    preview_prev_btn->setEnabled(pdf && page_ > 0);
    preview_next_btn->setEnabled(pdf && page_ + 1 < page_count_);
    preview_page_label->setText(pdf ? QStringLiteral("Seite %1 von %2").arg(page_ + 1).arg(page_count_) : QString());
    // Rounded, not cut: 0.29 * 100 comes out just under 29 and would read 28 %. The second percent
    // sign has no digit after it, so arg leaves it alone.
    preview_zoom_label->setText(QStringLiteral("%1 %").arg(int(std::lround(zoom_ * 100))));
}
