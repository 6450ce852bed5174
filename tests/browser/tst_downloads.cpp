// The browser's download list with real downloads from the OA development
// server: the save question, the status texts while running, cancelled,
// completed and of unknown size, removing rows; name shortening and sizes.
#include "browser/browsermodule.h"
#include "browser/engine/browser.h"
#include "browser/engine/browserwindow.h"
#include "browser/engine/downloadmanagerwidget.h"
#include "browser/engine/downloadwidget.h"
#include "browser/engine/tabwidget.h"
#include "browser/engine/webengine.h"
#include "browser/engine/webview.h"
#include "dialoganswer.h"
#include "local/settingsfile.h"
#include "oadevserver.h"
#include "urlrecorder.h"
#include "webtest.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineDownloadItem>
#include <QtTest>

#include <memory>

// One Browser and its single download list serve every test in declaration order, and rows are
// only removed where a test does so. runningDownloadIsCancelledThenRemoved therefore starts from
// the empty list that initTestCase checks.
class TestDownloads : public QObject
{
    Q_OBJECT

private:
    OaDevServer m_server;
    std::unique_ptr<Browser> m_browser;
    // Every save-as name resolves inside this folder, which is removed when the test object is
    // destroyed.
    QTemporaryDir m_folder;
    // The window of the latest download(); the QPointer turns null if that window is deleted.
    QPointer<BrowserWindow> m_lastWindow;

    DownloadManagerWidget &list() { return m_browser->downloadManagerWidget(); }

    // Starts a download from a browser window and answers the save question.
    DownloadWidget *download(const QString &path, const QString &saveAs)
    {
        // The answer must exist before the load starts, since the save question comes during it.
        // The helper returns nullptr if no row appears within 30 s, if the question was not the
        // save question, or if no row has the URL, so callers wrap the result in QVERIFY.
        DialogAnswer answer(m_folder.filePath(saveAs));
        const int before = list().itemCount();
        const QUrl url(m_server.address() + QStringLiteral("/pages/") + path);
        BrowserWindow *window = m_browser->createWindow(false);
        m_lastWindow = window;
        window->tabWidget()->setUrl(url);
        if (!QTest::qWaitFor([&] { return list().itemCount() == before + 1; }, 30000))
            return nullptr;
        if (answer.title != QStringLiteral("保存文件"))
            return nullptr;
        for (DownloadWidget *row : list().findChildren<DownloadWidget *>()) {
            if (row->download()->url() == url)
                return row;
        }
        return nullptr;
    }

    // The row's status is the text of its progress bar.
    static QString status(DownloadWidget *row) { return row->findChild<QProgressBar *>()->text(); }

    // The flat button cancels a running download and removes a finished row; the non-flat one
    // opens the folder.
    static QPushButton *cancelOrRemove(DownloadWidget *row)
    {
        for (QPushButton *button : row->findChildren<QPushButton *>()) {
            if (button->isFlat())
                return button;
        }
        return nullptr;
    }

    static QPushButton *openFolder(DownloadWidget *row)
    {
        for (QPushButton *button : row->findChildren<QPushButton *>()) {
            if (!button->isFlat())
                return button;
        }
        return nullptr;
    }

    // False when no label has the placeholder text.
    static bool placeholderShown(DownloadManagerWidget &list)
    {
        for (QLabel *label : list.findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("无下载文件"))
                return !label->isHidden();
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // US English gives "." for decimals and "," for grouping, as the status patterns and "3.00
        // KB" below expect.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(m_folder.isValid());
        QVERIFY(m_server.start());
        m_browser = std::make_unique<Browser>();
        QVERIFY(placeholderShown(list()));
        QCOMPARE(list().windowTitle(), QStringLiteral("下载中心 [双击文件可直接打开]"));
    }

    void cleanupTestCase() { m_browser.reset(); }

    void runningDownloadIsCancelledThenRemoved()
    {
        DownloadWidget *row = download(QStringLiteral("download/slow.bin?kib=4096&delay_ms=100"),
                                       QStringLiteral("slow.bin"));
        QVERIFY(row);
        QVERIFY(list().isVisible());
        QVERIFY(!placeholderShown(list()));
        QCOMPARE(row->findChild<QLabel *>()->text(), QStringLiteral("slow.bin"));
        // 4096 KiB shows as "4.00 MB". A matching status is, for example, "12% - 491.52 KB/4.00 MB
        // 已下载/总大小 - 80.00 KB/s".
        const QRegularExpression running(QStringLiteral(
            "^\\d+% - [0-9.,]+ (B|KB|MB)/4.00 MB 已下载/总大小 - [0-9.,]+ (B|KB|MB)/s$"));
        QTRY_VERIFY_WITH_TIMEOUT(
            running.match(status(row)).hasMatch() && row->download()->receivedBytes() > 0, 30000);
        QCOMPARE(cancelOrRemove(row)->toolTip(), QStringLiteral("停止下载"));
        QCOMPARE(openFolder(row)->text(), QString());

        // The same button cancels first; after the cancel it changes its tooltip and then removes
        // the row.
        cancelOrRemove(row)->click();
        QTRY_COMPARE(row->download()->state(), QWebEngineDownloadItem::DownloadCancelled);
        QVERIFY(status(row).startsWith(QStringLiteral("已取消 ")));
        QVERIFY(status(row).contains(QStringLiteral(" 已下载 -  ")));
        QCOMPARE(cancelOrRemove(row)->toolTip(), QStringLiteral("删除下载记录"));
        QCOMPARE(openFolder(row)->text(), QStringLiteral("打开文件夹"));
        QCOMPARE(list().itemCount(), 1);

        QPointer<DownloadWidget> removed = row;
        cancelOrRemove(row)->click();
        // The count drops at once, while the widget itself is deleted later, so that is polled
        // through the QPointer.
        QCOMPARE(list().itemCount(), 0);
        QTRY_VERIFY(removed.isNull());
        QVERIFY(placeholderShown(list()));
    }

    void completedDownloadOpensItselfAndItsFolder()
    {
        DownloadWidget *row =
            download(QStringLiteral("download/sample.txt?kib=3"), QStringLiteral("样例.txt"));
        QVERIFY(row);
        QTRY_COMPARE_WITH_TIMEOUT(row->download()->state(),
                                  QWebEngineDownloadItem::DownloadCompleted, 30000);
        // 3 KiB shows as "3.00 KB"; the finished status keeps a speed, hence the "/s" at the end.
        QVERIFY(status(row).startsWith(QStringLiteral("已完成 3.00 KB 已下载 -  ")));
        QVERIFY(status(row).endsWith(QStringLiteral("/s")));
        QVERIFY(!row->findChild<QProgressBar *>()->isEnabled());
        // The load that became this download is no failed page.
        QVERIFY(m_lastWindow);
        QTRY_COMPARE(m_lastWindow->currentTab()->loadProgress(), 100);
        const QString saved = m_folder.filePath(QStringLiteral("样例.txt"));
        QCOMPARE(QFileInfo(saved).size(), 3 * 1024);
        // The next question starts where this file went.
        QCOMPARE(SettingsFile::read(QStringLiteral("openfiledialog"), QStringLiteral("filepath")),
                 saved);

        // A double-click opens the saved file, and the folder button opens its folder; UrlRecorder
        // must catch both file URLs in that order.
        UrlRecorder desktop(QStringLiteral("file"));
        QTest::mouseDClick(row, Qt::LeftButton);
        openFolder(row)->click();
        QCOMPARE(desktop.opened,
                 QList<QUrl>({QUrl::fromLocalFile(saved), QUrl::fromLocalFile(m_folder.path())}));
    }

    void downloadOfUnknownSize()
    {
        // "length=no" has the server send no total size, so the status starts with "未知大小 " and the
        // bar stays at 0.
        DownloadWidget *row =
            download(QStringLiteral("download/stream.bin?kib=2048&delay_ms=100&length=no"),
                     QStringLiteral("stream.bin"));
        QVERIFY(row);
        QTRY_VERIFY_WITH_TIMEOUT(row->download()->receivedBytes() > 0 &&
                                     status(row).startsWith(QStringLiteral("未知大小 ")),
                                 30000);
        QCOMPARE(row->findChild<QProgressBar *>()->value(), 0);
        // Cancelled here so the download does not keep running into later tests.
        row->download()->cancel();
    }

    void cancelledQuestionDropsTheDownload()
    {
        const int before = list().itemCount();
        // An empty path answers the save question with a cancel, and no row may be added.
        DialogAnswer cancel{QString()};
        BrowserWindow *window = m_browser->createWindow(false);
        window->tabWidget()->setUrl(
            QUrl(m_server.address() + QStringLiteral("/pages/download/dropped.bin")));
        QTRY_VERIFY_WITH_TIMEOUT(cancel.answered(), 30000);
        QCOMPARE(list().itemCount(), before);
    }

    // Names of up to 34 characters stay whole. Longer ones keep their first 25 characters, then
    // "...", then the last three characters before the dot plus the extension, as in "...789.pdf".
    // Without a dot the first 26 characters and the last 6 are kept.
    void namesAreShortenedAroundTheirEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString base36 = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
        QTest::newRow("34 characters") << base36.left(34) << base36.left(34);
        QTest::newRow("40 with extension")
            << base36 + QStringLiteral(".pdf") << base36.left(25) + QStringLiteral("...789.pdf");
        QTest::newRow("35 without a dot")
            << base36.left(35) << base36.left(26) + QStringLiteral("...") + base36.mid(29, 6);
        QTest::newRow("Chinese")
            << QStringLiteral("二零二一年第三季度各部门工作总结与下季度工作计划安排表汇总版本.xlsx")
            << QStringLiteral("二零二一年第三季度各部门工作总结与下季度工作计划安...总版本.xlsx");
    }

    void namesAreShortenedAroundTheirEnd()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(scalText(name, 35), shown);
    }

    // Below 1024, bytes are shown whole with locale grouping, so 1023 gives "1,023 B". From 1024
    // up, steps of 1024 give two decimals, so 1536 gives "1.50 KB" and 3 x 1073741824 gives "3.00
    // GB".
    void sizesCarryTheirUnit_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bytes") << "en_US" << 1023.0 << "1,023 B";
        QTest::newRow("KB") << "en_US" << 1536.0 << "1.50 KB";
        QTest::newRow("MB") << "en_US" << 1048576.0 << "1.00 MB";
        QTest::newRow("GB") << "en_US" << 3.0 * 1073741824 << "3.00 GB";
        QTest::newRow("German marks") << "de_DE" << 1536.0 << "1,50 KB";
        QTest::newRow("German grouping") << "de_DE" << 1023.0 << "1.023 B";
    }

    void sizesCarryTheirUnit()
    {
        QFETCH(QString, locale);
        QFETCH(double, bytes);
        QFETCH(QString, shown);
        QLocale::setDefault(QLocale(locale));
        const QString text = DownloadWidget::withUnit(bytes);
        // The locale is reset before the comparison, because a failing QCOMPARE returns and would
        // otherwise leave German formatting for later tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(text, shown);
    }

    void speedIsZeroBeforeTimeHasPassed()
    {
        // The elapsed time is in milliseconds: 4096 bytes in 500 ms is 8192 per second, and 0 ms
        // gives 0 instead of a division by zero.
        QCOMPARE(DownloadWidget::speed(4096, 0), 0.0);
        QCOMPARE(DownloadWidget::speed(4096, 500), 8192.0);
    }
};

int main(int argc, char *argv[])
{
    WebEngine engine;
    return WebTest::run<TestDownloads>(argc, argv, [&] { BrowserModule::install(&engine); });
}

#include "tst_downloads.moc"
