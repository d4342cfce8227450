/*
 * Opens and closes real main windows to check how size, position and splitter get into
 * data/settings.json and back. The constructor reads the file and must not write it; closing or
 * quitting writes the window key and has to leave the other keys as they are. A test either puts a
 * file in place first or lets one window write it for the next. The path is relative, so the
 * TempWorkdir has to exist before the first window does.
 */
#include "WindowSupport.h"

#include "workspace/SettingsFile.h"

#include <QSplitter>
#include <QtTest>

namespace {

const QString settings_file = QStringLiteral("data/settings.json");

// Loads from disk on each call, so the checks see what was written and not what a window holds in
// memory.
Settings read_settings()
{
    return SettingsFile::load(settings_file);
}

} // namespace

class TestWindowState : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void first_start_is_the_default_and_close_stores_the_window()
    {
        TempWorkdir dir;
        MainWindow w;
        QCOMPARE(w.size(), QSize(1100, 720));
        // Qt sets WA_Moved once a window is given a position. Without it, placing the window is
        // left to the window system.
        QVERIFY(!w.testAttribute(Qt::WA_Moved));
        QVERIFY(!QFile::exists(settings_file));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.close();
        const Settings stored = read_settings();
        // Only the window key is written; a theme that nobody chose must not be stored as if it
        // had been.
        QCOMPARE(stored.size(), size_t(1));
        const Settings& window = stored.at("window");
        QCOMPARE(window.at("width").get<int>(), 1100);
        QCOMPARE(window.at("height").get<int>(), 720);
        QCOMPARE(window.at("maximized").get<bool>(), false);
        QCOMPARE(window.at("splitter").size(), size_t(2));
        // No theme was chosen: the next start is still dark.
        MainWindow again;
        QCOMPARE(again.current_theme, QStringLiteral("dark"));
    }

    void size_position_and_splitter_come_back()
    {
        TempWorkdir dir;
        QList<int> sizes;
        {
            // The inner block destroys the first window before the second is built, as in a real
            // restart.
            MainWindow w;
            w.setGeometry(40, 60, 900, 560);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The two sizes and the handle add up to the full width, so Qt has nothing to
            // redistribute. With a width of 900 and a handle of 5, the second pane gets 575.
            w.main_splitter->setSizes({320, w.main_splitter->width() - 320 - w.main_splitter->handleWidth()});
            sizes = w.main_splitter->sizes();
            QCOMPARE(sizes.first(), 320);
            // Leaves through the quit action, where the other tests call close(); this way out has
            // to store the state too.
            w.quit_action->trigger();
        }
        const QByteArray written = read_file(settings_file);
        MainWindow again;
        QCOMPARE(read_file(settings_file), written); // the start writes nothing
        QCOMPARE(again.geometry(), QRect(40, 60, 900, 560));
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // Compared only after showing, when the layout has given the splitter its real width.
        QCOMPARE(again.main_splitter->sizes(), sizes);
    }

    void stored_values_data()
    {
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("moved");

        // The test screen is 800 x 600 at the origin.
        QTest::newRow("on the screen") << QByteArray("{\"x\": 100, \"y\": 80, \"width\": 700, \"height\": 500}")
                                       << QSize(700, 500) << true;
        // From -300 with a width of 700, the window still covers 400 pixels of the screen, so the
        // position is kept.
        QTest::newRow("partly left of the screen")
            << QByteArray("{\"x\": -300, \"y\": 10, \"width\": 700, \"height\": 500}") << QSize(700, 500) << true;
        QTest::newRow("far off the screen")
            << QByteArray("{\"x\": -5000, \"y\": 100, \"width\": 700, \"height\": 500}") << QSize(700, 500) << false;
        QTest::newRow("below the screen")
            << QByteArray("{\"x\": 100, \"y\": 3000, \"width\": 700, \"height\": 500}") << QSize(700, 500) << false;
        // At 790 only 10 of the 800 pixels are covered. The position is dropped and the size
        // stays.
        QTest::newRow("only a sliver at the right edge")
            << QByteArray("{\"x\": 790, \"y\": 100, \"width\": 700, \"height\": 500}") << QSize(700, 500) << false;
        QTest::newRow("no position") << QByteArray("{\"width\": 700, \"height\": 500}") << QSize(700, 500) << false;
        // The position alone would be valid here, but with an unusable size it is ignored as well.
        QTest::newRow("size as text") << QByteArray("{\"x\": 1, \"y\": 1, \"width\": \"700\", \"height\": 500}")
                                      << QSize(1100, 720) << false;
        QTest::newRow("negative size") << QByteArray("{\"x\": 1, \"y\": 1, \"width\": -700, \"height\": 500}")
                                       << QSize(1100, 720) << false;
        QTest::newRow("not an object") << QByteArray("[1, 2, 3, 4]") << QSize(1100, 720) << false;
        // A bad splitter list must not take the valid size down with it.
        QTest::newRow("broken splitter")
            << QByteArray("{\"width\": 700, \"height\": 500, \"splitter\": [\"a\", -1, 3]}") << QSize(700, 500) << false;
    }
    void stored_values()
    {
        QFETCH(QByteArray, window);
        QFETCH(QSize, size);
        QFETCH(bool, moved);
        TempWorkdir dir;
        const QByteArray content = "{\"theme\": \"light\", \"window\": " + window + "}";
        write_file(settings_file, content);
        MainWindow w;
        QCOMPARE(w.size(), size);
        QCOMPARE(w.testAttribute(Qt::WA_Moved), moved);
        if (moved)
            QCOMPARE(w.pos(), QPoint(read_settings()["window"]["x"].get<int>(), read_settings()["window"]["y"].get<int>()));
        // Even unusable values stay in the file, since starting does not correct them.
        QCOMPARE(read_file(settings_file), content);
    }

    void close_keeps_the_other_keys_in_their_order()
    {
        TempWorkdir dir;
        write_file(settings_file, "{\"andere\": [1, 2], \"theme\": \"light\", \"window\": {\"width\": 700, \"height\": 500}}");
        MainWindow w;
        w.close();
        const Settings stored = read_settings();
        QStringList keys;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{QStringLiteral("andere"), QStringLiteral("theme"), QStringLiteral("window")}));
        // dump() writes without blanks, so the list reads [1,2] although the file had [1, 2].
        QCOMPARE(stored.at("andere").dump(), std::string("[1,2]"));
        QCOMPARE(stored.at("window").at("width").get<int>(), 700);
    }

    void close_merges_into_a_file_replaced_since_the_start()
    {
        TempWorkdir dir;
        MainWindow w;
        // As after a restore: another file now lies there.
        write_file(settings_file, "{\"theme\": \"light\"}");
        // The window started without a settings file. The theme survives only if closing reads the
        // file again before writing.
        w.close();
        QCOMPARE(read_settings().at("theme").get<std::string>(), std::string("light"));
        QVERIFY(read_settings().contains("window"));
    }

    void close_leaves_an_unreadable_file_alone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken JSON") << QByteArray("{\"theme\": \"light\"");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"theme\": \"light\"}");
        // Valid JSON, but not an object, so there is no place for a window key.
        QTest::newRow("array") << QByteArray("[1]");
    }
    void close_leaves_an_unreadable_file_alone()
    {
        QFETCH(QByteArray, content);
        TempWorkdir dir;
        write_file(settings_file, content);
        MainWindow w;
        w.close();
        // The window state is given up here so that the file keeps every byte.
        QCOMPARE(read_file(settings_file), content);
    }

    void an_empty_object_gets_the_window()
    {
        TempWorkdir dir;
        // The counterpart to the unreadable files: an object without keys is valid and gets
        // written.
        write_file(settings_file, "{ }\n");
        MainWindow w;
        w.close();
        QVERIFY(read_settings().contains("window"));
    }
};

QTEST_MAIN(TestWindowState)
#include "test_window_state.moc"
