// Two workstations on one server, each a process of its own: this test, and
// the same executable started again with "--workstation" as the other one.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "common/PermissionDenied.h"
#include "common/SaveConflict.h"
#include "db/PgDatabase.h"
#include "services/SupplierService.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ConflictDialog.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSaveFile>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
// The full text expected for every refused save in conflicting_save_is_refused(), the same for
// notes, terms, supplier fields and contacts.
const QString kConflict = QStringLiteral("Der Lieferant wurde inzwischen an anderer Stelle geändert. Deine Änderung "
                                         "wurde nicht gespeichert und bleibt stehen: „Änderungen speichern“ prüft sie "
                                         "erneut gegen die gespeicherte Fassung.");
const QString kEinkauf = QStringLiteral("preisliste_einkauf");

// The other workstation: logs in as admin, loads the supplier the way its
// window would, makes one change and says "ok" or "error <kind>: <message>".
int other_workstation(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first two arguments are the program path and "--workstation". Four must remain, in the
    // order that run_other() passes them: connection, operation, supplier id, text.
    const QStringList args = app.arguments().mid(2);
    if (args.size() != 4)
        return 2;
    const QString conninfo = args.at(0);
    const QString op = args.at(1);
    const qint64 id = args.at(2).toLongLong();
    const QString text = args.at(3);
    try {
        std::unique_ptr<SupplierService> s = SupplierService::on_server(conninfo);
        // The admin login the test process made for its workstations.
        if (!s->login(TestPeople::login_of(getppid()), TestPeople::password()))
            throw AppError(QStringLiteral("login"));
        // Loading first gives this service the current version as its basis, so its own save does
        // not count as a conflict. It also supplies the values which the operations below pass
        // back unchanged.
        const SupplierDetail d = s->get_supplier_detail(id);
        const auto text_of = [&](const char* column) { return d.supplier->text_or_empty(QLatin1String(column)); };
        if (op == QLatin1String("notes")) {
            // An update takes all its fields at once. The ones not under test are passed back as
            // loaded, so that exactly one value changes and the conflict on the other side
            // concerns that value alone.
            s->update_supplier_details(id, text, text_of("zahlungskonditionen"), text_of("lieferung"));
        } else if (op == QLatin1String("terms")) {
            s->update_supplier_details(id, text_of("notizen"), text, text_of("lieferung"));
        } else if (op == QLatin1String("city")) {
            s->update_supplier_base(id, text_of("name"), text_of("nummer"), text_of("adresse"), text,
                                    text_of("land"), text_of("steuernr"), text_of("website"));
        } else if (op == QLatin1String("phone")) {
            // Needs a supplier with at least one contact, because first() must not be called on an
            // empty list. "delete_contact" and "delete_file" below have the same precondition.
            const ContactRecord& c = d.contacts.first();
            s->update_contact(c.id(), c.text_or_empty(QStringLiteral("name")), text,
                              c.text_or_empty(QStringLiteral("email")), c.text_or_empty(QStringLiteral("rolle")),
                              c.text_or_empty(QStringLiteral("notizen")));
        } else if (op == QLatin1String("upload")) {
            s->upload_file(id, kEinkauf, text);
        } else if (op == QLatin1String("create")) {
            s->create_supplier(text);
        } else if (op == QLatin1String("delete_contact")) {
            s->delete_contact(d.contacts.first().id());
        } else if (op == QLatin1String("delete_file")) {
            s->delete_file(d.files.first().id());
        } else if (op == QLatin1String("restore")) {
            s->restore_server(text);
        } else {
            return 2;
        }
    } catch (const SaveConflict& e) {
        // The parent reads standard output and nothing else, so the outcome is one line there. A
        // test that expected "ok" then shows this line, with kind and message, as the value it
        // got.
        std::printf("error SaveConflict: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const AppError& e) {
        std::printf("error AppError: %s\n", qPrintable(e.message()));
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

// Runs the other workstation and waits for it; its output.
QString run_other(const QString& op, qint64 id, const QString& text)
{
    // The admin login it uses, with its grants on the tables as they are now.
    window_server().person();
    // Standard error is forwarded to the test's own, so warnings from the child stay visible but
    // never mix with the result line.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--workstation"), window_server().conninfo(), op, QString::number(id), text});
    // The wait blocks without running this process's event loop, so a window opened by the test
    // does not react to the other side's change in the meantime. Tests rely on this to save from a
    // version that is already outdated. An exit with code 1 still counts as finished, and its
    // output is returned; only a timeout after 60 seconds or a crash gives "did not finish".
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("did not finish");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The outcome of a call as plain values, so that a test can compare kind and message separately.
// The kind is "none" and the message empty when nothing was thrown.
struct Failure {
    QString kind;
    QString message;
};

Failure failure_of(const std::function<void()>& call)
{
    // The first handler that matches wins, so the specific kinds are listed before the general
    // AppError. An exception of another type is not caught here and reaches the test framework.
    try {
        call();
    } catch (const SaveConflict& e) {
        return {QStringLiteral("SaveConflict"), e.message()};
    } catch (const PermissionDenied& e) {
        return {QStringLiteral("PermissionDenied"), e.message()};
    } catch (const AppError& e) {
        return {QStringLiteral("AppError"), e.message()};
    }
    return {QStringLiteral("none"), QString()};
}

using Save = std::function<void(SupplierService&, const QString&)>;
using Read = std::function<QString(SupplierService&)>;
using Write = std::function<void(SupplierService&)>;

// Waits at most `ms` for the socket to become readable.
bool readable_within(int socket, int ms)
{
    pollfd p{socket, POLLIN, 0};
    // poll returns 0 on a timeout and -1 on an error, and both give false. The POLLIN check is
    // needed because poll also returns 1 for a socket that has only an error or hang-up to report.
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

} // namespace

// QFETCH carries its values in a QVariant, which needs these std::function types registered. The
// macro has to stand at global scope, so it comes after the anonymous namespace has closed. The
// three signatures differ, so they are three distinct types to register.
Q_DECLARE_METATYPE(Save)
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(Write)

class TestServerWorkstations : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> dir_;
    // Made after dir_ and released before it, both by init() and cleanup() and by the order of the
    // members.
    std::unique_ptr<ServerFolder> folder_;

    // A service on the test database, as a workstation's window holds it.
    std::unique_ptr<SupplierService> workstation()
    {
        // Each call gives a new service that has loaded nothing yet. Tests use such a fresh one to
        // read what is stored without changing what the service under test has seen. A failed
        // login gives a null pointer, which is why callers that keep the service check it first.
        auto s = SupplierService::on_server(window_server().conninfo());
        if (!login_admin(*s, window_server()))
            return nullptr;
        return s;
    }

private slots:
    void initTestCase() { Prompt::start_recording(); }
    void init()
    {
        LR_REQUIRE_BACK_END();
        // Recording is switched on once for the whole run, so the list of boxes has to be emptied
        // before each row.
        Prompt::shown().clear();
        dir_ = std::make_unique<TempWorkdir>();
        folder_ = std::make_unique<ServerFolder>();
    }
    void cleanup()
    {
        // The reverse of the order in init(): the server folder goes first, then the working
        // directory.
        folder_.reset();
        dir_.reset();
    }

    // A loads, B changes the same values, A's save is refused and B's stay;
    // once A has loaded again, its save goes through.
    void conflicting_save_is_refused_data()
    {
        QTest::addColumn<QString>("op");
        // "op" is what the other process does, "save" is the same kind of change made by A, and
        // "read" fetches the value that both of them fight over.
        QTest::addColumn<Save>("save");
        QTest::addColumn<Read>("read");
        const auto supplier_column = [](const char* column) {
            // The lambda copies the pointer and not the text. That holds because the names passed
            // in are string literals, which live as long as the program, while the function itself
            // is kept in the test table.
            return Read([=](SupplierService& s) {
                return s.get_supplier_detail(1).supplier->text_or_empty(QLatin1String(column));
            });
        };
        QTest::newRow("notes") << "notes" << Save([](SupplierService& s, const QString& t) {
            s.update_supplier_details(1, t, QString(), QString());
        }) << supplier_column("notizen");
        QTest::newRow("terms") << "terms" << Save([](SupplierService& s, const QString& t) {
            // The notes are passed with the text the register starts with, so A's save differs
            // from the stored supplier only in the payment terms.
            s.update_supplier_details(1, QStringLiteral("Demo-Lieferant zum Testen."), t, QString());
        }) << supplier_column("zahlungskonditionen");
        QTest::newRow("supplier fields") << "city" << Save([](SupplierService& s, const QString& t) {
            // The other arguments repeat the starting values of supplier 1. The city is then the
            // only field in which A and B disagree.
            s.update_supplier_base(1, QStringLiteral("Beispiel GmbH"), QStringLiteral("L-001"),
                                   QStringLiteral("Hauptstrasse 1"), t, QStringLiteral("DE"), QString(),
                                   QStringLiteral("https://www.beispiel.de"));
        }) << supplier_column("stadt");
        const auto first_contact = [](SupplierService& s) { return s.get_supplier_detail(1).contacts.first(); };
        QTest::newRow("contact") << "phone" << Save([](SupplierService& s, const QString& t) {
            // Read past the service: a load through it would take B's value as seen.
            const ContactRecord c = s.store().get_contacts(1).first();
            s.update_contact(c.id(), c.text_or_empty(QStringLiteral("name")), t,
                             c.text_or_empty(QStringLiteral("email")), c.text_or_empty(QStringLiteral("rolle")),
                             QString());
        }) << Read([=](SupplierService& s) { return first_contact(s).text_or_empty(QStringLiteral("telefon")); });
    }
    void conflicting_save_is_refused()
    {
        QFETCH(QString, op);
        QFETCH(Save, save);
        QFETCH(Read, read);
        auto a = workstation();
        QVERIFY(a);
        // A's window shows the supplier; the contact is the one it loads here too.
        const SupplierDetail loaded = a->get_supplier_detail(1);
        // The contact row takes the first contact of the list, which must not be empty.
        QVERIFY(!loaded.contacts.isEmpty());

        // From here on A's version is outdated: A has loaded the starting value while "von B" is
        // stored.
        QCOMPARE(run_other(op, 1, QStringLiteral("von B")), QStringLiteral("ok"));
        // Replaying the load would hide the conflict: A saves what its window still shows.
        const Failure f = failure_of([&] { save(*a, QStringLiteral("von A")); });
        QCOMPARE(f.kind, QStringLiteral("SaveConflict"));
        QCOMPARE(f.message, kConflict);
        // Read through a new workstation. Calling read(*a) at this point would load B's value into
        // A and end the conflict before the next step is reached.
        QCOMPARE(read(*workstation()), QStringLiteral("von B"));

        // read() loaded A again: now A knows B's value and may replace it.
        read(*a);
        // The same call that was refused above. Only the load in between has changed, so the
        // refusal depends on what A has seen and not on who wrote last.
        save(*a, QStringLiteral("von A"));
        QCOMPARE(read(*workstation()), QStringLiteral("von A"));
        // B changes it once more: A's next save, still on its own text, is refused again.
        QCOMPARE(run_other(op, 1, QStringLiteral("B")), QStringLiteral("ok"));
        // A last knew its own "von A", and the stored value is now "B", so "A2" is refused. This
        // shows that a successful save moves A's basis to the saved text and does not switch the
        // check off.
        const Failure again = failure_of([&] { save(*a, QStringLiteral("A2")); });
        QCOMPARE(again.kind, QStringLiteral("SaveConflict"));
    }

    // The window: typed notes meet B's change; the conflict dialog shows both
    // versions, and when it is left without a choice the typed text stays in
    // the editor and B's text stays stored.
    void window_shows_the_conflict_and_keeps_the_typed_text()
    {
        MainWindow w;
        QVERIFY(login_admin(w));
        expand_sections(w, {QStringLiteral("notes_section")});
        w.render_details(1);
        w.notiz_edit->setPlainText(QStringLiteral("Notiz von A"));
        QCOMPARE(run_other(QStringLiteral("notes"), 1, QStringLiteral("Notiz von B")), QStringLiteral("ok"));
        // The click runs the save and the box before it returns. No answer is queued for the box,
        // so it ends without a choice.
        w.save_btn->click();
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("dialog|Gleichzeitige Änderung|")});
        QCOMPARE(w.notiz_edit->toPlainText(), QStringLiteral("Notiz von A"));
        QCOMPARE(workstation()->get_supplier_detail(1).supplier->text(QStringLiteral("notizen")),
                 OptText(QStringLiteral("Notiz von B")));
    }

    // B's committed change makes A's change socket readable within 2 s, and A
    // then reads the new state.
    void change_reaches_the_other_workstation_data()
    {
        QTest::addColumn<QString>("op");
        // The text serves twice: it is handed to the other process, and it is the value that
        // "read" must return afterwards.
        QTest::addColumn<QString>("text");
        QTest::addColumn<Read>("read");
        QTest::newRow("notes") << "notes" << "neue Notiz" << Read([](SupplierService& s) {
            return s.get_supplier_detail(1).supplier->text_or_empty(QStringLiteral("notizen"));
        });
        // The stored file name ends in "_liste.pdf" and is not the plain source name, so it cannot
        // be compared directly. The reader turns a match into the source path, which equals the
        // row's text. In any other case it returns the number of files, for example "0 files", so
        // that a failure explains itself.
        QTest::newRow("upload") << "upload" << "quelle/liste.pdf" << Read([](SupplierService& s) {
            const QVector<FileRecord> files = s.all_files(1);
            return files.size() == 1 && files.first().text_or_empty(QStringLiteral("filename")).endsWith(
                                            QLatin1String("_liste.pdf"))
                       ? QStringLiteral("quelle/liste.pdf")
                       : QStringLiteral("%1 files").arg(files.size());
        });
        // Taking the last entry works because the list is sorted by name and the new name comes
        // after that of the one supplier already there.
        QTest::newRow("new supplier") << "create" << "Neu AG" << Read([](SupplierService& s) {
            return s.list_suppliers().last().text_or_empty(QStringLiteral("name"));
        });
    }
    void change_reaches_the_other_workstation()
    {
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(Read, read);
        write_file(QStringLiteral("quelle/liste.pdf"), "Preise");
        auto a = workstation();
        QVERIFY(a);
        a->get_supplier_detail(1);
        // Nothing may be pending before the other side acts, or the check after the change would
        // prove nothing.
        QVERIFY(!a->changed_elsewhere());

        // The upload path is made absolute for the other process. The comparison further down
        // still uses the relative text of the row.
        const QString arg = op == QLatin1String("upload") ? QDir::current().absoluteFilePath(text) : text;
        QCOMPARE(run_other(op, 1, arg), QStringLiteral("ok"));
        QElapsedTimer waited;
        // Timing starts once the other process has finished, so its start-up and login are not
        // counted. The limit covers both the wait for the socket and the reading of the new state.
        waited.start();
        // Polls the socket itself, so no window and no event loop is needed. A readable socket
        // alone could have another cause, which is why changed_elsewhere() is asked next.
        QVERIFY(readable_within(a->change_socket(), 2000));
        QVERIFY(a->changed_elsewhere());
        QCOMPARE(read(*a), text);
        QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
    }

    // B saves notes while A's conflict box is open and A keeps its own
    // version: the box comes again with B's newest text, and nothing of B's
    // is lost unseen.
    void change_while_the_box_is_open_shows_it_again()
    {
        MainWindow w;
        QVERIFY(login_admin(w));
        expand_sections(w, {QStringLiteral("notes_section")});
        w.render_details(1);
        w.notiz_edit->setPlainText(QStringLiteral("Notiz von A"));
        QCOMPARE(run_other(QStringLiteral("notes"), 1, QStringLiteral("Notiz von B")), QStringLiteral("ok"));
        QStringList stored_shown;
        // The first box shows "Notiz von B". While it is open, C is stored, and only then is the
        // own version chosen. That choice was made against B's text, so the save must notice C and
        // open a second box instead of replacing it.
        Prompt::queue_dialog([&](QDialog& d) {
            auto& box = dynamic_cast<ConflictDialog&>(d);
            stored_shown << box.stored_edits.first()->toPlainText();
            run_other(QStringLiteral("notes"), 1, QStringLiteral("Notiz von C"));
            box.keep_own_button->click();
            return box.result();
        });
        Prompt::queue_dialog([&](QDialog& d) {
            // The cast to a reference throws if another kind of dialog turns up, so a wrong dialog
            // cannot pass unnoticed.
            auto& box = dynamic_cast<ConflictDialog&>(d);
            stored_shown << box.stored_edits.first()->toPlainText();
            // Leaving the second box without a choice keeps C's text stored and the typed text in
            // the editor.
            box.reject();
            return box.result();
        });
        // The answers are queued before the click, because both boxes open and close within that
        // one call.
        Prompt::shown().clear();
        w.save_btn->click();
        QCOMPARE(stored_shown, (QStringList{QStringLiteral("Notiz von B"), QStringLiteral("Notiz von C")}));
        QCOMPARE(workstation()->get_supplier_detail(1).supplier->text(QStringLiteral("notizen")),
                 OptText(QStringLiteral("Notiz von C")));
        QCOMPARE(w.notiz_edit->toPlainText(), QStringLiteral("Notiz von A"));
    }

    // Opening the supplier dialog reads the supplier again, but the notes
    // typed before are still checked against what their editor was filled
    // from: B's notes stay, whether the autosave fires behind the dialog or
    // after it was cancelled.
    void supplier_dialog_keeps_the_notes_baseline()
    {
        MainWindow w;
        QVERIFY(login_admin(w));
        expand_sections(w, {QStringLiteral("notes_section")});
        w.render_details(1);
        w.notiz_edit->setPlainText(QStringLiteral("Notiz von A"));
        QCOMPARE(run_other(QStringLiteral("notes"), 1, QStringLiteral("Notiz von B")), QStringLiteral("ok"));
        // The silent save is called by hand from inside the open dialog, in place of waiting for
        // the timer. By then the dialog has read the supplier with B's notes, and the save must
        // not take that reading as its own basis.
        Prompt::queue_dialog([&](QDialog& d) {
            w.save_supplier_info(true);
            d.reject();
            return int(QDialog::Rejected);
        });
        w.edit_supplier_btn->click();
        // The second save happens after the dialog was cancelled. Had the dialog left its newer
        // reading behind as the basis, this call would overwrite B's notes.
        w.save_supplier_info(true);
        QCOMPARE(workstation()->get_supplier_detail(1).supplier->text(QStringLiteral("notizen")),
                 OptText(QStringLiteral("Notiz von B")));
        QCOMPARE(w.notiz_edit->toPlainText(), QStringLiteral("Notiz von A"));
    }

    // A delete of what B changed or deleted meanwhile: nothing is deleted, and
    // the box tells what happened.
    void refused_delete_tells_what_changed_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("message");
        // The message names the old and the new value: "+49 30 654321" is the number the window
        // had loaded, and "von B" is the text given to the other process. The two delete rows have
        // no new value to show.
        QTest::newRow("contact changed")
            << "phone"
            << "Der Kontakt wurde inzwischen an anderer Stelle geändert und wurde nicht gelöscht. Bitte prüfe die "
               "gespeicherte Fassung:\nTelefon: vorher „+49 30 654321“, jetzt „von B“";
        QTest::newRow("contact deleted") << "delete_contact"
                                         << "Der Kontakt wurde inzwischen an anderer Stelle gelöscht.";
        QTest::newRow("file deleted") << "delete_file"
                                      << "Die Datei wurde inzwischen an anderer Stelle gelöscht.";
    }
    void refused_delete_tells_what_changed()
    {
        QFETCH(QString, op);
        QFETCH(QString, message);
        auto admin = workstation();
        QVERIFY(admin);
        // Uploaded before the window opens, so that the window lists it. It is the register's only
        // file, so the window and the other process both mean this one when they delete the first.
        admin->upload_file(1, kEinkauf, write_file(QStringLiteral("quelle/alt.pdf"), "alt"), {},
                           QStringLiteral("admin"), QStringLiteral("Standard"));
        MainWindow w;
        QVERIFY(login_admin(w));
        expand_sections(w, {QStringLiteral("contacts_section"), QStringLiteral("current_section")});
        w.render_details(1);
        // Counted before the other side acts. The expected number further down is derived from
        // this value.
        const int contacts = w.contacts_table->rowCount();
        QCOMPARE(run_other(op, 1, QStringLiteral("von B")), QStringLiteral("ok"));
        Prompt::shown().clear();
        // The question is answered with yes, so a delete that does not happen was stopped by the
        // check and not by the user.
        Prompt::queue_question(true);
        const bool file = op == QLatin1String("delete_file");
        if (file) {
            // The delete button sits in the seventh column of the row. The cast gives null if the
            // cell holds no button, and the check after it stops the test before the click.
            auto* remove = qobject_cast<QPushButton*>(w.current_table->cellWidget(0, 6));
            QVERIFY(remove);
            remove->click();
        } else {
            w.contacts_table->setCurrentCell(0, 0);
            w.contact_delete();
        }
        const QString question = file ? QStringLiteral("question|Löschen|Datei wirklich löschen?")
                                      : QStringLiteral("question|Löschen|Kontakt wirklich löschen?");
        QCOMPARE(shown_boxes(), (QStringList{question, QStringLiteral("warning|Gleichzeitige Änderung|") + message}));
        // Only B's delete took anything away; the window shows what is stored now.
        const SupplierDetail now = workstation()->get_supplier_detail(1);
        // Only "delete_contact" lowers the count by one, and that is the other side's delete. If
        // the window's delete had also removed a contact, the count would be lower still.
        QCOMPARE(now.contacts.size(), op == QLatin1String("delete_contact") ? contacts - 1 : contacts);
        QCOMPARE(now.files.size(), file ? 0 : 1);
        QCOMPARE(w.contacts_table->rowCount(), now.contacts.size());
    }

    // B restores the server from a backup: A reads everything again, keeps its
    // selection only where that supplier still exists, and says so in a box;
    // A's typed text is not saved over the restored data but shown and kept
    // in the clipboard.
    void restore_elsewhere_reloads_everything()
    {
        // An absolute path, because this process writes the file and the other one reads it.
        const QString backup = QDir::current().absoluteFilePath(QStringLiteral("sicherung.zip"));
        {
            // The backup comes before the second supplier, so the restore removes exactly the
            // supplier that the window has selected. The braces end this service before the window
            // opens.
            auto b = workstation();
            QVERIFY(b);
            b->backup_server(backup);
            b->create_supplier(QStringLiteral("Später AG"));
        }
        MainWindow w;
        QVERIFY(login_admin(w));
        expand_sections(w, {QStringLiteral("notes_section")});
        QCOMPARE(list_texts(w.supplier_list),
                 (QStringList{QStringLiteral("Beispiel GmbH"), QStringLiteral("Später AG")}));
        // Row 1 is the second name in the list and has id 2. This is the selection that cannot
        // survive the restore.
        w.supplier_list->setCurrentRow(1);
        QCOMPARE(*w.current_supplier_id, qint64(2));
        w.notiz_edit->setPlainText(QStringLiteral("Notiz zu Später"));
        Prompt::shown().clear();
        QCOMPARE(run_other(QStringLiteral("restore"), 1, backup), QStringLiteral("ok"));
        // The waiting macro runs the event loop, and only there can the window notice the change.
        // The restore itself was finished when run_other() returned.
        QTRY_VERIFY_WITH_TIMEOUT(!Prompt::shown().isEmpty(), 3000);
        // The three editors are saved together, so all three appear in the text, the empty ones
        // too. That is why blank lines follow their headings.
        QCOMPARE(shown_boxes(),
                 QStringList{QStringLiteral(
                     "information|Restore|Das Register wurde auf dem Server aus einer Sicherung wiederhergestellt. "
                     "Alle Angaben wurden neu geladen.\n\nDeine nicht gespeicherten Änderungen wurden nicht über die "
                     "wiederhergestellten Daten gespeichert. Sie liegen in der Zwischenablage:\n\nNotizen:\nNotiz zu "
                     "Später\n\nZahlungskonditionen:\n\n\nLieferung:\n")});
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Notizen:\nNotiz zu Später\n\nZahlungskonditionen:\n\n\nLieferung:\n"));
        QCOMPARE(list_texts(w.supplier_list), QStringList{QStringLiteral("Beispiel GmbH")});
        // Supplier 2 no longer exists, so the selection has moved to the one that remains.
        QCOMPARE(*w.current_supplier_id, qint64(1));
        QCOMPARE(w.notiz_edit->toPlainText(), QStringLiteral("Demo-Lieferant zum Testen."));
        // A timer still running would later save on its own, after the register has been replaced.
        QVERIFY(!w.auto_save_timer->isActive());
        // What the window loaded anew is what its next save is checked against.
        w.notiz_edit->setPlainText(QStringLiteral("nach dem Restore"));
        // The true result shows that the save was accepted. If the basis from before the restore
        // were still in use, it would be refused as a conflict.
        QVERIFY(w.save_supplier_info(true));
        QCOMPARE(workstation()->get_supplier_detail(1).supplier->text(QStringLiteral("notizen")),
                 OptText(QStringLiteral("nach dem Restore")));
    }

    // The window reads the supplier list again when B adds a supplier.
    void window_lists_a_supplier_added_elsewhere()
    {
        // Nobody logs in here: the list is filled and follows changes without a login.
        MainWindow w;
        QCOMPARE(list_texts(w.supplier_list), QStringList{QStringLiteral("Beispiel GmbH")});
        QCOMPARE(run_other(QStringLiteral("create"), 1, QStringLiteral("Anderswo KG")), QStringLiteral("ok"));
        // The new name sorts before the existing one, so the whole list is compared in order and
        // not just searched for the new entry.
        QTRY_COMPARE_WITH_TIMEOUT(list_texts(w.supplier_list),
                                  (QStringList{QStringLiteral("Anderswo KG"), QStringLiteral("Beispiel GmbH")}), 2000);
    }

    // A server account that may only read: the server refuses every change,
    // even for the program's admin, and nothing is written.
    void reading_role_is_refused_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QString>("message");
        // The expected messages are PostgreSQL's own, and they name the table on which the right
        // is missing. They show that the refusal comes from the server and not from the program's
        // check for admins.
        QTest::newRow("add supplier") << Write([](SupplierService& s) { s.create_supplier(QStringLiteral("Neu")); })
                                      << "permission denied for table suppliers";
        QTest::newRow("save notes") << Write([](SupplierService& s) {
            s.get_supplier_detail(1);
            s.update_supplier_details(1, QStringLiteral("n"), QString(), QString());
        }) << "permission denied for table suppliers";
        QTest::newRow("upload") << Write([](SupplierService& s) {
            s.upload_file(1, kEinkauf, QStringLiteral("quelle/neu.pdf"));
        }) << "permission denied for table files";
        QTest::newRow("delete file") << Write([](SupplierService& s) { s.delete_file(s.all_files(1).first().id()); })
                                     << "permission denied for table files";
    }
    void reading_role_is_refused()
    {
        QFETCH(Write, write);
        QFETCH(QString, message);
        auto admin = workstation();
        QVERIFY(admin);
        // Uploaded through the account that may write. The "delete file" row needs a file to aim
        // at, and the count at the end shows that none was added or removed.
        admin->upload_file(1, kEinkauf, write_file(QStringLiteral("quelle/alt.pdf"), "alt"));
        write_file(QStringLiteral("quelle/neu.pdf"), "neu");
        auto reader = SupplierService::on_server(window_server().reading_conninfo());
        QVERIFY(login_admin(*reader, window_server()));
        // The person logged in may not write on this server either.
        TestPeople::revoke_writes(window_server().sql());
        // Reading must still work. Without this check, a reader that can do nothing at all would
        // also pass as refused.
        QCOMPARE(reader->list_suppliers().size(), 1);
        const Failure f = failure_of([&] { write(*reader); });
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        QCOMPARE(f.message, message);
        // The first service looks at the result, so the check does not depend on what the refused
        // reader believes it has stored.
        QCOMPARE(admin->list_suppliers().size(), 1);
        QCOMPARE(admin->all_files(1).size(), 1);
        QCOMPARE(admin->get_supplier_detail(1).supplier->text(QStringLiteral("notizen")),
                 OptText(QStringLiteral("Demo-Lieferant zum Testen.")));
    }

    // The same refusals through the window: the box "Keine Berechtigung".
    void window_on_reading_role_shows_refusal_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("boxes");
        // What was refused in German, the server's message below it.
        const auto refused = [](const char* action, const char* objects, const char* table) {
            // The three parts go in at %1, %2 and %3. With "Anlegen", "Lieferanten" and
            // "suppliers" the box says in German that adding was refused because suppliers may not
            // be changed, and below that gives the server's line about the table suppliers.
            return QStringLiteral("warning|Keine Berechtigung|Der Server hat das %1 abgelehnt: Dieser Zugang darf %2 "
                                  "nicht ändern.\n\nMeldung des Servers: permission denied for table %3")
                .arg(QString::fromUtf8(action), QString::fromUtf8(objects), QString::fromUtf8(table));
        };
        // A dialog or question of the action comes first and the refusal after it, so the refusal
        // appears only once the user has confirmed. Saving notes asks nothing beforehand and has
        // one box.
        QTest::newRow("add supplier") << "add"
                                      << QStringList{"dialog|Lieferant anlegen|",
                                                     refused("Anlegen", "Lieferanten", "suppliers")};
        QTest::newRow("save notes") << "save" << QStringList{refused("Speichern", "Lieferanten", "suppliers")};
        QTest::newRow("upload") << "upload"
                                << QStringList{"dialog|Datei hochladen|", refused("Hochladen", "Dateien", "files")};
        QTest::newRow("delete file") << "delete"
                                     << QStringList{"question|Löschen|Datei wirklich löschen?",
                                                    refused("Löschen", "Dateien", "files")};
    }
    void window_on_reading_role_shows_refusal()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, boxes);
        {
            // The file is stored while writing is still possible, since the "delete" row needs one
            // in the window's table.
            auto admin = workstation();
            QVERIFY(admin);
            admin->upload_file(1, kEinkauf, write_file(QStringLiteral("quelle/alt.pdf"), "alt"), {},
                               QStringLiteral("admin"), QStringLiteral("Standard"));
        }
        const QString source = write_file(QDir::current().absoluteFilePath(QStringLiteral("quelle/neu.pdf")), "neu");
        // The settings have to name the reading account before the window is built, because it
        // opens its connection from them.
        QVERIFY(point_settings_at(window_server().reading_conninfo()));

        MainWindow w;
        QVERIFY(login_admin(w));
        // The right to write is taken away only after the login, and before the action under test.
        TestPeople::revoke_writes(window_server().sql());
        expand_sections(w, {QStringLiteral("notes_section"), QStringLiteral("current_section")});
        w.render_details(1);
        Prompt::shown().clear();
        if (action == QLatin1String("add")) {
            Prompt::queue_dialog(answer_dialog({{QStringLiteral("name_edit"), QStringLiteral("Neu")}}));
            w.new_supplier_btn->click();
        } else if (action == QLatin1String("save")) {
            w.notiz_edit->setPlainText(QStringLiteral("geändert"));
            w.save_btn->click();
        } else if (action == QLatin1String("upload")) {
            Prompt::queue_dialog(answer_dialog(
                {{QStringLiteral("path_edit"), source}, {QStringLiteral("label_edit"), QStringLiteral("Neu")}}));
            w.upload_button->click();
        } else {
            Prompt::queue_question(true);
            auto* remove = qobject_cast<QPushButton*>(w.current_table->cellWidget(0, 6));
            QVERIFY(remove);
            remove->click();
        }
        // The exact list also shows that no success box follows the refusal.
        QCOMPARE(shown_boxes(), boxes);
        auto admin = workstation();
        // Still one supplier and one file: the refused actions neither added anything nor removed
        // the file uploaded at the start.
        QCOMPARE(admin->list_suppliers().size(), 1);
        QCOMPARE(admin->all_files(1).size(), 1);
    }

    // Typed notes the silent save could not store: the question before they
    // are dropped says why, and says it once while the user types in the
    // supplier search and answers No.
    void unsaved_notes_question_says_why_once_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("reading role") << "refused"
                                      << "Der Server hat das Speichern abgelehnt: Dieser Zugang darf Lieferanten "
                                         "nicht ändern.\n\nMeldung des Servers: permission denied for table suppliers";
        QTest::newRow("changed elsewhere") << "conflict"
                                           << "Ein anderer Arbeitsplatz hat diesen Lieferanten inzwischen geändert. "
                                              "„Änderungen speichern“ zeigt beide Fassungen.";
    }
    void unsaved_notes_question_says_why_once()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        // Only this cause needs the reading account, and it has to be in the settings before the
        // window opens. The conflict cause keeps the normal account and gets its obstacle later,
        // after the supplier is shown.
        if (cause == QLatin1String("refused")) {
            QVERIFY(workstation());
            QVERIFY(point_settings_at(window_server().reading_conninfo()));
        }
        MainWindow w;
        QVERIFY(login_admin(w));
        if (cause == QLatin1String("refused"))
            TestPeople::revoke_writes(window_server().sql());
        expand_sections(w, {QStringLiteral("notes_section")});
        w.render_details(1);
        Prompt::shown().clear();
        // Comes after render_details(1), so the window has loaded the old notes and the other save
        // makes that version outdated.
        if (cause == QLatin1String("conflict"))
            QCOMPARE(run_other(QStringLiteral("notes"), 1, QStringLiteral("Notiz von B")), QStringLiteral("ok"));
        w.notiz_edit->setPlainText(QStringLiteral("Notiz von A"));
        // The silent save fails in both rows but opens no box, as the next check confirms. The
        // reason is remembered and has to turn up later in the question.
        w.save_supplier_info(true);
        QVERIFY(Prompt::shown().isEmpty());

        // Five separate key presses, each of which changes the search text. Only one question may
        // come of them, although the notes stay unsaved after the first No.
        QTest::keyClicks(w.supplier_search, QStringLiteral("beisp"));
        QCOMPARE(shown_boxes(), QStringList{"question|Nicht gespeichert|Die Änderungen an Notizen, "
                                            "Zahlungskonditionen und Lieferung konnten nicht gespeichert werden:\n"
                                            + reason + "\n\nÄnderungen verwerfen?"});
        QCOMPARE(w.notiz_edit->toPlainText(), QStringLiteral("Notiz von A"));
        // The selection stays on supplier 1 together with the typed text, since a No means that
        // the notes are not to be dropped.
        QCOMPARE(*w.current_supplier_id, qint64(1));
    }
};

int main(int argc, char** argv)
{
    // Checked before any application object exists, because a process may have only one and the
    // other workstation makes its own without a window. Qt Test would also not know the argument
    // "--workstation".
    if (argc > 1 && qstrcmp(argv[1], "--workstation") == 0)
        return other_workstation(argc, argv);
    QApplication app(argc, argv);
    TestServerWorkstations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_server_workstations.moc"
