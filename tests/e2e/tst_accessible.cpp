// The program as a screen reader meets it: the real window, a search's cards
// and the desk, against a sandbox platform, on a session bus and an accessibility bus (AT-SPI) of
// the test's own, read from outside with pyatspi (tests/e2e/atspi_tree.py).

#include "E2eSupport.h"

#include "TestPaths.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/prctl.h>

namespace {

const QString kProgramBin = vendrix::testing::BinaryPath(QStringLiteral("bin/vendrix"));
// The distribution's interpreter: pyatspi is its package, not another Python's.
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

struct TNode {
    int Depth = 0;
    QString Role;
    QString Name;
    QString Description;
    QString Text;
};

void DieWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

// The roles a user acts on or looks at: each needs a name of its own.
bool IsControl(const QString& role) {
    static const QStringList roles{"push button", "check box", "combo box",  "text",
                                   "image",       "tree",      "table",      "split pane",
                                   "link",        "page tab",  "slider",     "spin button",
                                   "scroll bar",  "tool bar",  "menu button"};
    return roles.contains(role);
}

} // namespace

class TestAccessible : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(kLauncher), "at-spi2-core is not installed");
        QVERIFY(FHome.isValid());
        FEnv = QProcessEnvironment::systemEnvironment();
        FEnv.insert("XDG_CONFIG_HOME", FHome.path());
        FEnv.insert("XDG_STATE_HOME", FHome.path());
        FEnv.insert("XDG_DATA_HOME", FHome.path());
        FEnv.insert("XDG_RUNTIME_DIR", FHome.path());
        FEnv.remove("AT_SPI_BUS_ADDRESS");
        FEnv.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");

        FBus.setProgram("dbus-daemon");
        FBus.setArguments({"--session", "--nofork", "--print-address"});
        DieWithParent(FBus);
        FBus.start();
        QVERIFY(FBus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(FBus.canReadLine(), 10000);
        FEnv.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(FBus.readLine()).trimmed());

        FLauncher.setProcessEnvironment(FEnv);
        FLauncher.setProgram(kLauncher);
        FLauncher.setArguments({"--launch-immediately"});
        DieWithParent(FLauncher);
        FLauncher.start();
        QVERIFY(FLauncher.waitForStarted());
        // What a screen reader does when it starts: says it listens.
        QTRY_VERIFY_WITH_TIMEOUT(
            Run("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                              "string:IsEnabled", "variant:boolean:true"}),
            10000);

        QVERIFY(FSandbox.Start());
        QProcessEnvironment env = FEnv;
        env.insert("VENDRIX_ROUTER", FSandbox.Base() + "/router/rest?");
        FProgram.setProcessEnvironment(env);
        FProgram.setProgram(kProgramBin);
        FProgram.setArguments({QStringLiteral("包包")}); // searched at once
        FProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        DieWithParent(FProgram);
        FProgram.start();
        QVERIFY(FProgram.waitForStarted());
        QVERIFY2(
            ReadTreeUntil([this] { return InPage(Find("价格：", {}, Find({}, "document web"))); },
                          60000),
            "no card in the page's accessibility tree");

        // The desk beside it, opened with its key.
        QProcess find;
        find.start("xdotool",
                   {"search", "--onlyvisible", "--pid", QString::number(FProgram.processId())});
        QVERIFY(find.waitForFinished());
        const QString window =
            QString::fromLatin1(find.readAllStandardOutput()).section('\n', 0, 0).trimmed();
        QVERIFY(!window.isEmpty());
        QProcess::execute("xdotool", {"windowfocus", window, "key", "ctrl+shift+o"});
        QVERIFY2(ReadTreeUntil([this] { return Find("关注 - 速览客") >= 0; }, 30000),
                 "the desk did not open");
    }

    void cleanupTestCase() {
        Stop(FProgram);
        FSandbox.Stop();
        Stop(FLauncher);
        Stop(FBus);
    }

    // Every control and picture of the windows has a name, outside the page
    // and in it.
    void everyControlNamed() {
        QStringList unnamed;
        for (const TNode& node : FTree)
            if (IsControl(node.Role) && node.Name.trimmed().isEmpty())
                unnamed << node.Role + " after " + ParentOf(node);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join("; ")));
    }

    // The named parts of the windows, by the names a screen reader says.
    void windowParts_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description"); // "" for any
        const char* rows[][3] = {{"image", "速览客", "标志；菜单或 F1：关于速览客"},
                                 {"image", "横幅", ""},
                                 {"text", "搜索：", ""},
                                 {"text", "最低价格", ""},
                                 {"push button", "搜索", ""},
                                 {"push button", "下一页", ""},
                                 {"tree", "商品分类", ""},
                                 {"filler", "搜索结果", ""},
                                 {"split pane", "分类与搜索", ""},
                                 // The desk, its store empty.
                                 {"tree", "保存的搜索", ""},
                                 {"table", "关注的宝贝", ""},
                                 {"text", "筛选关注的宝贝", ""},
                                 {"filler", "价格走势", "没有价格记录"},
                                 {"label", "平台调用", ""}};
        for (const auto& [role, name, description] : rows)
            QTest::newRow(name) << QString::fromUtf8(role) << QString::fromUtf8(name)
                                << QString::fromUtf8(description);
    }

    void windowParts() {
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        const int at = Find(name);
        QVERIFY2(at >= 0, qPrintable(name + " not found"));
        QCOMPARE(FTree[at].Role, role);
        if (!description.isEmpty())
            QCOMPARE(FTree[at].Description, description);
    }

    // The first card, read as text: its caption and what follows it.
    void cardReadable_data() {
        QTest::addColumn<QString>("caption"); // "" for the title, the card's first link
        QTest::addColumn<QString>("value");   // a pattern for the text read
        QTest::newRow("title") << ""
                               << "包包";
        QTest::newRow("price") << "价格："
                               << "^[0-9]+\\.[0-9]{2}$";
        QTest::newRow("post fee") << "运费："
                                  << "^运费：[0-9]+\\.[0-9]{2}$";
        QTest::newRow("seller") << "卖家："
                                << "^\\S.*$";
        QTest::newRow("city") << "城市："
                              << "^城市：\\S+$";
        QTest::newRow("credit") << "信用："
                                << "^[一两三四五](心|钻|皇冠|金冠)$";
    }

    void cardReadable() {
        QFETCH(QString, caption);
        QFETCH(QString, value);
        const int document = Find(QString(), "document web");
        QVERIFY(document >= 0);
        QString read;
        if (caption.isEmpty()) {
            const int link = Find(QString(), "link", document);
            QVERIFY(InPage(link));
            read = FTree[link].Name;
        } else {
            // The caption alone, with its value beside it, or caption and
            // value in one text.
            for (int i = document + 1; InPage(i) && read.isEmpty(); ++i) {
                const QString name = FTree[i].Name;
                if (name == caption && i + 1 < FTree.size())
                    read = FTree[i + 1].Name;
                else if (name.startsWith(caption))
                    read = name;
            }
        }
        QVERIFY2(read.contains(QRegularExpression(value)), qPrintable(read));
    }

private:
    bool Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(FEnv);
        process.start(program, arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    bool ReadTree() {
        QProcess dump;
        dump.setProcessEnvironment(FEnv);
        dump.start(kPython, {vendrix::testing::SourcePath("tests/e2e/atspi_tree.py"), "Vendrix"});
        if (!dump.waitForFinished(30000) || dump.exitCode() != 0) {
            qWarning().noquote() << dump.readAllStandardError();
            return false;
        }
        FTree.clear();
        for (const QByteArray& line : dump.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.isEmpty())
                FTree.append({o["depth"].toInt(), o["role"].toString(), o["name"].toString(),
                              o["description"].toString(), o["text"].toString()});
        }
        return !FTree.isEmpty();
    }

    // Reads the tree until `ready` holds of it, for up to `ms`. Each reading
    // takes a while, so the wait counts time, not tries.
    bool ReadTreeUntil(const std::function<bool()>& ready, int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            if (ReadTree() && ready())
                return true;
            QTest::qWait(500);
        }
        return false;
    }

    // The first node after `from` named `name` ("" any) with `role` ("" any), or -1.
    int Find(const QString& name, const QString& role = {}, int from = -1) const {
        for (int i = from + 1; i < FTree.size(); ++i)
            if ((name.isEmpty() || FTree[i].Name == name) &&
                (role.isEmpty() || FTree[i].Role == role))
                return i;
        return -1;
    }

    // Whether node `i` is in the result page (under the first document).
    bool InPage(int i) const {
        const int document = Find({}, "document web");
        if (document < 0 || i <= document || i >= FTree.size())
            return false;
        for (int j = document + 1; j <= i; ++j)
            if (FTree[j].Depth <= FTree[document].Depth)
                return false;
        return true;
    }

    // The name of the node's nearest named earlier sibling, or its parent's
    // role and name.
    QString ParentOf(const TNode& node) const {
        const int at = static_cast<int>(&node - FTree.data());
        for (int i = at - 1; i >= 0; --i) {
            if (FTree[i].Depth == node.Depth && !FTree[i].Name.isEmpty())
                return FTree[i].Name;
            if (FTree[i].Depth < node.Depth)
                return FTree[i].Role + " " + FTree[i].Name;
        }
        return {};
    }

    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
    QProcess FBus;
    QProcess FLauncher;
    QProcess FProgram;
    e2e::TSandbox FSandbox;
    QList<TNode> FTree;
};

QTEST_GUILESS_MAIN(TestAccessible)
#include "tst_accessible.moc"
