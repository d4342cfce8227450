// Files dropped on the window, and documents uploaded a second time.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

namespace {

// Drags the local paths onto the window and drops them there, as the desktop does.
// False when the window did not take the drag.
bool drop_paths(MainWindow& w, const QStringList& paths)
{
    // Both events keep just a pointer to this object, so it has to outlive the two sendEvent()
    // calls.
    QMimeData mime;
    QList<QUrl> urls;
    // The tests also pass paths relative to the working directory, such as desktop/Preise.pdf. A
    // file URL needs the full path to lead back to the file.
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    mime.setUrls(urls);
    // The enter event has to go first: Qt hands a drop to the widget that accepted the drag.
    // sendEvent() is synchronous, so the window's decision can be read from the event right after
    // the call.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    return true;
}

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Recorded boxes are compared as kind|title|text. The upload dialog has no text, hence the
// trailing bar.
const QString kDialog = QStringLiteral("dialog|Datei hochladen|");
const QString kSuccess = QStringLiteral("information|Erfolg|Dateien gespeichert.");

} // namespace

class TestDropAndDuplicates : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row too. The tests compare whole box lists and count
    // unused answers, so leftovers from an earlier row would make them fail.
    void init() { Prompt::start_recording(); }

    void drop_opens_filled_dialog_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("label");
        QTest::newRow("one file") << QStringList{QStringLiteral("Preisliste 2025.pdf")}
                                  << QStringLiteral("Preisliste 2025");
        // Only the last suffix goes: Katalog.v2.xlsx has to give Katalog.v2, not Katalog. The
        // second file has no say in the label.
        QTest::newRow("two files, label of the first")
            << QStringList{QStringLiteral("Katalog.v2.xlsx"), QStringLiteral("Anhang.txt")}
            << QStringLiteral("Katalog.v2");
    }
    void drop_opens_filled_dialog()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, label);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        QStringList paths;
        // The files get 10, 11, ... bytes, so no two have the same content. Equal files could
        // bring up the duplicate question and upset the exact box list below.
        for (int i = 0; i < names.size(); ++i)
            paths << absolute(write_file(QStringLiteral("desktop/") + names.at(i), QByteArray(10 + i, 'x')));

        QString path_text;
        QString label_text;
        // Queued before the drop, because the dialog opens and is answered while drop_paths() is
        // still running. The lambda reads both fields before it answers, and answer_dialog({})
        // then confirms without changing any of them. findChild() is dereferenced directly, so the
        // object names path_edit and label_edit have to exist in the dialog.
        Prompt::queue_dialog([&](QDialog& d) {
            path_text = d.findChild<QLineEdit*>(QStringLiteral("path_edit"))->text();
            label_text = d.findChild<QLineEdit*>(QStringLiteral("label_edit"))->text();
            return answer_dialog({})(d);
        });
        QVERIFY(drop_paths(s.w, paths));

        // Several files share one field, separated by semicolons and in the order they were
        // dropped.
        QCOMPARE(path_text, paths.join(QLatin1Char(';')));
        QCOMPARE(label_text, label);
        // The dialog confirmed as filled stores every dropped file under that label.
        QCOMPARE(shown_boxes(), (QStringList{kDialog, kSuccess}));
        const QVector<FileRecord> stored = s.w.service->all_files(supplier);
        QCOMPARE(stored.size(), names.size());
        for (const FileRecord& record : stored)
            QCOMPARE(record.text_or_empty(QStringLiteral("label")), label);
    }

    // Each row puts exactly one obstacle in the way: no login, a folder, or no supplier. The
    // expected box therefore does not depend on the order in which the window checks them.
    void drop_refused_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("box");
        QTest::newRow("read-only mode") << false << true << false
                                        << QStringLiteral(
                                               "warning|Keine Berechtigung|Bitte zuerst als Admin anmelden.");
        // The PDF dropped beside the folder is refused with it, though the message names only the
        // folder.
        QTest::newRow("folder among files")
            << true << true << true << QStringLiteral("warning|Ordner|Ordner können nicht hochgeladen werden: Mappe");
        QTest::newRow("no supplier") << true << false << false
                                     << QStringLiteral(
                                            "warning|Kein Lieferant|Bitte wähle zuerst einen Lieferanten aus.");
    }
    void drop_refused()
    {
        QFETCH(bool, admin);
        QFETCH(bool, supplier);
        QFETCH(bool, folder);
        QFETCH(QString, box);
        TestWindow s;
        if (admin)
            QVERIFY(login_admin(s.w));
        // Supplier id 0 stands for none and takes away the window's current selection.
        if (!supplier)
            s.w.render_details(0);
        QStringList paths{write_file(QStringLiteral("desktop/Preise.pdf"), "Preise")};
        if (folder) {
            QVERIFY(QDir().mkpath(QStringLiteral("desktop/Mappe")));
            paths << QStringLiteral("desktop/Mappe");
        }
        // A dialog would be answered with OK; none may open.
        Prompt::queue_dialog(answer_dialog({{QStringLiteral("label_edit"), QStringLiteral("X")}}));

        // The drag itself is accepted in all three rows. The refusal comes as a box after the
        // drop, so drop_paths() still has to return true.
        QVERIFY(drop_paths(s.w, paths));

        QCOMPARE(shown_boxes(), QStringList{box});
        // The answer queued above is still waiting, which proves that no dialog asked for it.
        QCOMPARE(Prompt::pending_answers(), 1);
        // Asks the database for the files of all suppliers, since the row without a supplier has
        // no id to ask for.
        QVERIFY(s.w.service->db->list_all_files().isEmpty());
    }

    void drag_without_local_files_is_ignored()
    {
        TestWindow s;
        // Logged in, so that missing rights cannot be the reason for the refusal.
        QVERIFY(login_admin(s.w));
        QMimeData mime;
        // A web address is a URL but no local file. The event is built by hand because
        // drop_paths() turns whatever it gets into file URLs.
        mime.setUrls({QUrl(QStringLiteral("https://www.beispiel.de/preise.pdf"))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&s.w, &enter);
        QVERIFY(!enter.isAccepted());
    }

    void same_file_twice_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("stored");
        // Has to match the bytes stored for Andere AG in the test. The variants are chosen against
        // its 13 bytes: "Preise 2025 B" has 13 as well, "Preise 2025" has 11. The stored column
        // counts the current supplier's files: 1 for the unrelated file alone, 2 with the suspect.
        const QByteArray archived("Preise 2025 A");
        QTest::newRow("same content, No skips it") << archived << false << true << 1;
        QTest::newRow("same content, Yes stores it") << archived << true << true << 2;
        // Equal size alone must not raise the question; the content has to match too.
        QTest::newRow("same size, other content") << QByteArray("Preise 2025 B") << false << false << 2;
        QTest::newRow("other size") << QByteArray("Preise 2025") << false << false << 2;
    }
    void same_file_twice()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(int, stored);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 current = *s.w.current_supplier_id;
        // The earlier copy belongs to another supplier, so the question can appear only if the
        // search for duplicates goes beyond the current one.
        const qint64 other = s.w.service->create_supplier(QStringLiteral("Andere AG"));
        s.w.service->upload_file(other, QStringLiteral("preisliste_einkauf"),
                                 write_file(QStringLiteral("old/Preise.pdf"), "Preise 2025 A"),
                                 QStringLiteral("2025-01-15"), QStringLiteral("admin"), QStringLiteral("Q1"));

        // The suspect first: a skipped file must not stop the rest of the batch.
        const QString suspect = write_file(QStringLiteral("new/Preise neu.pdf"), content);
        // Matches nothing in the archive, so it is stored in all four rows, whatever happens to
        // the suspect.
        const QString unrelated = write_file(QStringLiteral("new/Anhang.txt"), "etwas ganz anderes");
        // Queued even for the rows that should not ask. There it stays unused and is counted at
        // the end: 0 pending answers after a question, 1 without.
        Prompt::queue_question(answer);
        Prompt::queue_dialog(
            answer_dialog({{QStringLiteral("path_edit"), QString(suspect + QLatin1Char(';') + unrelated)},
                           {QStringLiteral("label_edit"), QStringLiteral("Neu")}}));
        s.w.open_upload_dialog();

        QStringList expected{kDialog};
        // The question describes the stored copy, not the new file. The key preisliste_einkauf
        // shows as Einkauf and 2025-01-15 as 15.01.2025.
        if (asked)
            expected << QStringLiteral("question|Doppelte Datei|Diese Datei ist bereits gespeichert: Andere AG, "
                                       "Einkauf, Q1, gültig ab 15.01.2025. Trotzdem hochladen?");
        // Expected after a No as well, because the unrelated file was still saved.
        expected << kSuccess;
        QCOMPARE(shown_boxes(), expected);
        QCOMPARE(Prompt::pending_answers(), asked ? 0 : 1);
        const QVector<FileRecord> files = s.w.service->all_files(current);
        QCOMPARE(files.size(), stored);
        QStringList names;
        for (const FileRecord& record : files)
            names << record.text_or_empty(QStringLiteral("filename"));
        // The count cannot tell which file was kept. After a No it is 1, and that one has to be
        // the unrelated file.
        QVERIFY2(names.join(QLatin1Char(' ')).contains(QStringLiteral("Anhang")),
                 qPrintable(names.join(QLatin1Char(' '))));
        QCOMPARE(s.w.service->all_files(other).size(), 1);
    }

    void only_skipped_files_store_nothing()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 current = *s.w.current_supplier_id;
        const QString first = write_file(QStringLiteral("old/a.pdf"), "gleich");
        // This time the copy lies with the same supplier, under another file name and label. Equal
        // content is enough for a match.
        s.w.service->upload_file(current, QStringLiteral("allgemein"), first, QStringLiteral("2024-03-01"),
                                 QStringLiteral("admin"), QStringLiteral("A"));
        const QString again = write_file(QStringLiteral("new/b.pdf"), "gleich");
        Prompt::queue_question(false);
        Prompt::queue_dialog(
            answer_dialog({{QStringLiteral("path_edit"), again}, {QStringLiteral("label_edit"), QStringLiteral("B")}}));
        s.w.open_upload_dialog();

        // The list ends with the question: with nothing saved there must be no success box.
        QCOMPARE(shown_boxes(),
                 (QStringList{kDialog, QStringLiteral(
                                           "question|Doppelte Datei|Diese Datei ist bereits gespeichert: "
                                           "Beispiel GmbH, Allgemein, A, gültig ab 01.03.2024. Trotzdem hochladen?")}));
        // The one file left is the copy uploaded at the start.
        QCOMPARE(s.w.service->all_files(current).size(), 1);
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output is included below. That include is
// named after the source file and has to be renamed with it.
QTEST_MAIN(TestDropAndDuplicates)
#include "test_drop_and_duplicates.moc"
