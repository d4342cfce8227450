/*
 * Checks the keyboard shortcuts of the main window on two levels: how the actions are registered
 * (key, context, owning widget) and what happens when they fire. Ctrl+F is sent as a real key
 * press because focus is what it changes; the other behaviour tests call trigger() on the action,
 * so they do not depend on the window having focus. Message boxes and dialogs are recorded by
 * Prompt, and shown_boxes() returns them as "kind|title|text" strings. That record is shared
 * state, so tests that log in first clear it before the step they measure.
 */
#include "WindowSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

class TestShortcuts : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void keys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<Qt::ShortcutContext>("context");

        QTest::newRow("search") << QStringLiteral("search_shortcut_action") << QStringLiteral("Ctrl+F") << Qt::WindowShortcut;
        QTest::newRow("help") << QStringLiteral("help_shortcut_action") << QStringLiteral("F1") << Qt::WindowShortcut;
        QTest::newRow("save") << QStringLiteral("save_shortcut_action") << QStringLiteral("Ctrl+S") << Qt::WindowShortcut;
        QTest::newRow("upload") << QStringLiteral("upload_shortcut_action") << QStringLiteral("Ctrl+U") << Qt::WindowShortcut;
        QTest::newRow("quit") << QStringLiteral("quit_action") << QStringLiteral("Ctrl+Q") << Qt::WindowShortcut;
        // With this context Del fires only while the focus is in the history tree or one of its
        // children. As a window shortcut it would also compete with Del in the text fields.
        QTest::newRow("delete in the history only")
            << QStringLiteral("delete_history_shortcut_action") << QStringLiteral("Del") << Qt::WidgetWithChildrenShortcut;
    }
    void keys()
    {
        QFETCH(QString, action);
        QFETCH(QString, keys);
        QFETCH(Qt::ShortcutContext, context);
        TempWorkdir dir;
        MainWindow w;
        auto* found = w.findChild<QAction*>(action);
        QVERIFY(found);
        QCOMPARE(found->shortcut(), QKeySequence(keys));
        QCOMPARE(found->shortcutContext(), context);
        // Qt evaluates a shortcut context relative to the widget the action was added to, so the
        // right context on the wrong owner would still leave the key dead or too far-reaching.
        QWidget* owner = context == Qt::WindowShortcut ? static_cast<QWidget*>(&w) : w.history_tree;
        QVERIFY(owner->actions().contains(found));
    }

    void menu_entries_stay_without_shortcuts()
    {
        TempWorkdir dir;
        MainWindow w;
        // Two enabled actions with the same key in one window are ambiguous to Qt, and then
        // neither is triggered. A key on a menu entry as well would therefore disable the shortcut
        // action.
        for (QAction* action : w.menu_button->menu()->actions())
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
    }

    void ctrl_f_puts_the_cursor_in_the_search()
    {
        TempWorkdir dir;
        MainWindow w;
        // Text is needed up front: with an empty field the selection check at the end would prove
        // nothing.
        w.supplier_search->setText(QStringLiteral("Beisp"));
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The focus starts elsewhere, so finding it in the search field later can only be the work
        // of the key press.
        w.supplier_list->setFocus();
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.supplier_search));
        QCOMPARE(w.supplier_search->selectedText(), QStringLiteral("Beisp"));
    }

    void f1_opens_the_help()
    {
        TempWorkdir dir;
        MainWindow w;
        w.help_shortcut_action->trigger();
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("dialog|Hilfe|")});
    }

    void save_and_upload_need_admin_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::newRow("read-only") << false;
        QTest::newRow("admin") << true;
    }
    void save_and_upload_need_admin()
    {
        QFETCH(bool, admin);
        TestWindow s;
        if (admin)
            login_admin(s.w);
        Prompt::shown().clear();
        s.w.notiz_edit->setPlainText(QStringLiteral("Per Tastatur gespeichert"));
        // With the timer stopped, the new text can reach the database only through the save
        // action. Stopping it before the edit would not help if the edit starts it again.
        s.w.auto_save_timer->stop();
        s.w.save_shortcut_action->trigger();
        const SupplierDetail detail = s.w.service->get_supplier_detail(1);
        // One comparison covers both rows: for the admin the stored note must equal the new text,
        // for the read-only row it must differ.
        QCOMPARE(detail.supplier->text_or_empty(QStringLiteral("notizen")) == QStringLiteral("Per Tastatur gespeichert"),
                 admin);
        QCOMPARE(shown_boxes(), admin ? QStringList{QStringLiteral("information|Gespeichert|Daten wurden aktualisiert.")}
                                      : QStringList());

        Prompt::shown().clear();
        s.w.upload_shortcut_action->trigger();
        QCOMPARE(shown_boxes(), admin ? QStringList{QStringLiteral("dialog|Datei hochladen|")} : QStringList());
    }

    void delete_key_deletes_the_history_selection_after_the_question()
    {
        TestWindow s;
        login_admin(s.w);
        upload_doc(s.w, 1, QStringLiteral("preisliste_einkauf"), QStringLiteral("a.pdf"), QStringLiteral("2025-01-01"),
                   QStringLiteral("Standard"));
        upload_doc(s.w, 1, QStringLiteral("preisliste_einkauf"), QStringLiteral("b.pdf"), QStringLiteral("2025-02-01"),
                   QStringLiteral("Standard"));
        s.w.render_details(1);
        QCOMPARE(s.w.history_tree->topLevelItemCount(), 2);
        // Row 0 is b.pdf, the document with the later date; that is why a.pdf is the one left at
        // the end.
        s.w.history_tree->topLevelItem(0)->setSelected(true);
        Prompt::shown().clear();

        s.w.delete_history_shortcut_action->trigger(); // answered No
        QCOMPARE(s.w.history_tree->topLevelItemCount(), 2);
        // Queues a Yes for the next question only. The record is not cleared between the two
        // triggers, so the same question is expected twice below.
        Prompt::queue_question(true);
        s.w.delete_history_shortcut_action->trigger();
        QCOMPARE(shown_boxes(), (QStringList{QStringLiteral("question|Löschen|Ausgewählte Dateien löschen?"),
                                             QStringLiteral("question|Löschen|Ausgewählte Dateien löschen?")}));
        QCOMPARE(s.w.history_tree->topLevelItemCount(), 1);
        QVERIFY(s.w.history_tree->topLevelItem(0)->text(1).endsWith(QStringLiteral("_a.pdf")));

        // Without admin rights the key does nothing, like the disabled button.
        s.w.set_admin_mode(false);
        // The remaining row is selected again, so that the missing question cannot be explained by
        // an empty selection.
        s.w.history_tree->topLevelItem(0)->setSelected(true);
        Prompt::shown().clear();
        s.w.delete_history_shortcut_action->trigger();
        QVERIFY(Prompt::shown().isEmpty());
        QCOMPARE(s.w.history_tree->topLevelItemCount(), 1);
    }

    void ctrl_q_closes_the_window()
    {
        TempWorkdir dir;
        MainWindow w;
        // The window must really be visible first, otherwise the final check would pass without
        // the action doing anything.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.quit_action->trigger();
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(TestShortcuts)
#include "test_shortcuts.moc"
