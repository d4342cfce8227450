// Old copies of server documents leave the cache; recent ones and the folder stay.
#include "TestSupport.h"

#include "services/DocumentCache.h"

#include <QDateTime>
#include <QtTest>

namespace {

// A failed check in here returns only from this helper: the failure is recorded for the running
// test, but the caller carries on.
void age(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // The file must be open to take a new time, and ReadWrite leaves its content in place.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

class TestDocumentCache : public QObject {
    Q_OBJECT
private slots:
    void removes_only_old_copies_data();
    void removes_only_old_copies();
    void missing_folder_is_nothing_to_do();
};

void TestDocumentCache::removes_only_old_copies_data()
{
    QTest::addColumn<int>("days_old");
    QTest::addColumn<bool>("removed");
    QTest::newRow("opened today") << 0 << false;
    QTest::newRow("six days ago") << 6 << false;
    // Together with the row above this brackets the limit: at six days a copy stays, at eight it
    // goes.
    QTest::newRow("eight days ago") << 8 << true;
    QTest::newRow("a year ago") << 365 << true;
}

void TestDocumentCache::removes_only_old_copies()
{
    QFETCH(int, days_old);
    QFETCH(bool, removed);
    TempWorkdir dir;
    const QDateTime now = QDateTime::currentDateTime();
    const QString copy = write_file(dir.file("cache/4711/2025-01-02_preise.pdf"), "%PDF");
    const QString fresh = write_file(dir.file("cache/4712/neu.pdf"), "%PDF");
    // Has to come before the copy is made read-only, as age() opens it for writing. The same now
    // goes to the prune call, so the age is exactly days_old days.
    age(copy, now.addDays(-days_old));
    // The cached copies are read-only: that must not keep them.
    QFile::setPermissions(copy, QFileDevice::ReadOwner);

    QCOMPARE(prune_document_cache(dir.file("cache"), now, kDocumentCacheDays), removed ? 1 : 0);
    QCOMPARE(QFileInfo::exists(copy), !removed);
    // The subfolder goes with its only file, while the cache folder itself stays.
    QCOMPARE(QFileInfo::exists(dir.file("cache/4711")), !removed);
    QVERIFY(QFileInfo::exists(fresh));
    QVERIFY(QFileInfo(dir.file("cache")).isDir());
}

void TestDocumentCache::missing_folder_is_nothing_to_do()
{
    TempWorkdir dir;
    QCOMPARE(prune_document_cache(dir.file("nicht-da"), QDateTime::currentDateTime(), kDocumentCacheDays), 0);
    // An empty path also counts as nothing to prune and gives 0.
    QCOMPARE(prune_document_cache(QString(), QDateTime::currentDateTime(), kDocumentCacheDays), 0);
}

QTEST_GUILESS_MAIN(TestDocumentCache)
#include "test_document_cache.moc"
