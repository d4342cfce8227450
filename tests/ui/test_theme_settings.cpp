/*
 * Checks how the window picks, applies and stores the light or dark theme, and that dark palette
 * colours reach each colour group. Most tests create a TempWorkdir first and a MainWindow after
 * it, because the window reads data/settings.json from that folder as it starts. They then trigger
 * a theme action and compare the application's look with the exact bytes of the file. Style sheet
 * and palette belong to qApp and outlive a window, so a second window in the same test stands for
 * the next program start. The palette tests work without a window and set their own starting
 * palette.
 */
#include "TestSupport.h"

#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/Theme.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QtTest>

#include <unistd.h>

namespace {

// The exact bytes of a settings file holding nothing but the light theme: two spaces of
// indentation and no newline at the end.
const QByteArray light_only = "{\n  \"theme\": \"light\"\n}";

// Asks for both the style sheet and the palette, so an application switched only halfway counts as
// neither dark nor light.
bool looks_dark()
{
    return !qApp->styleSheet().isEmpty() && qApp->palette().color(QPalette::Window) == QColor("#0f0f10");
}

// Light means nothing of our own is left: no sheet at all, and the whole palette equal to the
// style's standard one.
bool looks_light()
{
    return qApp->styleSheet().isEmpty() && qApp->palette() == qApp->style()->standardPalette();
}

} // namespace

class TestThemeSettings : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    // Starting creates the data folder but writes no settings; the file first appears when a theme
    // is chosen.
    void new_workdir_starts_dark_without_file()
    {
        TempWorkdir dir;
        MainWindow w;
        QVERIFY(looks_dark());
        QCOMPARE(w.current_theme, QStringLiteral("dark"));
        QVERIFY(QDir(dir.file("data")).exists());
        QVERIFY(!QFile::exists(dir.file("data/settings.json")));
    }

    void choosing_light_writes_file_and_next_start_is_light()
    {
        TempWorkdir dir;
        {
            // The block destroys the first window before the second one starts, while the folder
            // and its settings file live on.
            MainWindow w;
            w.theme_light_action->trigger();
            QVERIFY(looks_light());
            QCOMPARE(w.current_theme, QStringLiteral("light"));
            QCOMPARE(read_file(dir.file("data/settings.json")), light_only);
        }
        qApp->setStyleSheet(QStringLiteral("* { color: red; }")); // the next start must reset this
        MainWindow again;
        QVERIFY(looks_light());
        QCOMPARE(again.current_theme, QStringLiteral("light"));
        QVERIFY(Prompt::shown().isEmpty());
    }

    // Two rules decide the rows. If the file can be read and has a "theme" key, any value but the
    // exact text "dark" gives light. If the key is missing or the file cannot be read as a JSON
    // object, the start is dark.
    void start_reads_theme_and_leaves_file_alone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("dark");

        QTest::newRow("light") << QByteArray("{\"theme\": \"light\"}") << false;
        QTest::newRow("dark") << QByteArray("{\"theme\": \"dark\"}") << true;
        QTest::newRow("capital Dark is not dark") << QByteArray("{\"theme\": \"Dark\"}") << false;
        QTest::newRow("empty theme") << QByteArray("{\"theme\": \"\"}") << false;
        // A number under "theme" still counts as a value that is not "dark", so the start is light
        // and shows no error box.
        QTest::newRow("theme not a text") << QByteArray("{\"theme\": 1}") << false;
        QTest::newRow("no theme key") << QByteArray("{\"andere\": \"light\"}") << true;
        // The mark in front makes the whole file count as unreadable, so the start is dark even
        // though the text says light.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"theme\": \"light\"}") << true;
        QTest::newRow("JSON array") << QByteArray("[{\"theme\": \"light\"}]") << true;
        QTest::newRow("broken JSON") << QByteArray("{\"theme\": \"light\"") << true;
        // One invalid byte in an unrelated key is enough to make the file unreadable, so its
        // "light" is not used.
        QTest::newRow("not UTF-8") << QByteArray("{\"theme\": \"light\", \"x\": \"\xFF\"}") << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void start_reads_theme_and_leaves_file_alone()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, dark);
        TempWorkdir dir;
        const QString path = write_file(dir.file("data/settings.json"), content);

        MainWindow w;
        QCOMPARE(looks_dark(), dark);
        QCOMPARE(looks_light(), !dark);
        // Reading must not normalise the file: even broken or empty content is still there byte
        // for byte after the start.
        QCOMPARE(read_file(path), content);
        QVERIFY(Prompt::shown().isEmpty());
    }

    // An empty "before" stands for no file at all. The "action" column holds the object name by
    // which the test finds the menu entry.
    void choosing_theme_rewrites_file_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("no file, Hell") << QByteArray() << "theme_light_action" << light_only;
        // The compact input shows that a write took place: had choosing the active theme been
        // skipped, the file would lack the line breaks of light_only.
        QTest::newRow("same theme again is written too")
            << QByteArray("{\"theme\":\"light\"}") << "theme_light_action" << light_only;
        // Keys keep their order from the file, and the list is spread out with one element per
        // line.
        QTest::newRow("other key kept after theme, list pretty-printed")
            << QByteArray("{\"theme\": \"light\", \"zahlen\": [1, 2]}") << "theme_dark_action"
            << QByteArray("{\n  \"theme\": \"dark\",\n  \"zahlen\": [\n    1,\n    2\n  ]\n}");
        QTest::newRow("key before theme keeps its place, umlaut escaped")
            << QByteArray("{\"firma\": \"M\xC3\xBCller & S\xC3\xB6hne\", \"theme\": \"light\"}") << "theme_dark_action"
            << QByteArray("{\n  \"firma\": \"M\\u00fcller & S\\u00f6hne\",\n  \"theme\": \"dark\"\n}");
        QTest::newRow("missing theme added last")
            << QByteArray("{\"fenster\": {\"breite\": 800}}") << "theme_light_action"
            << QByteArray("{\n  \"fenster\": {\n    \"breite\": 800\n  },\n  \"theme\": \"light\"\n}");
        // The key "alt" is lost here. A file with the mark is not read, so the write starts from
        // empty settings and leaves only the theme.
        QTest::newRow("byte-order mark dropped")
            << QByteArray("\xEF\xBB\xBF{\"theme\": \"dark\", \"alt\": 1}") << "theme_light_action" << light_only;
        QTest::newRow("array replaced by object")
            << QByteArray("[1, 2]") << "theme_dark_action" << QByteArray("{\n  \"theme\": \"dark\"\n}");
    }
    void choosing_theme_rewrites_file()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, action);
        QFETCH(QByteArray, after);
        TempWorkdir dir;
        const QString path = dir.file("data/settings.json");
        // Without this condition the first row would start from an empty file instead of a missing
        // one.
        if (!before.isEmpty())
            write_file(path, before);

        MainWindow w;
        // A wrong name in the table gives null, which the check below reports before the entry is
        // used.
        auto* entry = w.findChild<QAction*>(action);
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(read_file(path), after);
        QCOMPARE(looks_dark(), action == QLatin1String("theme_dark_action"));
        QVERIFY(Prompt::shown().isEmpty());
    }

    void write_protected_file_is_ignored_silently()
    {
        // For root the permission set below would not stop the write, and the comparison with the
        // old content would fail.
        if (geteuid() == 0)
            QSKIP("root writes through file permissions");
        TempWorkdir dir;
        const QByteArray dark = "{\"theme\": \"dark\"}";
        const QString path = write_file(dir.file("data/settings.json"), dark);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        {
            MainWindow w;
            w.theme_light_action->trigger();
            // The choice holds for the running window even though it could not be stored; the file
            // still says dark.
            QVERIFY(looks_light());
            QCOMPARE(read_file(path), dark);
        }
        QVERIFY(Prompt::shown().isEmpty());
        // The next start reads the unchanged file, so the light choice has lasted only as long as
        // the first window.
        MainWindow again;
        QVERIFY(looks_dark());
    }

    void folder_that_cannot_be_created_is_ignored_silently()
    {
        // Works for root too: a regular file stands where the folder would be.
        TempWorkdir dir;
        const QByteArray dark = "{\"theme\": \"dark\"}";
        const QString real = write_file(dir.file("data/settings.json"), dark);
        write_file(dir.file("blocker"), "kein Ordner");
        {
            MainWindow w;
            // Redirected only after construction, so the window has loaded the real file first.
            // "blocker" is a regular file, so no folder "sub" can be created below it and the save
            // fails.
            w.settings_path = dir.file("blocker/sub/settings.json");
            w.theme_light_action->trigger();
            QVERIFY(looks_light());
            QCOMPARE(w.current_theme, QStringLiteral("light"));
            // The settings in memory take the new theme although it never reached the disk.
            QCOMPARE(QString::fromStdString(w.settings["theme"].get<std::string>()), QStringLiteral("light"));
            QCOMPARE(read_file(dir.file("blocker")), QByteArray("kein Ordner"));
        }
        QVERIFY(Prompt::shown().isEmpty());
        QCOMPARE(read_file(real), dark);
        // A new window uses the normal path again and finds the real file still saying dark.
        MainWindow again;
        QVERIFY(looks_dark());
    }

    void dark_again_after_another_window_is_gone()
    {
        // The real program has one window, but the sheet may be set again over
        // widgets that came and went unseen; that must not touch them.
        TempWorkdir dir;
        {
            MainWindow first;
            first.theme_light_action->trigger();
            first.theme_dark_action->trigger();
        }
        MainWindow second;
        // Applying the sheet is the actual test, since a stale widget would make trouble during
        // these calls; the last check only confirms the final look.
        second.theme_dark_action->trigger();
        second.theme_dark_action->trigger();
        QVERIFY(looks_dark());
    }

    // Roles are passed as int, a type the test table can hold without further registration, and
    // are cast back to ColorRole in the test.
    void dark_palette_sets_every_colour_group_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("colour");

        QTest::newRow("Window") << int(QPalette::Window) << "#0f0f10";
        QTest::newRow("WindowText") << int(QPalette::WindowText) << "#eaeaea";
        QTest::newRow("Base") << int(QPalette::Base) << "#111114";
        QTest::newRow("AlternateBase") << int(QPalette::AlternateBase) << "#16181c";
        QTest::newRow("ToolTipBase") << int(QPalette::ToolTipBase) << "#16181c";
        QTest::newRow("ToolTipText") << int(QPalette::ToolTipText) << "#eaeaea";
        QTest::newRow("Text") << int(QPalette::Text) << "#eaeaea";
        QTest::newRow("Button") << int(QPalette::Button) << "#1a1d22";
        QTest::newRow("ButtonText") << int(QPalette::ButtonText) << "#eaeaea";
        QTest::newRow("BrightText") << int(QPalette::BrightText) << "#ff5252";
        QTest::newRow("Highlight") << int(QPalette::Highlight) << "#2b7bff";
        QTest::newRow("HighlightedText") << int(QPalette::HighlightedText) << "#ffffff";
    }
    void dark_palette_sets_every_colour_group()
    {
        QFETCH(int, role);
        QFETCH(QString, colour);
        // The palette is shared by the whole test program, so this removes the colours an earlier
        // test or row has left.
        qApp->setPalette(qApp->style()->standardPalette());
        apply_dark_palette(qApp);
        // All three groups are checked because a palette stores them separately: a colour set for
        // Active alone would leave disabled or unfocused widgets with the standard one.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(qApp->palette().color(group, QPalette::ColorRole(role)).name(), colour);
    }

    void dark_palette_keeps_other_roles_of_the_current_palette()
    {
        QPalette start = qApp->style()->standardPalette();
        // Link is set for all groups and Shadow for Disabled only. Neither is among the roles the
        // dark palette sets, so both must come through; a dark palette built from scratch would
        // lose them.
        start.setColor(QPalette::Link, QColor("#123456"));
        start.setColor(QPalette::Disabled, QPalette::Shadow, QColor("#654321"));
        qApp->setPalette(start);
        apply_dark_palette(qApp);
        QCOMPARE(qApp->palette().color(QPalette::Active, QPalette::Link).name(), QStringLiteral("#123456"));
        QCOMPARE(qApp->palette().color(QPalette::Disabled, QPalette::Shadow).name(), QStringLiteral("#654321"));
    }

    void switching_back_and_forth_leaves_nothing_behind()
    {
        TempWorkdir dir;
        MainWindow w;
        // Taken right after the start, as the reference for the return to dark: the sheet must
        // come back identical, neither appended to nor shortened.
        const QString dark_sheet = qApp->styleSheet();
        QVERIFY(dark_sheet.contains(QLatin1String("QGroupBox:title")));
        w.theme_light_action->trigger();
        QVERIFY(looks_light());
        w.theme_dark_action->trigger();
        QVERIFY(looks_dark());
        QCOMPARE(qApp->styleSheet(), dark_sheet);
        QCOMPARE(read_file(dir.file("data/settings.json")), QByteArray("{\n  \"theme\": \"dark\"\n}"));
    }
};

QTEST_MAIN(TestThemeSettings)
#include "test_theme_settings.moc"
