// The desk's reading of one item by its id, and of a search's listing times:
// on sale, delisted and not existing told apart from a failed call, against
// answers written by hand and by the sandbox platform.
#include "ItemSet.h"
#include "Router.h"
#include "Server.h"

#include "desk/core/Item.h"
#include "search/Query.h"

#include <QTest>

using namespace vendrix;
using namespace vendrix::desk;
using EKind = TFoundById::EKind;

// Registers the kind enum with Qt's meta-type system so it can serve as a column type in the
// data-driven rows and be read back with QFETCH.
Q_DECLARE_METATYPE(vendrix::desk::TFoundById::EKind)

namespace {

// Base that the reader puts in front of an item's path to build its link; foundItemFields checks
// the link against it.
const std::string kSite = "http://items.example";

// Wraps object members in the single-item answer's envelope, so each row supplies only the item's
// own members.
QByteArray Item(const QByteArray& members) {
    return R"({"item_get_response":{"item":{)" + members + "}}}";
}

} // namespace

class TestItem : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a raw answer body and what reading it must yield: the kind, whether the item
    // counts as gone, the id, the listing time in seconds and the problem text.
    void readFoundItem_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<EKind>("kind");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("iid");
        QTest::addColumn<qint64>("listTime");
        QTest::addColumn<QString>("problem");
        // Ends with a comma so each row can append its own status member.
        const QByteArray fields =
            R"("num_iid":520000000123,"title":"<span class=H>包</span> a","price":"128.00",)"
            R"("post_fee":"5.00","list_time":"2026-03-14 15:09:26",)";
        // The listing time is read as UTC+8 wall-clock time: the expected seconds are that clock
        // reading minus eight hours, counted from the epoch.
        QTest::newRow("on sale") << Item(fields + R"("approve_status":"onsale")") << EKind::Found
                                 << false << "520000000123" << qint64(1773472166) << "";
        // An in-stock status reads as delisted and gone, while the id and listing time are still
        // taken from the item.
        QTest::newRow("delisted") << Item(fields + R"("approve_status":"instock")")
                                  << EKind::Delisted << true << "520000000123" << qint64(1773472166)
                                  << "";
        // A missing status, like the unrecognized one in the next row, falls back to found, so
        // only a known off-sale status marks an item gone.
        QTest::newRow("no status: not gone")
            << Item(R"("num_iid":7)") << EKind::Found << false << "7" << qint64(0) << "";
        QTest::newRow("a status unknown here: not gone")
            << Item(R"("num_iid":7,"approve_status":"auditing")") << EKind::Found << false << "7"
            << qint64(0) << "";
        // A listing time not in the space-separated form leaves ListTime at zero without failing
        // the read.
        QTest::newRow("unreadable list_time")
            << Item(R"("num_iid":7,"list_time":"2026-03-14T15:09:26")") << EKind::Found << false
            << "7" << qint64(0) << "";
        // Only this sub_code turns an error answer into not-existing and gone; the problem text is
        // the answer's msg.
        QTest::newRow("does not exist")
            << QByteArray(R"({"error_response":{"code":15,"msg":"Remote service error",)"
                          R"("sub_code":"isv.item-not-exist:invalid-numIid"}})")
            << EKind::NotExist << true << "" << qint64(0) << "Remote service error";
        // The same code and msg with another sub_code is a platform error, so a fault never marks
        // the item gone.
        QTest::newRow("a fault is no word on the item")
            << QByteArray(R"({"error_response":{"code":15,"msg":"Remote service error",)"
                          R"("sub_code":"isp.top-remote-service-unavailable"}})")
            << EKind::PlatformError << false << "" << qint64(0) << "Remote service error";
        // With no msg, the problem text falls back to the envelope's key.
        QTest::newRow("ban") << QByteArray(R"({"error_response":{"code":7}})")
                             << EKind::PlatformError << false << "" << qint64(0)
                             << "error_response";
        // A string id holding non-digits fails the whole read even though the status says in
        // stock, so the id is left empty.
        QTest::newRow("an id that is no number")
            << Item(R"("num_iid":"7<x>","approve_status":"instock")") << EKind::Failed << false
            << "" << qint64(0) << "no item id";
        // A well-formed answer from another call has no item envelope and fails with its own
        // problem text.
        QTest::newRow("a search's answer")
            << QByteArray(R"({"items_search_response":{"total_results":0}})") << EKind::Failed
            << false << "" << qint64(0) << "no item";
        QTest::newRow("a proxy's page") << QByteArray("<html>login</html>") << EKind::Failed
                                        << false << "" << qint64(0) << "not JSON";
    }
    void readFoundItem() {
        QFETCH(QByteArray, body);
        QFETCH(EKind, kind);
        QFETCH(bool, gone);
        QFETCH(QString, iid);
        QFETCH(qint64, listTime);
        QFETCH(QString, problem);
        const TFoundById found = ReadFoundItem(body.toStdString(), kSite);
        QCOMPARE(found.Kind, kind);
        QCOMPARE(found.Gone(), gone);
        QCOMPARE(QString::fromStdString(found.Item.Iid), iid);
        QCOMPARE(found.Item.ListTime, listTime);
        QCOMPARE(QString::fromStdString(found.Problem), problem);
        // A platform error is attached exactly for the two kinds that came from an error answer,
        // and is absent for found, delisted and failed.
        QCOMPARE(found.PlatformError.has_value(),
                 kind == EKind::NotExist || kind == EKind::PlatformError);
        // OnSale is checked only when an item was read, and there it must match found versus
        // delisted.
        if (kind == EKind::Found || kind == EKind::Delisted)
            QCOMPARE(found.Item.OnSale, kind == EKind::Found);
    }

    // The item's fields as a search's items give them. (The address is no raw
    // string: moc reads those as plain ones, and a "//" would hide the class.)
    void foundItemFields() {
        const TFoundById found = ReadFoundItem(
            Item(R"("num_iid":520000000123,"title":"<span class=H>包</span>  &amp;a",)"
                 R"("nick":"n","price":"128.5","post_fee":"5.00","location":{"city":"杭州"},)"
                 "\"pic_url\":\"http://p/1.jpg\","
                 R"("volume":3,"score":"7","approve_status":"onsale")")
                .toStdString(),
            kSite);
        const TFoundItem& f = found.Item;
        // Tags are stripped, the entity is decoded and the doubled space becomes one.
        QCOMPARE(f.Title, std::string("包 &a"));
        QCOMPARE(f.Nick, std::string("n"));
        QCOMPARE(f.City, std::string("杭州"));
        // The price string 128.5 becomes 12850 cents, and the landed price adds the 500-cent post
        // fee: 12850 + 500 = 13350.
        QCOMPARE(f.PriceCents, 12850);
        QCOMPARE(f.LandedCents(), 13350);
        QCOMPARE(f.PicUrl, std::string("http://p/1.jpg"));
        QCOMPARE(f.Volume, 3);
        // The score arrives as a string and is read as a number.
        QCOMPARE(f.Score, 7);
        // The link is built from the site base and the numeric id rather than taken from the
        // answer.
        QCOMPARE(f.Link, kSite + "/auction/item_detail.jhtml?item_id=520000000123");
    }

    void searchItemsKeepListTime() {
        // Search results name the id iid rather than num_iid; only the first of the two items
        // gives a listing time.
        const TFoundPage page = ReadFoundPage(
            R"({"items_search_response":{"total_results":2,"item_search":{"items":{"item":[)"
            R"({"iid":1,"list_time":"1970-01-01 08:00:01"},{"iid":2}]}}}})",
            kSite, 10);
        QVERIFY(page.Ok);
        QCOMPARE(page.Items.size(), std::size_t(2));
        // Eight hours and one second of wall-clock time reads as 1, the same UTC+8 reading an
        // item's own answer gets; the missing time reads as 0.
        QCOMPARE(page.Items[0].ListTime, 1);
        QCOMPARE(page.Items[1].ListTime, 0);
        // Search items carry no status here, yet they read as on sale.
        QVERIFY(page.Items[0].OnSale);
    }

    // The client's own query to the sandbox, read back: on sale, taken off
    // sale by drift, never listed.
    void againstTheSandbox() {
        const sandbox::TItemSet base(sandbox::LoadCatalog(), 1000, 5);
        const sandbox::TItemSet drifted = base.Drifted(5, 60);
        const sandbox::TItem* onSale = nullptr;
        const sandbox::TItem* offSale = nullptr;
        // The loop keeps the last on-sale and the last off-sale item; the check after it needs one
        // of each, or the rest of the test would have nothing to read.
        for (const sandbox::TItem& i : drifted.Items())
            (i.OnSale ? onSale : offSale) = &i;
        QVERIFY(onSale && offSale);
        const QDateTime now = QDateTime::currentDateTime();
        const sandbox::TCredentials credentials = sandbox::DefaultCredentials();
        // Each read goes the client's whole way: the item-get query is built with the default
        // credentials, parsed back into parameters, routed against the drifted set, and the
        // returned JSON is read as the desk reads it, with one now for building and routing.
        const auto read = [&](const std::string& iid) {
            const sandbox::TParams params = sandbox::ParseQuery(
                search::BuildItemGetQuery(iid, credentials.AppKey, credentials.AppSecret, now));
            return ReadFoundItem(
                sandbox::HandleRouter(drifted, credentials, params, "h:1", now).Json, kSite);
        };
        const TFoundById there = read(onSale->Iid);
        QCOMPARE(there.Kind, EKind::Found);
        QCOMPARE(there.Item.Iid, onSale->Iid);
        QCOMPARE(there.Item.Title, onSale->Title);
        QCOMPARE(there.Item.PriceCents, onSale->PriceCents);
        QCOMPARE(there.Item.PostFeeCents, onSale->PostFeeCents);
        QCOMPARE(there.Item.ListTime, onSale->ListTime);
        const TFoundById delisted = read(offSale->Iid);
        // A delisted item still yields its listing time.
        QCOMPARE(delisted.Kind, EKind::Delisted);
        QCOMPARE(delisted.Item.ListTime, offSale->ListTime);
        // An id the set does not hold comes back as not existing rather than failed.
        QCOMPARE(read("1").Kind, EKind::NotExist);
    }
};

QTEST_GUILESS_MAIN(TestItem)
#include "tst_item.moc"
