/*
 * Turns the application dark and adjusts single dialogs to that look. The application's palette is
 * set first, then a style sheet generated from a table of rules. That sheet also serves as the
 * shared state: a dialog is adjusted only when the application has a non-empty sheet, so the dark
 * look has to be applied before the dialogs are built. Without it they stay as they are.
 */
#include "ui/Theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <initializer_list>
#include <utility>

namespace {

// One block of the style sheet. Six declarations are the limit, as a seventh would not compile; a
// rule that needs more means enlarging the array. The order of the table becomes the order of the
// sheet, where the later of two equally specific rules wins.
struct Rule {
    const char* selector;
    const char* declarations[6]; // unused places stay null
};

// Kept as a table so each declaration stays readable and easy to compare.
const Rule dark_rules[] = {
    {"*", {"color: #eaeaea"}},
    {"QWidget", {"background: #0f0f10"}},
    {"QGroupBox",
     {"border: 1px solid #2a2a2a", "border-radius: 10px", "margin-top: 14px", "padding: 12px", "font-weight: 600",
      "color: #dfe2e7"}},
    {"QGroupBox::indicator",
     {"width: 16px", "height: 16px", "border: 1px solid #2b7bff", "border-radius: 4px", "background: #14161b",
      "margin-right: 6px"}},
    {"QGroupBox::indicator:checked", {"background: #2b7bff"}},
    // One colon: Qt reads it as the title sub-control all the same.
    {"QGroupBox:title", {"subcontrol-origin: margin", "left: 10px", "padding: 0 4px"}},
    {"QLabel", {"color: #dfe2e7"}},
    {"QLineEdit, QTextEdit, QDateEdit, QComboBox",
     {"background: #14161b", "border: 1px solid #2a2a2a", "border-radius: 8px", "padding: 6px 8px",
      "selection-background-color: #2b7bff", "color: #eaeaea"}},
    {"QDateEdit::drop-down, QComboBox::drop-down",
     {"subcontrol-origin: padding", "subcontrol-position: top right", "width: 24px", "border-left: 1px solid #2a2a2a"}},
    {"QComboBox QAbstractItemView",
     {"background: #14161b", "selection-background-color: #2b7bff", "selection-color: #ffffff"}},
    {"QPushButton",
     {"background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2151c5, stop:1 #1d3f9b)",
      "border: 1px solid #2a64d8", "color: #f5f7fb", "padding: 8px 14px", "border-radius: 10px", "font-weight: 600"}},
    {"QPushButton:hover", {"background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2b7bff, stop:1 #2465d7)"}},
    {"QPushButton:disabled", {"background: #22252c", "color: #7a7f88", "border: 1px solid #2a2a2a"}},
    {"QListWidget, QTreeWidget, QTableWidget",
     {"background: #111114", "border: 1px solid #2a2a2a", "border-radius: 8px", "alternate-background-color: #16181c"}},
    {"QListWidget::item, QTreeWidget::item", {"padding: 6px"}},
    {"QListWidget::item:selected, QTreeWidget::item:selected", {"background: #2b7bff", "color: #ffffff"}},
    {"QHeaderView::section", {"background: #181b22", "border: 1px solid #2a2a2a", "padding: 6px", "border-radius: 0"}},
    {"QScrollBar:vertical, QScrollBar:horizontal",
     {"background: #0f0f10", "width: 12px", "height: 12px", "margin: 2px", "border: 1px solid #2a2a2a",
      "border-radius: 6px"}},
    {"QScrollBar::handle", {"background: #2b7bff", "border-radius: 6px", "min-height: 20px", "min-width: 20px"}},
    {"QScrollBar::add-line, QScrollBar::sub-line", {"background: transparent", "height: 0", "width: 0"}},
    {"QToolBar", {"background: #0f0f10", "border: 0", "spacing: 6px"}},
    {"QToolButton", {"background: #14161b", "border: 1px solid #2a2a2a", "border-radius: 8px", "padding: 6px 10px"}},
    {"QToolButton:hover", {"background: #1c1f26"}},
};

// Writes one line per rule and adds the semicolons, so the table entries go without them. The rule
// for QLabel, for example, becomes "QLabel { color: #dfe2e7; }", and several declarations are
// separated by a blank.
QString dark_style_sheet()
{
    QStringList rules;
    for (const Rule& rule : dark_rules) {
        QStringList declarations;
        // Goes over all six places and skips the null ones, which would otherwise be read as
        // strings.
        for (const char* declaration : rule.declarations)
            if (declaration)
                declarations << QString::fromUtf8(declaration) + QLatin1Char(';');
        rules << QString::fromUtf8(rule.selector) + QStringLiteral(" { ") + declarations.join(QLatin1Char(' ')) +
                     QStringLiteral(" }");
    }
    return rules.join(QLatin1Char('\n'));
}

} // namespace

// May be called again on an application that is already dark: the palette is set anew and the
// sheet rebuilt.
void apply_dark_palette(QApplication* app)
{
    const std::pair<QPalette::ColorRole, const char*> colours[] = {
        {QPalette::Window, "#0f0f10"},      {QPalette::WindowText, "#eaeaea"},
        {QPalette::Base, "#111114"},        {QPalette::AlternateBase, "#16181c"},
        {QPalette::ToolTipBase, "#16181c"}, {QPalette::ToolTipText, "#eaeaea"},
        {QPalette::Text, "#eaeaea"},        {QPalette::Button, "#1a1d22"},
        {QPalette::ButtonText, "#eaeaea"},  {QPalette::BrightText, "#ff5252"},
        {QPalette::Highlight, "#2b7bff"},   {QPalette::HighlightedText, "#ffffff"},
    };
    // Replacing a sheet that is already set makes Qt revisit every widget it
    // cached rules for, including widgets destroyed without ever being shown,
    // and that crashes. Dropping the sheet first starts with a fresh cache.
    if (!app->styleSheet().isEmpty())
        app->setStyleSheet(QString());

    // Roles not listed keep what the application had.
    QPalette palette = app->palette();
    // Twelve roles in three groups make 36 entries. Disabled gets the same colours as Active, so
    // the palette alone does not grey out disabled controls; for push buttons the sheet does that
    // with its own rule.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto& [role, colour] : colours)
            palette.setColor(group, role, QColor(QString::fromLatin1(colour)));
    app->setPalette(palette);
    // Set on the application, so it also covers widgets created later.
    app->setStyleSheet(dark_style_sheet());
}

// Replaces any sheet the dialog itself had. Sheet and palette pass down to the children, including
// those added afterwards, so a constructor can call this before it creates its controls. Must stay
// outside a namespace, because Q_INIT_RESOURCE does not work inside one.
void style_dialog_controls(QWidget* dialog)
{
    // An empty application sheet stands for the light look.
    if (qApp->styleSheet().isEmpty())
        return;
    // The library is static: its pictures are registered by hand.
    Q_INIT_RESOURCE(dialog_images);
    // The dark sheet's drop-down replaces the style's own arrow: a light one of ours.
    dialog->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #2b7bff; border-radius: 4px;"
        " background: #14161b; }\n"
        "QCheckBox::indicator:checked { background: #2b7bff; }\n"
        "QCheckBox::indicator:disabled { border: 1px solid #3a3d44; }\n"
        "QComboBox::down-arrow, QDateEdit::down-arrow {"
        " image: url(:/lieferantenregister/arrow-down-light.png); width: 10px; height: 6px; }\n"
        "QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled {"
        " image: url(:/lieferantenregister/arrow-down-disabled.png); }"));
    // Links in rich text take their colour from the palette. The application's dark palette does
    // not list the two link roles, so they are set here, in lighter shades that can be read on the
    // dark background.
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Link, QColor(0x7f, 0xb2, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xb5, 0x9c, 0xff));
    dialog->setPalette(palette);
}
