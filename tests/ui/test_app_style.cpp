/*
 * Compares the standard icons of the style from make_app_style() with those of Qt's Fusion style,
 * and checks that showing the main window loads no image format plugin besides the ICO one. The
 * style is installed for the whole application before the first test. QTest runs the tests in the
 * order they are declared, and the plugin test must stay first: a plugin loaded by a picture in
 * another test would still be mapped.
 */
#include "TestSupport.h"

#include "ui/AppStyle.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

#include <memory>

// QTest carries the values of a data column as metatypes, so the enum is declared as one.
Q_DECLARE_METATYPE(QStyle::StandardPixmap)

namespace {

// The image format plugins mapped into this process.
QStringList loaded_image_plugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // Without the file the list holds this text, so the test fails with the reason instead of
    // passing on an empty list.
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // The 14 is the length of "/imageformats/", so the name is what follows the folder.
        // Without a match `at` is -1 and the name is a meaningless rest of the line, which the
        // test of `at` drops. A library is mapped in several pieces, hence the check for
        // duplicates.
        const int at = line.indexOf("/imageformats/");
        const QString name = QString::fromUtf8(line.mid(at + 14));
        if (at >= 0 && !found.contains(name))
            found << name;
    }
    return found;
}

// QImage compares by content, which QIcon and QPixmap do not offer.
QImage picture(const QIcon& icon, int size)
{
    return icon.pixmap(size).toImage();
}

} // namespace

class TestAppStyle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setStyle(make_app_style());
        Prompt::start_recording();
    }

    // First, before anything in this process has read a picture.
    void showing_the_window_loads_no_image_format_plugin()
    {
        TempWorkdir dir;
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Paints the whole window into a pixmap, so its icons have been drawn before the mappings
        // are read.
        w.grab();
        QVERIFY(!w.windowIcon().availableSizes().isEmpty());
        QStringList loaded = loaded_image_plugins();
        // The window's icon is an ICO file: that plugin is asked for by name.
        loaded.removeAll(QStringLiteral("libqico.so"));
        QVERIFY2(loaded.isEmpty(), qPrintable(loaded.join(QStringLiteral(", "))));
    }

    void standard_icons_look_as_fusion_data()
    {
        QTest::addColumn<QStyle::StandardPixmap>("which");
        QTest::newRow("clear button") << QStyle::SP_LineEditClearButton;
        QTest::newRow("toolbar extension") << QStyle::SP_ToolBarHorizontalExtensionButton;
        QTest::newRow("vertical toolbar extension") << QStyle::SP_ToolBarVerticalExtensionButton;
        QTest::newRow("message box warning") << QStyle::SP_MessageBoxWarning;
        QTest::newRow("message box question") << QStyle::SP_MessageBoxQuestion;
        QTest::newRow("dialog OK") << QStyle::SP_DialogOkButton;
        QTest::newRow("file") << QStyle::SP_FileIcon;
        QTest::newRow("arrow down") << QStyle::SP_ArrowDown;
    }
    void standard_icons_look_as_fusion()
    {
        QFETCH(QStyle::StandardPixmap, which);
        const std::unique_ptr<QStyle> ours(make_app_style());
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QIcon mine = ours->standardIcon(which);
        const QIcon theirs = fusion->standardIcon(which);
        QCOMPARE(mine.isNull(), theirs.isNull());
        QCOMPARE(mine.availableSizes(), theirs.availableSizes());
        // An icon may give a smaller picture than asked for, so the actual size is compared as
        // well as the pixels.
        for (const int size : {16, 24, 32, 64}) {
            QCOMPARE(mine.actualSize(QSize(size, size)), theirs.actualSize(QSize(size, size)));
            QCOMPARE(picture(mine, size), picture(theirs, size));
        }
    }

    void a_clear_button_clears_and_shows_fusions_picture()
    {
        QLineEdit edit;
        edit.setClearButtonEnabled(true);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::keyClicks(&edit, QStringLiteral("Meier"));
        auto* button = edit.findChild<QToolButton*>();
        QVERIFY(button);
        // The button shows once there is text, but not necessarily at once, so its visibility is
        // polled.
        QTRY_VERIFY(button->isVisible());
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QCOMPARE(picture(button->icon(), 16), picture(fusion->standardIcon(QStyle::SP_LineEditClearButton), 16));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(edit.text(), QString());
    }

    // An icon is drawn long after the call that asked for it.
    void an_icon_outlives_the_widget_it_was_asked_for()
    {
        auto edit = std::make_unique<QLineEdit>();
        const QIcon icon = edit->style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, edit.get());
        edit.reset();
        QVERIFY(!icon.isNull());
        QVERIFY(!picture(icon, 16).isNull());
    }

    void an_icon_outlives_its_style()
    {
        QIcon icon;
        {
            const std::unique_ptr<QStyle> style(make_app_style());
            icon = style->standardIcon(QStyle::SP_MessageBoxWarning);
        }
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(!icon.isNull());
        // The picture is first drawn here, when the style that gave the icon is already destroyed.
        QCOMPARE(picture(icon, 32), picture(fusion->standardIcon(QStyle::SP_MessageBoxWarning), 32));
    }
};

QTEST_MAIN(TestAppStyle)
#include "test_app_style.moc"
