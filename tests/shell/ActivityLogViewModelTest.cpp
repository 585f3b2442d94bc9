// The activity log's records over a real SQLite file: order, localized roles, clearing, a
// database that cannot be cleared or opened, and a long history.
#include "shell/ActivityLogViewModel.h"
#include "ScopedLanguage.h"

#include "services/LocalizationManager.h"
#include "services/LogText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace hl;

namespace {

// Writes records to an SQLite file in a temporary directory and reads them back through the list
// model. A test dates a record by moving now before it calls add, since the store's clock reads
// that member. Members are initialised in declaration order and need it: path is built from dir,
// and store is opened from path. The model works on a raw pointer to the store, so History is
// declared before the model and outlives it. Rows reach the model only through reload().
struct History {
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/activity.sqlite");
    // Noon leaves room on both sides: the tests step back up to an hour, to 11:00, and stay on the
    // same day, which the "today" prefix of the time text depends on.
    QDateTime now = QDateTime(QDate::currentDate(), QTime(12, 0));
    std::unique_ptr<ActivityStore> store = open();

    // The clock captures this and reads now on each call, so moving now affects a store that is
    // already open. A test can close the store and call this again to reopen the same file.
    std::unique_ptr<ActivityStore> open()
    {
        return std::make_unique<ActivityStore>(path, [this] { return now; });
    }
    QVariant role(ActivityLogViewModel& model, int row, ActivityLogViewModel::Role r)
    {
        return model.data(model.index(row), r);
    }
};

void setUserVersion(const QString& path, int version)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

}  // namespace

TEST(ActivityLogViewModel, ListsNewestFirstWithLocalizedRoles)
{
    const test::ScopedLanguage language(QStringLiteral("zh-Hans"));
    History h;
    // The uninstall is recorded at 11:00 and the deletion at 11:30, so newest first puts the
    // deletion in row 0 and the uninstall in row 1.
    h.now = h.now.addSecs(-3600);
    h.store->add(ActivityType::Uninstall, LogText::make(QStringLiteral("彻底卸载「%@」"), {QStringLiteral("Foo")}),
                 QStringLiteral("x"), LogText::make(QStringLiteral("已完成"), {QStringLiteral("1")}),
                 {QStringLiteral("/Applications/Foo.app"), QStringLiteral("~/Library/Foo")});
    h.now = h.now.addSecs(1800);
    h.store->add(ActivityType::Delete, QStringLiteral("删除"), QStringLiteral("y"), QStringLiteral("部分完成"));

    ActivityLogViewModel model(h.store.get());
    // Building the model loads nothing: the count is 0 until reload(), which then signals once for
    // both rows together.
    QSignalSpy counted(&model, &ActivityLogViewModel::countChanged);
    EXPECT_EQ(model.count(), 0);
    model.reload();
    EXPECT_EQ(counted.count(), 1);
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(h.role(model, 0, ActivityLogViewModel::TypeRole).toString(), QStringLiteral("删除"));
    EXPECT_EQ(h.role(model, 0, ActivityLogViewModel::StatusCompletedRole).toBool(), false);
    // The deletion was added without a path list, which reads back as zero paths.
    EXPECT_EQ(h.role(model, 0, ActivityLogViewModel::PathCountRole).toInt(), 0);
    EXPECT_EQ(h.role(model, 1, ActivityLogViewModel::TitleRole).toString(), QStringLiteral("彻底卸载「Foo」"));
    // The status key is "已完成" even with an argument after it.
    EXPECT_EQ(h.role(model, 1, ActivityLogViewModel::StatusCompletedRole).toBool(), true);
    EXPECT_EQ(h.role(model, 1, ActivityLogViewModel::PathsRole).toStringList(),
              (QStringList{QStringLiteral("/Applications/Foo.app"), QStringLiteral("~/Library/Foo")}));
    EXPECT_TRUE(h.role(model, 1, ActivityLogViewModel::TimeTextRole).toString().startsWith(QStringLiteral("今天 ")));

    // The same rows are read again with no reload, so the translated roles must be worked out from
    // the current language when they are asked for.
    language.set(QStringLiteral("en"));
    EXPECT_EQ(h.role(model, 1, ActivityLogViewModel::TypeTextRole).toString(), QStringLiteral("Uninstall"));
    EXPECT_TRUE(h.role(model, 1, ActivityLogViewModel::TimeTextRole).toString().startsWith(QStringLiteral("Today ")));
}

TEST(ActivityLogViewModel, ClearingEmptiesTheListAtOnce)
{
    History h;
    h.store->add(ActivityType::Clean, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("已完成"));
    ActivityLogViewModel model(h.store.get());
    model.reload();
    ASSERT_EQ(model.count(), 1);
    EXPECT_TRUE(model.clearAll());
    EXPECT_EQ(model.count(), 0);
    // The store is asked as well, because an empty model alone would not show that the records
    // left the database.
    EXPECT_TRUE(h.store->recent().empty());
}

TEST(ActivityLogViewModel, AFailedClearKeepsEveryRecord)
{
    History h;
    h.store->add(ActivityType::Clean, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("已完成"));
    h.store->add(ActivityType::Delete, QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("已完成"));
    // The store is closed before another connection raises the version, and opened again
    // afterwards so that it meets version 99 on opening.
    h.store.reset();
    // A newer program's database: readable, never changed by this one.
    setUserVersion(h.path, 99);
    h.store = h.open();
    ActivityLogViewModel model(h.store.get());
    model.reload();
    ASSERT_EQ(model.count(), 2);
    EXPECT_FALSE(model.clearAll());
    // The rows must still be in the model as well as in the store: emptying the list before
    // knowing whether the clear worked would fail here.
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(h.store->recent().size(), 2u);
}

TEST(ActivityLogViewModel, WithoutADatabaseTheHistoryIsEmptyAndCannotBeCleared)
{
    QTemporaryDir dir;
    // Opening for writing creates the empty file. A path that runs through a plain file cannot be
    // opened whatever the user's permissions are.
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The database would have to live below a plain file.
    ActivityStore store(dir.path() + QStringLiteral("/file/activity.sqlite"));
    ActivityLogViewModel model(&store);
    model.reload();
    EXPECT_EQ(model.count(), 0);
    EXPECT_FALSE(model.clearAll());

    // A null store behaves like an empty history: reload() does nothing harmful and clearAll()
    // reports false.
    ActivityLogViewModel none(nullptr);
    none.reload();
    EXPECT_EQ(none.count(), 0);
    EXPECT_FALSE(none.clearAll());
}

TEST(ActivityLogViewModel, ThousandsOfRecordsWithLongPathLists)
{
    History h;
    // Each path is 154 to 156 characters long, so the 300 of them make a JSON text of about 47 KB
    // for one record.
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << QStringLiteral("~/Library/Caches/com.example.app%1/").arg(i) + QString(120, u'x');
    const QByteArray pathsJson =
        QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
    {
        // Written in one transaction: the fixture, not the store, is what would be slow.
        sqlite3* db = nullptr;
        // A second connection to the file that the History's store has already opened. The insert
        // relies on the activity_log table being there.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(h.path).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO activity_log (type, title, detail, timestamp, status, paths) "
                                     "VALUES ('清理', ?1, 'd', ?2, '已完成', ?3)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        for (int i = 0; i < 3000; ++i) {
            const QByteArray title = QStringLiteral("t%1").arg(i).toUtf8();
            // The store's own formatter writes the time, so the text has the form the store reads.
            // Record i lies i seconds before noon, the last one at 11:10:01, which makes the row
            // number equal to i.
            const QByteArray stamp = ActivityStore::timestampText(h.now.addSecs(-i)).toUtf8();
            // Every tenth record carries the long list: 300 records with 300 paths each, 90,000
            // paths in all.
            const QByteArray list = i % 10 == 0 ? pathsJson : QByteArray("[]");
            // SQLITE_TRANSIENT makes SQLite copy the bytes, and -1 makes it read up to the
            // terminating zero.
            sqlite3_bind_text(insert, 1, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, stamp.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, list.constData(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // A statement must be reset before it can be bound and stepped again. The old bindings
            // survive the reset, but all three are overwritten on the next pass.
            sqlite3_reset(insert);
        }
        // The statement goes before the connection, because sqlite3_close refuses to close while
        // one is still open.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ActivityLogViewModel model(h.store.get());
    model.reload();
    ASSERT_EQ(model.count(), 3000);
    EXPECT_EQ(h.role(model, 0, ActivityLogViewModel::TitleRole).toString(), QStringLiteral("t0"));
    EXPECT_EQ(h.role(model, 2999, ActivityLogViewModel::TitleRole).toString(), QStringLiteral("t2999"));
    EXPECT_EQ(h.role(model, 0, ActivityLogViewModel::PathCountRole).toInt(), 300);
    // Row 10 is record 10, a multiple of ten with the long list. Row 3000 is one past the end and
    // gives an empty list.
    EXPECT_EQ(model.pathsAt(10).size(), 300);
    EXPECT_TRUE(model.pathsAt(3000).isEmpty());
}

TEST(ActivityLogViewModel, PathListsOpenPerRecordAndStartClosedOnEveryReload)
{
    History h;
    h.store->add(ActivityType::Clean, QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("已完成"),
                 {QStringLiteral("/tmp/one"), QStringLiteral("/tmp/two"), QStringLiteral("/tmp/three")});
    // A minute later, so the record without paths becomes row 0 and the one with three paths row
    // 1.
    h.now = h.now.addSecs(60);
    h.store->add(ActivityType::Delete, QStringLiteral("b"), QStringLiteral("y"), QStringLiteral("已完成"));

    ActivityLogViewModel model(h.store.get());
    model.reload();
    ASSERT_EQ(model.count(), 2);
    auto expanded = [&](int row) { return h.role(model, row, ActivityLogViewModel::ExpandedRole).toBool(); };
    EXPECT_FALSE(expanded(0));
    EXPECT_FALSE(expanded(1));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.toggleExpanded(0);  // no paths: nothing happens
    EXPECT_FALSE(expanded(0));
    EXPECT_EQ(changed.count(), 0);
    model.toggleExpanded(1);
    EXPECT_TRUE(expanded(1));
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top left index, so only the toggled row is
    // announced.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    model.toggleExpanded(1);
    EXPECT_FALSE(expanded(1));
    // Leaves row 1 open, so that finding it closed at the end can only come from the reload.
    model.toggleExpanded(1);
    model.toggleExpanded(7);  // out of range: ignored
    model.toggleExpanded(-1);

    // The screen shown anew reads the store again and every row starts closed.
    model.reload();
    EXPECT_FALSE(expanded(1));
}
