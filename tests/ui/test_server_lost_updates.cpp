// Three workstations on one server doing what their windows do, in random
// interleavings: every value they store must replace only a value that its
// workstation had seen, in its editors or in a conflict box.
#include "PgTestSupport.h"

#include "common/SaveConflict.h"
#include "config.h"
#include "services/SupplierService.h"
#include "ui/ConflictRetry.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ConflictDialog.h"

#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
// The workstations all edit this one supplier; spread over several, their changes would hardly
// ever meet.
constexpr qint64 kSupplier = 1;
constexpr int kSteps = 160;

// The fields of the supplier dialog, in the order in which update_supplier_base takes them. They
// are kept apart from the free texts because the two groups are loaded and saved at different
// times.
const QStringList& base_columns()
{
    static const QStringList columns = {QStringLiteral("name"),   QStringLiteral("nummer"), QStringLiteral("adresse"),
                                        QStringLiteral("stadt"),  QStringLiteral("land"),   QStringLiteral("steuernr"),
                                        QStringLiteral("website")};
    return columns;
}

const QStringList& text_columns()
{
    static const QStringList columns = {QStringLiteral("notizen"), QStringLiteral("zahlungskonditionen"),
                                        QStringLiteral("lieferung")};
    return columns;
}

// "notizen" and "name" exist for the supplier too, so contact values live in maps of their own and
// do not mix with Workstation::baseline.
const QStringList& contact_columns()
{
    static const QStringList columns = {QStringLiteral("name"), QStringLiteral("telefon"), QStringLiteral("email"),
                                        QStringLiteral("rolle"), QStringLiteral("notizen")};
    return columns;
}

using Values = QHash<QString, OptText>;

// NULL and an empty text stay different values here, which matters to the oracle: a change from
// one to the other counts as a change.
Values values_of(const Record& record, const QStringList& columns)
{
    Values values;
    for (const QString& column : columns)
        values.insert(column, record.text(column));
    return values;
}

QString shown(const OptText& value)
{
    return value ? QStringLiteral("„%1“").arg(*value) : QStringLiteral("NULL");
}

// What a fourth connection reads between two steps.
struct Snapshot {
    Values supplier;
    QHash<qint64, Values> contacts;
    // Only the ids: files are added and deleted here, not edited, so their presence is the state
    // to compare.
    QSet<qint64> files;
};

// One workstation: its service, and what its window shows and was filled from.
struct Workstation {
    // Also the index in ws_, through which check() finds the baseline of the writer.
    int number = 0;
    std::unique_ptr<SupplierService> service;
    std::unique_ptr<QMainWindow> window;
    Values texts;                   // the three free-text editors
    bool unsaved = false;           // typed, not stored yet
    Values baseline;                // per supplier column: the value its editors or a box showed
    // Serves as the baseline of the contacts as well, so a successful save has to bring it up to
    // date just like the supplier's baseline.
    QHash<qint64, Values> contacts; // the contact table
    QVector<qint64> files;          // the rows of its file views
    // Holds a value while the dialog is open, and step() then restricts what this workstation may
    // do.
    std::optional<Values> dialog;   // an open supplier dialog
};

} // namespace

// A random generator picks a workstation and an action; the action goes through the real
// SupplierService, while the test keeps its own record of what that window has shown. After a call
// that may write, check() reads the database through a separate service and compares it with the
// previous snapshot. A changed value is allowed if the writer's record matches the value it
// replaced. Two orders matter: check() runs before the writer's baseline is updated, and before
// another workstation writes, or the change would be charged to the wrong one.
class TestServerLostUpdates : public QObject {
    Q_OBJECT

    PgTestServer server_;
    QTemporaryDir sources_;
    std::unique_ptr<SupplierService> observer_;
    std::vector<Workstation> ws_;
    QRandomGenerator rng_;
    Snapshot last_;
    QStringList log_;
    QHash<QString, QStringList> history_;
    QString failure_;
    // Not set back between seeds, so texts stay unique over the whole run.
    int counter_ = 0;
    // The workstation whose conflict box is open, and what to do when it keeps its own version.
    int boxed_ = -1;
    QVector<SaveConflict::Field> conflict_;
    std::function<void(const QVector<SaveConflict::Field>&)> keep_own_;
    // True while another workstation acts behind an open box; a second box in that time is
    // reported as a failure.
    bool in_box_ = false;

    // Keeps the first reason, since later ones may just follow from it. It does not throw, because
    // it is also called from inside an open dialog; the main loop stops after the current step.
    void fail(const QString& why)
    {
        if (failure_.isEmpty())
            failure_ = why;
    }

    // bounded(100) gives 0 to 99, so chance(30) is true for 0 to 29.
    bool chance(int percent) { return int(rng_.bounded(100)) < percent; }
    // The list must not be empty, which callers check first. The result refers into the list:
    // given a temporary, it has to be copied within the same statement.
    template <typename T>
    const T& pick(const QVector<T>& items)
    {
        return items.at(int(rng_.bounded(items.size())));
    }
    // A text such as "A1-57" names its workstation and occurs once. Were two writes to store the
    // same text, check() would see no difference and miss an overwritten value.
    QString fresh(const Workstation& w) { return QStringLiteral("A%1-%2").arg(w.number).arg(++counter_); }

    Snapshot read()
    {
        Snapshot s;
        RecordStore& store = observer_->store();
        // Dereferenced directly, as none of the steps deletes the supplier.
        s.supplier = values_of(*store.get_supplier(kSupplier), base_columns() + text_columns());
        for (const ContactRecord& c : store.get_contacts(kSupplier))
            s.contacts.insert(c.id(), values_of(c, contact_columns()));
        for (const FileRecord& f : store.get_files(kSupplier))
            s.files.insert(f.id());
        return s;
    }

    // The oracle, after every call that may write: what changed since the last
    // look must come from `writer`, and replace what its window showed.
    void check(int writer, const QString& what)
    {
        const Snapshot now = read();
        const QString who = writer < 0 ? QStringLiteral("nobody") : QStringLiteral("W%1").arg(writer);
        for (const QString& column : base_columns() + text_columns()) {
            const OptText before = last_.supplier.value(column);
            const OptText after = now.supplier.value(column);
            if (before == after)
                continue;
            const OptText seen = writer < 0 ? OptText() : ws_[size_t(writer)].baseline.value(column);
            history_[column]
                << QStringLiteral("%1 by %2 (%3), its baseline %4").arg(shown(after), who, what, shown(seen));
            // Example: stadt is "A0-3" and both W1 and W2 have seen it. W1 stores "A1-9", which is
            // fine. If W2 then stores "A2-4" without a refusal, before is "A1-9" but its baseline
            // still says "A0-3", so W1's change was lost unseen.
            if (writer < 0 || seen != before)
                fail(QStringLiteral("%1: %2 replaced %3 with %4, but its window showed %5")
                         .arg(column, who, shown(before), shown(after), shown(seen)));
        }
        // Goes over the earlier contacts, because a new one replaces nothing. A deletion is judged
        // by the whole contact: if one column differs from the writer's table, somebody's change
        // vanished with it.
        for (auto it = last_.contacts.constBegin(); it != last_.contacts.constEnd(); ++it) {
            const Values seen = writer < 0 ? Values() : ws_[size_t(writer)].contacts.value(it.key());
            if (!now.contacts.contains(it.key())) {
                if (writer < 0 || seen != it.value())
                    fail(QStringLiteral("contact %1 deleted by %2 (%3) in a state it had not seen")
                             .arg(it.key())
                             .arg(who, what));
                continue;
            }
            for (const QString& column : contact_columns()) {
                const OptText before = it.value().value(column);
                const OptText after = now.contacts.value(it.key()).value(column);
                if (before == after)
                    continue;
                history_[QStringLiteral("contact %1 %2").arg(it.key()).arg(column)]
                    << QStringLiteral("%1 by %2 (%3), its baseline %4")
                           .arg(shown(after), who, what, shown(seen.value(column)));
                if (writer < 0 || seen.value(column) != before)
                    fail(QStringLiteral("contact %1 %2: %3 replaced %4 with %5, but its window showed %6")
                             .arg(it.key())
                             .arg(column, who, shown(before), shown(after), shown(seen.value(column))));
            }
        }
        // The next call is measured against this state; a skipped check would charge these changes
        // to the next writer.
        last_ = now;
    }

    // The window loads the supplier into its editors and tables; typed text
    // is saved first, or dropped when the user says so.
    void render(Workstation& w, bool from_notice = false)
    {
        // A change notice must not wipe out typed text, so nothing is loaded then. The baseline
        // stays old as well, which it must: the editors still show what belongs to it.
        if (w.unsaved) {
            if (from_notice)
                return;
            autosave(w);
            // Still unsaved means that the autosave was refused. Half of the time the user stays
            // with the text, otherwise it is dropped and the stored state loaded.
            if (w.unsaved && chance(50))
                return;
            w.unsaved = false;
        }
        const SupplierDetail d = w.service->get_supplier_detail(kSupplier);
        // Taken from the same answer that fills the editors, not from a second read, which could
        // already contain a change this window has not shown. The editors turn NULL into an empty
        // text; the baseline keeps it as NULL.
        w.baseline = values_of(*d.supplier, base_columns() + text_columns());
        for (const QString& column : text_columns())
            w.texts.insert(column, d.supplier->text_or_empty(column));
        w.contacts.clear();
        for (const ContactRecord& c : d.contacts)
            w.contacts.insert(c.id(), values_of(c, contact_columns()));
        w.files.clear();
        for (const FileRecord& f : d.files)
            w.files << f.id();
    }

    void type(Workstation& w)
    {
        const QString column = pick(QVector<QString>(text_columns().begin(), text_columns().end()));
        w.texts.insert(column, fresh(w));
        w.unsaved = true;
    }

    void save_texts(Workstation& w)
    {
        // The three texts go together, including those not touched since loading. An unchanged but
        // outdated one must therefore not overwrite a newer stored text.
        w.service->update_supplier_details(kSupplier, w.texts.value(QStringLiteral("notizen")),
                                           w.texts.value(QStringLiteral("zahlungskonditionen")),
                                           w.texts.value(QStringLiteral("lieferung")));
        // Before the baseline moves on: check() has to compare with what was seen before this
        // save. When the service throws, neither this nor the update below is reached.
        check(w.number, QStringLiteral("notes"));
        for (const QString& column : text_columns())
            w.baseline.insert(column, w.texts.value(column));
    }

    void autosave(Workstation& w)
    {
        if (!w.unsaved)
            return;
        try {
            save_texts(w);
            w.unsaved = false;
        } catch (const SaveConflict&) {
            // A refused save must have written nothing, not even the columns without a conflict
            // that it had not seen. The text stays marked as unsaved, so a later step tries again.
            check(w.number, QStringLiteral("refused autosave"));
        }
    }

    // A save through the conflict box, as the window runs it. `written`: the
    // columns and values of this save; `seen` the baselines they belong to.
    ConflictRetry::Outcome boxed_save(Workstation& w, const std::function<void()>& save, const Values& written,
                                      Values& seen)
    {
        boxed_ = w.number;
        // Refers to the parameters of this call, so it may be used only while boxed_save runs.
        // Example: the save writes notizen "A1-9" and lieferung "A1-4", and the box shows a stored
        // notizen "A2-7". Keeping the own version then counts "A2-7" and "A1-4" as seen. If a
        // third text arrives in notizen meanwhile, the retry has to be refused again.
        keep_own_ = [&](const QVector<SaveConflict::Field>& fields) {
            // The box showed these stored values; a column it left out held the own one.
            for (auto it = written.constBegin(); it != written.constEnd(); ++it)
                if (it.value())
                    seen.insert(it.key(), it.value());
            for (const SaveConflict::Field& field : fields)
                seen.insert(field.column, field.stored);
        };
        Prompt::start_recording();
        Prompt::queue_dialog([this](QDialog& d) { return answer_box(d); });
        // The callback stores the fields of the conflict for answer_box, which learns from them
        // what its box shows. Without a conflict neither of them runs.
        const ConflictRetry::Outcome outcome =
            ConflictRetry(w.window.get(), *w.service).save(kSupplier, save, [this](const SaveConflict& conflict) {
                conflict_ = conflict.fields();
            });
        // One queued answer is left over: the first if no box came up, or the follow-up that
        // answer_box queued. It must not answer the dialog of a later save.
        Prompt::start_recording();
        boxed_ = -1;
        check(w.number, QStringLiteral("after the box"));
        return outcome;
    }

    int answer_box(QDialog& d)
    {
        // Keeping the own version can be refused again if another workstation saved in the
        // meantime. The next box then needs an answer, so one is queued before this box closes.
        Prompt::queue_dialog([this](QDialog& next) { return answer_box(next); });
        auto* box = qobject_cast<ConflictDialog*>(&d);
        if (!box || in_box_) {
            fail(QStringLiteral("unexpected dialog %1").arg(d.windowTitle()));
            return QDialog::Rejected;
        }
        log_ << QStringLiteral("  box of W%1 shows %2 fields").arg(boxed_).arg(conflict_.size());
        // Another workstation saves while the box is open.
        if (chance(50)) {
            in_box_ = true;
            // Picks one of the two others: with boxed_ at 2 the result is 0 or 1.
            const int other = (boxed_ + 1 + int(rng_.bounded(2))) % 3;
            // What the box shows may be outdated after this, and that is the case to provoke: the
            // user's decision covers the values in the box, not the ones stored since.
            step_without_box(ws_[size_t(other)]);
            in_box_ = false;
        }
        const int choice = int(rng_.bounded(10));
        if (choice < 6) {
            log_ << QStringLiteral("  W%1 keeps its own version").arg(boxed_);
            // Before the click, because the retry that follows calls check(), which needs the new
            // baseline. conflict_ still holds what the box showed, as the step in between catches
            // its conflicts itself.
            keep_own_(conflict_);
            box->keep_own_button->click();
        } else if (choice < 9) {
            log_ << QStringLiteral("  W%1 takes the stored version").arg(boxed_);
            box->take_stored_button->click();
        } else {
            log_ << QStringLiteral("  W%1 closes the box").arg(boxed_);
            box->reject();
        }
        return box->result();
    }

    void explicit_save(Workstation& w)
    {
        Values written;
        for (const QString& column : text_columns())
            written.insert(column, w.texts.value(column));
        const auto outcome = boxed_save(
            w,
            [&] {
                // A conflict leaves this lambda as an exception for ConflictRetry, skipping the
                // check. After a retry it runs again and checks at once, before the baseline can
                // change.
                w.service->update_supplier_details(kSupplier, w.texts.value(QStringLiteral("notizen")),
                                                   w.texts.value(QStringLiteral("zahlungskonditionen")),
                                                   w.texts.value(QStringLiteral("lieferung")));
                check(w.number, QStringLiteral("save button"));
            },
            written, w.baseline);
        // The mark is cleared before render, which would otherwise autosave the text once more,
        // even the one just given up for the stored version. If the box was closed, text and mark
        // both stay.
        if (outcome == ConflictRetry::Outcome::Saved) {
            w.unsaved = false;
            render(w);
        } else if (outcome == ConflictRetry::Outcome::TookStored) {
            w.unsaved = false;
            render(w);
        }
    }

    void open_dialog(Workstation& w)
    {
        const std::optional<SupplierRecord> s = w.service->load_supplier_base(kSupplier);
        w.dialog = values_of(*s, base_columns());
        // The dialog has read the supplier anew, so these columns may be newer than the last
        // render. The free-text columns keep their older baseline, since their editors were not
        // reloaded.
        for (const QString& column : base_columns())
            w.baseline.insert(column, s->text(column));
    }

    void edit_dialog(Workstation& w)
    {
        const QString column = pick(QVector<QString>(base_columns().begin(), base_columns().end()));
        w.dialog->insert(column, fresh(w));
    }

    void finish_dialog(Workstation& w)
    {
        // Copied and closed first: after a cancel or an undecided conflict the input is gone, and
        // the workstation is free for other steps.
        const Values input = *w.dialog;
        w.dialog.reset();
        if (chance(30))
            return;
        // An empty optional field is no value: kept as stored.
        const auto v = [&](const char* column) { return input.value(QLatin1String(column)); };
        const auto outcome = boxed_save(
            w,
            [&] {
                w.service->update_supplier_base(kSupplier, v("name"), v("nummer"), v("adresse"), v("stadt"), v("land"),
                                                v("steuernr"), v("website"));
                check(w.number, QStringLiteral("supplier dialog"));
            },
            input, w.baseline);
        // render alone is not enough: with unsaved notes whose autosave is refused, it may return
        // before loading. The values just stored have to count as seen even then. Fields without a
        // value were not written and keep their baseline.
        if (outcome == ConflictRetry::Outcome::Saved) {
            for (auto it = input.constBegin(); it != input.constEnd(); ++it)
                if (it.value())
                    w.baseline.insert(it.key(), it.value());
            render(w);
        } else if (outcome == ConflictRetry::Outcome::TookStored) {
            render(w);
        }
    }

    void edit_contact(Workstation& w)
    {
        if (w.contacts.isEmpty())
            return;
        // The id comes from this window's table, so another workstation may have changed or
        // deleted the contact already.
        const qint64 id = pick(w.contacts.keys().toVector());
        // The dialog is filled from the table; its note field starts empty and writes nothing.
        Values input = w.contacts.value(id);
        input.insert(QStringLiteral("notizen"), std::nullopt);
        for (auto it = input.begin(); it != input.end(); ++it)
            if (it.value() && it.value()->isEmpty())
                *it = std::nullopt;
        input.insert(pick(QVector<QString>{QStringLiteral("name"), QStringLiteral("telefon"), QStringLiteral("email"),
                                           QStringLiteral("rolle")}),
                     fresh(w));
        // A contact needs a name; one is supplied if the table had none and another field was
        // picked above.
        if (!input.value(QStringLiteral("name")))
            input.insert(QStringLiteral("name"), fresh(w));
        const auto v = [&](const char* column) { return input.value(QLatin1String(column)); };
        // The reference into the table stays valid because a step behind the box changes another
        // workstation, and this table is reloaded only after the save.
        Values& seen = w.contacts[id];
        const auto outcome = boxed_save(
            w,
            [&] {
                w.service->update_contact(id, v("name"), v("telefon"), v("email"), v("rolle"), v("notizen"));
                check(w.number, QStringLiteral("contact dialog"));
            },
            input, seen);
        if (outcome == ConflictRetry::Outcome::Saved) {
            for (auto it = input.constBegin(); it != input.constEnd(); ++it)
                if (it.value())
                    w.contacts[id].insert(it.key(), it.value());
        }
        if (outcome != ConflictRetry::Outcome::Undecided)
            render(w);
    }

    void delete_contact(Workstation& w)
    {
        if (w.contacts.isEmpty())
            return;
        const qint64 id = pick(w.contacts.keys().toVector());
        // Taken before the call, when last_ still shows the state the deletion meets. A contact
        // that is already gone must be refused; otherwise the user would not learn that somebody
        // else removed it.
        const bool there = last_.contacts.contains(id);
        try {
            w.service->delete_contact(id);
            check(w.number, QStringLiteral("contact delete"));
            if (!there)
                fail(QStringLiteral("W%1 deleted contact %2, gone already, without a box").arg(w.number).arg(id));
        } catch (const SaveConflict&) {
            check(w.number, QStringLiteral("refused contact delete"));
        }
        // Behind an open box the row stays in the table, so a later step can pick a contact that
        // no longer exists.
        if (!in_box_)
            render(w);
    }

    void add_contact(Workstation& w)
    {
        w.service->add_contact(kSupplier, fresh(w), fresh(w));
        check(w.number, QStringLiteral("contact add"));
        render(w);
    }

    void upload(Workstation& w)
    {
        const QString path = sources_.filePath(fresh(w) + QStringLiteral(".pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(path.toUtf8()) < 0)
            fail(QStringLiteral("cannot write %1").arg(path));
        // Closed before the upload, so that the content is on disk when the service reads it. The
        // content is the path itself and thus unlike that of other uploads.
        file.close();
        w.service->upload_file(kSupplier, QStringLiteral("preisliste_einkauf"), path);
        check(w.number, QStringLiteral("upload"));
        render(w);
    }

    void delete_file(Workstation& w)
    {
        if (w.files.isEmpty())
            return;
        const qint64 id = pick(w.files);
        // check() does not compare files, so this is the one place that notices a deletion
        // accepted for a file already gone.
        const bool there = last_.files.contains(id);
        try {
            w.service->delete_file(id);
            check(w.number, QStringLiteral("file delete"));
            if (!there)
                fail(QStringLiteral("W%1 deleted file %2, gone already, without a box").arg(w.number).arg(id));
        } catch (const SaveConflict&) {
            check(w.number, QStringLiteral("refused file delete"));
        }
        if (!in_box_)
            render(w);
    }

    // What a workstation may do while another one's box is open: nothing
    // that opens a box itself.
    void step_without_box(Workstation& w)
    {
        const int kind = int(rng_.bounded(4));
        log_ << QStringLiteral("  meanwhile W%1 %2").arg(w.number).arg(kind);
        switch (kind) {
        case 0:
            type(w);
            autosave(w);
            break;
        case 1:
            // With no unsaved text the window is now up to date, so the autosave below can succeed
            // and change a value the open box is showing. In case 0 the baseline may be old and
            // the save refused.
            render(w, true);
            if (!w.unsaved) {
                type(w);
                autosave(w);
            }
            break;
        case 2:
            delete_contact(w);
            break;
        default:
            delete_file(w);
            break;
        }
    }

    void step(Workstation& w)
    {
        if (w.dialog) {
            // Modal: only the autosave timer and change notices still reach the window.
            const int kind = int(rng_.bounded(5));
            log_ << QStringLiteral("W%1 (dialog open) %2").arg(w.number).arg(kind);
            if (kind == 0)
                autosave(w);
            else if (kind == 1)
                render(w, true);
            else if (kind == 2)
                edit_dialog(w);
            else
                finish_dialog(w);
            return;
        }
        // Repeated cases are weights: typing has three of fourteen and autosave two, so texts
        // often lie unsaved while others write.
        const int kind = int(rng_.bounded(14));
        log_ << QStringLiteral("W%1 %2").arg(w.number).arg(kind);
        switch (kind) {
        case 0:
        case 1:
        case 2:
            type(w);
            break;
        case 3:
        case 4:
            autosave(w);
            break;
        case 5:
            explicit_save(w);
            break;
        case 6:
            render(w);
            break;
        case 7:
            render(w, true);
            break;
        case 8:
        case 9:
            open_dialog(w);
            break;
        case 10:
            edit_contact(w);
            break;
        case 11:
            chance(50) ? delete_contact(w) : add_contact(w);
            break;
        case 12:
            chance(50) ? delete_file(w) : upload(w);
            break;
        default:
            chance(50) ? type(w) : edit_contact(w);
            break;
        }
    }

    QString report(quint32 seed) const
    {
        QStringList lines{QStringLiteral("seed %1: %2").arg(seed).arg(failure_)};
        // The last 40 steps and up to 6 changes of each column; with fewer, the maximum keeps the
        // start at 0. The history tells who stored a value and what that window had seen.
        lines << QStringLiteral("last steps:") << log_.mid(std::max(0, int(log_.size()) - 40));
        for (auto it = history_.constBegin(); it != history_.constEnd(); ++it)
            lines << it.key() + QStringLiteral(":") << it.value().mid(std::max(0, int(it.value().size()) - 6));
        return lines.join(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
        // Skipping here leaves out the whole test, so a machine without a server reports a skip
        // and no failure.
        if (!server_.available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + server_.why_not()));
        QVERIFY(sources_.isValid());
    }

    void no_lost_update_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 30; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void no_lost_update()
    {
        QFETCH(quint32, seed);
        server_.reset();
        rng_.seed(seed);
        log_.clear();
        history_.clear();
        failure_.clear();
        ws_.clear();
        observer_ = SupplierService::on_server(server_.conninfo());
        QVERIFY(login_admin(*observer_, server_));
        for (int i = 0; i < 3; ++i) {
            Workstation w;
            w.number = i;
            w.service = SupplierService::on_server(server_.conninfo());
            QVERIFY(login_admin(*w.service, server_));
            w.window = std::make_unique<QMainWindow>();
            ws_.push_back(std::move(w));
        }
        // Needed before the first upload, whose check() would otherwise compare with the last
        // state of the previous seed.
        last_ = read();
        for (Workstation& w : ws_) {
            // Each window is filled right after its own upload, so W0 starts without the files of
            // W1 and W2 in its view and is out of date from the first step.
            upload(w);
            render(w);
        }
        // Stops at the first failure, so the end of the log shows the step that caused it.
        for (int i = 0; i < kSteps && failure_.isEmpty(); ++i)
            step(ws_[rng_.bounded(3)]);
        QVERIFY2(failure_.isEmpty(), qPrintable(report(seed)));
    }
};

QTEST_MAIN(TestServerLostUpdates)

#include "test_server_lost_updates.moc"
