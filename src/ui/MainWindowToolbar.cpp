// The toolbar with the main menu and the account actions.
#include "ui/MainWindow.h"
#include "ui/DocumentSearchPane.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// Builds the toolbar: a button that opens the main menu, followed by the login and password
// actions. make_action() gives each action its text, object name and parent, and the parent later
// deletes it. The menu is created first and then passed to the helpers and the search pane, so the
// order of the calls shapes the order of its entries. Triggers lead through small lambdas to
// methods of the window, which do the actual work.
QAction* make_action(const QString& text, const QString& object_name, QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(object_name);
    return action;
}

} // namespace

// document_search_pane must already exist, since it is used here to add its menu entries.
void MainWindow::_build_toolbar()
{
    toolbar = new QToolBar(QStringLiteral("Auth"), this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    // Without this a right click would reach the main window, whose standard menu can hide the
    // toolbar and with it the way to the main menu.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar);

    menu_button = new QToolButton(toolbar);
    menu_button->setObjectName(QStringLiteral("menu_button"));
    menu_button->setText(QStringLiteral("\u2261"));
    menu_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The button has no action of its own, so a press opens the menu without delay.
    menu_button->setPopupMode(QToolButton::InstantPopup);
    // The button is the parent because setMenu() does not take ownership; the menu is deleted
    // together with the button.
    auto* menu = new QMenu(menu_button);
    menu->setObjectName(QStringLiteral("main_menu"));

    help_action = make_action(QStringLiteral("Hilfe"), QStringLiteral("help_action"), menu);
    about_action = make_action(QStringLiteral("Über"), QStringLiteral("about_action"), menu);
    backup_action = make_action(QStringLiteral("Backup (Datenordner)"), QStringLiteral("backup_action"), menu);
    restore_action = make_action(QStringLiteral("Restore (Datenordner)"), QStringLiteral("restore_action"), menu);
    export_action = make_action(QStringLiteral("Daten exportieren"), QStringLiteral("export_action"), menu);
    import_action = make_action(QStringLiteral("Daten importieren"), QStringLiteral("import_action"), menu);
    // The order in this list is the order in the menu.
    for (QAction* action : {help_action, about_action, backup_action, restore_action, export_action, import_action})
        menu->addAction(action);
    connect(help_action, &QAction::triggered, this, [this] { show_help(); });
    connect(about_action, &QAction::triggered, this, [this] { show_about(); });
    connect(backup_action, &QAction::triggered, this, [this] { backup_data(); });
    connect(restore_action, &QAction::triggered, this, [this] { restore_data(); });
    // Export and import run the same methods as backup and restore, so a change to backup_data()
    // or restore_data() affects two entries each.
    connect(export_action, &QAction::triggered, this, [this] { backup_data(); });
    connect(import_action, &QAction::triggered, this, [this] { restore_data(); });

    auto* theme_menu = new QMenu(QStringLiteral("Theme"), menu);
    theme_menu->setObjectName(QStringLiteral("theme_menu"));
    theme_dark_action = make_action(QStringLiteral("Dunkel"), QStringLiteral("theme_dark_action"), theme_menu);
    theme_light_action = make_action(QStringLiteral("Hell"), QStringLiteral("theme_light_action"), theme_menu);
    theme_menu->addAction(theme_dark_action);
    theme_menu->addAction(theme_light_action);
    // The text passed on matters: apply_theme() picks the dark palette for exactly "dark" and the
    // standard one for anything else.
    connect(theme_dark_action, &QAction::triggered, this, [this] { apply_theme(QStringLiteral("dark")); });
    connect(theme_light_action, &QAction::triggered, this, [this] { apply_theme(QStringLiteral("light")); });
    menu->addMenu(theme_menu);
    _build_comfort_actions(menu);
    server_mode = new ServerModeControls(*this, this, menu);
    document_search_pane->add_menu_entries(menu);
    _build_change_log_actions(menu);
    _build_archive_actions(menu);
    _build_auditor_export_action(menu);
    _build_expiry_actions(menu);
    _build_price_changes_actions(menu);

    menu_button->setMenu(menu);
    toolbar->addWidget(menu_button);

    // These sit beside the menu, not in it, so the window is their parent.
    login_action = make_action(QStringLiteral("Anmelden (Admin)"), QStringLiteral("login_action"), this);
    change_pw_action = make_action(QStringLiteral("Passwort ändern"), QStringLiteral("change_pw_action"), this);
    connect(login_action, &QAction::triggered, this, [this] { prompt_login(); });
    connect(change_pw_action, &QAction::triggered, this, [this] { prompt_change_password(); });
    toolbar->addAction(login_action);
    toolbar->addAction(change_pw_action);
    // The window owns this action, so it stays alive and connected while it is not on the toolbar.
    manage_users_action =
        make_action(QStringLiteral("Benutzer verwalten…"), QStringLiteral("manage_users_action"), this);
    connect(manage_users_action, &QAction::triggered, this, [this] { prompt_manage_users(); });
    // On the toolbar only while the register is on a server (set_admin_mode).
}
