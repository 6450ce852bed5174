// The screenshot facade over a known desktop: the file it saves, the
// clipboard, the partner it answers for, and its failures.
#include "capture/capturewidget.h"
#include "capture/screenshot.h"
#include "local/localpaths.h"

#include "capturedesktop.h"
#include "signalwait.h"

#include <QClipboard>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// setClock injects this instant into every case, so the saved file names can be predicted exactly.
const QDateTime fixedTime(QDate(2026, 12, 7), QTime(3, 45, 22));
// QRect includes both corner points, so this selection is 201 by 151 pixels.
const QRect selection(QPoint(100, 100), QPoint(300, 250));

// The folder is spelled out here independently of LocalPaths, so finishedCapture can check
// LocalPaths against it. The trailing slash is why chopped(1) is used below.
QString screenshotFolder()
{
    return QDir::homePath() + QStringLiteral("/Documents/morvane_kiv/Cache/img/screenshot/");
}

} // namespace

class TestScreenShot : public QObject
{
    Q_OBJECT

    std::unique_ptr<PatternDesktop> m_desktop;
    std::unique_ptr<ScreenShot> m_shot;
    std::unique_ptr<QSignalSpy> m_finished;
    std::unique_ptr<QSignalSpy> m_failed;

    // The overlays the facade has open, the newest last.
    QList<CaptureWidget *> overlays() const
    {
        // Only direct children of the facade count, so widgets inside an overlay are never
        // mistaken for overlays.
        return m_shot->findChildren<CaptureWidget *>(QString(), Qt::FindDirectChildrenOnly);
    }

    // Returns null when startShot did not add exactly one overlay, or when that overlay was never
    // exposed. Callers verify the pointer before using it.
    CaptureWidget *openOverlay(const QString &userId)
    {
        const int before = overlays().size();
        m_shot->startShot(userId);
        if (overlays().size() != before + 1)
            return nullptr;
        CaptureWidget *overlay = overlays().last();
        return QTest::qWaitForWindowExposed(overlay) ? overlay : nullptr;
    }

    // Selects and double-clicks inside, as a user finishing a capture.
    static void finish(CaptureWidget *overlay)
    {
        // OverlayInput::drag marks the selection, then a double click at its centre finishes the
        // capture.
        OverlayInput::drag(overlay->windowHandle(), selection.topLeft(), selection.bottomRight());
        QTest::mouseDClick(overlay->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           selection.center());
    }

    // Counts how many finishPixmap answers nextFinish has already handed out. init() resets it to
    // zero.
    int m_answersRead = 0;

    // The next finishPixmap not yet looked at, waiting for it when needed.
    QList<QVariant> nextFinish()
    {
        // If no unread answer arrives within 10 s, an empty list is returned, and the caller's
        // comparison then fails.
        if (!SignalWait::until([this]() { return m_finished->count() > m_answersRead; }, 10000))
            return {};
        return m_finished->at(m_answersRead++);
    }

private slots:
    void initTestCase()
    {
        m_desktop = std::make_unique<PatternDesktop>();
        QVERIFY(m_desktop->shown());
    }

    void init()
    {
        // The whole data folder is removed before each case, so files from earlier cases cannot
        // push later names to " (2)".
        QDir(LocalPaths::dataFolder()).removeRecursively();
        m_shot = std::make_unique<ScreenShot>();
        m_shot->setClock([]() { return fixedTime; });
        m_finished = std::make_unique<QSignalSpy>(m_shot.get(), &ScreenShot::finishPixmap);
        m_failed = std::make_unique<QSignalSpy>(m_shot.get(), &ScreenShot::shotFailed);
        m_answersRead = 0;
    }

    void cleanup() { m_shot.reset(); }

    void finishedCapture()
    {
        QCOMPARE(LocalPaths::screenshotFolder(), screenshotFolder());
        // Nothing exists under the data folder before the first capture, so any folder found later
        // was created by saving.
        QVERIFY(!QFileInfo::exists(LocalPaths::dataFolder()));
        CaptureWidget *overlay = openOverlay(QStringLiteral("25"));
        QVERIFY(overlay);
        finish(overlay);
        const QList<QVariant> answer = nextFinish();
        // The file is named after the fixed clock, inside the expected screenshot folder.
        QCOMPARE(answer.value(0).toString(),
                 screenshotFolder() + QStringLiteral("截图2026-12-07 03-45-22.jpg"));
        QCOMPARE(answer.value(1).toString(), QStringLiteral("25"));
        QImage saved(answer.value(0).toString());
        QCOMPARE(saved.size(), selection.size());
        // The clipboard holds the same pixels as the selected part of the pattern desktop.
        QCOMPARE(PatternDesktop::rgb(QGuiApplication::clipboard()->pixmap()),
                 m_desktop->part(selection));
        QVERIFY(overlays().isEmpty());
        QCOMPARE(m_failed->count(), 0);
    }

    void escapeLeavesNothing()
    {
        // Text is put on the clipboard first, so the case can show that Escape leaves the
        // clipboard untouched.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        CaptureWidget *overlay = openOverlay(QStringLiteral("25"));
        QVERIFY(overlay);
        QTest::keyPress(overlay->windowHandle(), Qt::Key_Escape);
        const QList<QVariant> answer = nextFinish();
        // A cancel answers with both values empty. A failed save, unlike this, keeps the partner.
        QCOMPARE(answer, (QList<QVariant>{QString(), QString()}));
        // Cancelling must not even create the screenshot folder.
        QVERIFY(!QFileInfo::exists(screenshotFolder()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    // The first may already be sent and kept in a chat's history.
    void twoCapturesInOneSecondKeepBothFiles()
    {
        for (int i = 0; i < 2; ++i) {
            CaptureWidget *overlay = openOverlay(QStringLiteral("25"));
            QVERIFY(overlay);
            finish(overlay);
            QVERIFY(!nextFinish().isEmpty());
        }
        QCOMPARE(m_finished->at(0).at(0).toString(),
                 screenshotFolder() + QStringLiteral("截图2026-12-07 03-45-22.jpg"));
        // The second capture at the same clock instant gets " (2)" added to its name instead of
        // replacing the first file.
        QCOMPARE(m_finished->at(1).at(0).toString(),
                 screenshotFolder() + QStringLiteral("截图2026-12-07 03-45-22 (2).jpg"));
        QCOMPARE(QDir(screenshotFolder()).entryList(QDir::Files).size(), 2);
    }

    // A folder that cannot be made: no path of a file that does not exist,
    // but the failure, with the picture still on the clipboard.
    void unwritableFolderFails()
    {
        // The parent folder is created, then an ordinary file is placed where the screenshot
        // folder should be, so the folder can never be made. chopped(1) drops the trailing slash
        // from the path.
        QVERIFY(QDir().mkpath(QFileInfo(screenshotFolder().chopped(1)).path()));
        QFile blocker(screenshotFolder().chopped(1));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        CaptureWidget *overlay = openOverlay(QStringLiteral("25"));
        QVERIFY(overlay);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^截图失败: ")));
        finish(overlay);
        // The path comes back empty but the partner is kept. shotFailed carries the same partner
        // as its second argument.
        QCOMPARE(nextFinish(), (QList<QVariant>{QString(), QStringLiteral("25")}));
        QCOMPARE(m_failed->count(), 1);
        QCOMPARE(m_failed->at(0).at(1).toString(), QStringLiteral("25"));
        QCOMPARE(PatternDesktop::rgb(QGuiApplication::clipboard()->pixmap()),
                 m_desktop->part(selection));
    }

    // Each overlay answers for the partner of its own startShot.
    void twoOverlaysReportTheirOwnPartners()
    {
        // Both overlays are open at the same time. The first is finished and the second is
        // cancelled, each answering on its own.
        CaptureWidget *first = openOverlay(QStringLiteral("25"));
        CaptureWidget *second = openOverlay(QStringLiteral("26"));
        QVERIFY(first && second);
        finish(first);
        QCOMPARE(nextFinish().value(1).toString(), QStringLiteral("25"));
        QTest::keyPress(second->windowHandle(), Qt::Key_Escape);
        QCOMPARE(nextFinish(), (QList<QVariant>{QString(), QString()}));
        CaptureWidget *third = openOverlay(QStringLiteral("27"));
        CaptureWidget *fourth = openOverlay(QStringLiteral("28"));
        QVERIFY(third && fourth);
        // The third and fourth overlays are finished in reverse order. Each answer still names the
        // partner of its own overlay, whatever order they were opened in.
        finish(fourth);
        QCOMPARE(nextFinish().value(1).toString(), QStringLiteral("28"));
        finish(third);
        QCOMPARE(nextFinish().value(1).toString(), QStringLiteral("27"));
    }

    // The facade's own surface: drag out a selection, confirm it.
    void surfaceQuickSave()
    {
        // In this case ScreenShot itself is the surface, showing a 400 by 300 pattern placed at
        // the window origin.
        const QImage background = PatternDesktop::pattern(QSize(400, 300));
        m_shot->loadBackgroundPixmap(QPixmap::fromImage(background), 0, 0, 400, 300);
        m_shot->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_shot.get()));
        QWindow *window = m_shot->windowHandle();
        const auto buttons = m_shot->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 3);
        // The drag runs from bottom right to top left, and the selection still spans (50, 50) to
        // (150, 120). That is why the buttons sit at y 120 and the saved picture is 100 by 70.
        OverlayInput::drag(window, QPoint(150, 120), QPoint(50, 50));
        QPushButton *confirm = nullptr;
        for (QPushButton *button : buttons) {
            QVERIFY(button->isVisible());
            QCOMPARE(button->y(), 120); // below the selection
            if (button->text() == QStringLiteral("确定"))
                confirm = button;
        }
        QVERIFY(confirm);
        // The confirm button's x is the selection's right edge, 150, minus 162, which is -12.
        QCOMPARE(confirm->x(), 150 - 162);
        OverlayInput::move(window, QPoint(300, 250)); // off the selection: the drawn cursor
        // Away from the selection the surface shows a bitmap cursor. Inside the selection, for
        // example at (100, 100), it shows the move cursor.
        QCOMPARE(m_shot->cursor().shape(), Qt::BitmapCursor);
        OverlayInput::move(window, QPoint(100, 100));
        QCOMPARE(m_shot->cursor().shape(), Qt::SizeAllCursor);

        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, confirm->geometry().center());
        const QList<QVariant> answer = nextFinish();
        const QString path =
            LocalPaths::quickCaptureFolder() + QStringLiteral("截图20261207034522.jpg");
        QCOMPARE(answer.value(0).toString(), path);
        QCOMPARE(QImage(path).size(), QSize(100, 70));
        QVERIFY(!m_shot->isVisible());
    }

    // Esc or a right click cancels a selection first, and then hides the surface.
    void surfaceCancel()
    {
        m_shot->loadBackgroundPixmap(QPixmap::fromImage(PatternDesktop::pattern(QSize(400, 300))),
                                     0, 0, 400, 300);
        m_shot->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_shot.get()));
        QWindow *window = m_shot->windowHandle();
        OverlayInput::drag(window, QPoint(50, 50), QPoint(150, 120));
        // The first Escape clears the selection and hides every button but keeps the surface
        // visible. Right clicks work the same way: the first clears, the second hides. No answer
        // is emitted at any point.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(m_shot->isVisible());
        for (QPushButton *button : m_shot->findChildren<QPushButton *>())
            QVERIFY(!button->isVisible());
        OverlayInput::drag(window, QPoint(50, 50), QPoint(150, 120));
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(m_shot->isVisible());
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(!m_shot->isVisible());
        QCOMPARE(m_finished->count(), 0);
    }
};

QTEST_MAIN(TestScreenShot)
#include "tst_screenshot.moc"
