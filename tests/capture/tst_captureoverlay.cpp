// The capture overlay over a known desktop: a full-screen window showing a
// generated pattern, grabbed, and the overlay driven with mouse and key events.
#include "capture/amplifierwidget.h"
#include "capture/buttonhandler.h"
#include "capture/capturebutton.h"
#include "capture/capturewidget.h"
#include "capture/qcolorpicker.h"
#include "capture/screengrabber.h"
#include "capture/x11sharedmemorygrab.h"

#include "capturedesktop.h"
#include "dialoganswer.h"
#include "signalwait.h"

#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// init gives each test a new overlay over a fresh grab of the pattern desktop, plus a spy on
// capturePixmap; cleanup deletes whatever overlay is left. initTestCase shows the pattern desktop
// once for the whole run.
class TestCaptureOverlay : public QObject
{
    Q_OBJECT

    std::unique_ptr<PatternDesktop> m_desktop;
    // A QPointer, so once the overlay deletes itself the pointer reads null. waitForResult relies
    // on that, and cleanup's delete of a null pointer then does nothing.
    QPointer<CaptureWidget> m_overlay;
    // Recreated in init for each new overlay, so a count of 1 always refers to the current test.
    std::unique_ptr<QSignalSpy> m_result;
    // The primary screen's device-pixel ratio. It scales logical points to pixel positions in the
    // pictures the overlay reports.
    qreal m_ratio = 1;

    // Mouse and key events go to the overlay's native window. Positions are therefore in the
    // overlay's logical coordinates, which equal screen coordinates because the overlay covers the
    // primary screen.
    QWindow *window() const { return m_overlay->windowHandle(); }

    QImage desktopPart(const QRect &logical) const { return m_desktop->part(logical); }
    static QImage rgb(const QPixmap &pixmap) { return PatternDesktop::rgb(pixmap); }

    void move(const QPoint &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        OverlayInput::move(window(), to, modifiers);
    }

    void drag(const QPoint &from, const QPoint &to,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        OverlayInput::drag(window(), from, to, modifiers);
    }

    // A linear search of the overlay's buttons by type; it returns nullptr if no button has that
    // type.
    CaptureButton *button(int type) const
    {
        for (CaptureButton *button : m_overlay->buttons()) {
            if (button->buttonType() == type)
                return button;
        }
        return nullptr;
    }

    void clickButton(int type)
    {
        // The test fails if the button is missing or hidden. The click lands at the button's
        // centre, mapped into overlay coordinates because the event goes to the overlay's window.
        CaptureButton *target = button(type);
        QVERIFY(target && target->isVisible());
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier,
                          target->mapTo(m_overlay, target->rect().center()));
    }

    // The result reported when the overlay went away.
    bool waitForResult(QPixmap *picture, int *closeFlag)
    {
        // Waits up to 10 s for exactly one capturePixmap emission, whose arguments are the picture
        // and the close flag. The result is true only if, by then, the overlay has also deleted
        // itself.
        if (!SignalWait::until([this]() { return m_result->count() == 1; }, 10000))
            return false;
        *picture = m_result->at(0).at(0).value<QPixmap>();
        *closeFlag = m_result->at(0).at(1).toInt();
        return m_overlay.isNull();
    }

private slots:
    void initTestCase()
    {
        // Makes Qt show its own widget-based dialogs instead of the platform's native ones.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        m_ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        m_desktop = std::make_unique<PatternDesktop>();
        QVERIFY(m_desktop->shown());
    }

    void init()
    {
        bool ok = false;
        // The grab's device-pixel ratio must match the screen's, so that logical selections map
        // onto the grabbed pixels.
        const QPixmap desktop = ScreenGrabber().grabEntireDesktop(ok);
        QVERIFY(ok);
        QCOMPARE(desktop.devicePixelRatio(), m_ratio);
        m_overlay = new CaptureWidget(desktop);
        m_result = std::make_unique<QSignalSpy>(m_overlay.data(), &CaptureWidget::capturePixmap);
        QVERIFY(QTest::qWaitForWindowExposed(m_overlay.data()));
        // The overlay is expected to cover the primary screen exactly.
        QCOMPARE(m_overlay->geometry(), QGuiApplication::primaryScreen()->geometry());
    }

    void cleanup() { delete m_overlay.data(); }

    void closeFlag_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("closeFlag");
        // The flag is 1 for Esc, a right click, the exit button and the save-to-file button. It is
        // 0 for the finish button and for a double click inside the selection.
        QTest::newRow("Esc") << "esc" << 1;
        QTest::newRow("right click") << "right click" << 1;
        QTest::newRow("exit button") << "exit" << 1;
        QTest::newRow("save-to-file button") << "save to file" << 1;
        QTest::newRow("finish button") << "finish" << 0;
        QTest::newRow("double click in the selection") << "double click" << 0;
    }

    void closeFlag()
    {
        QFETCH(QString, action);
        // QRect built from two corners includes both, so this selection is 201x151 logical pixels.
        const QRect selection(QPoint(100, 100), QPoint(300, 250));
        drag(selection.topLeft(), selection.bottomRight());
        QCOMPARE(m_overlay->selection(), selection);
        QVERIFY(m_overlay->buttonHandler()->isVisible());

        QTemporaryDir folder;
        const QString saved = folder.filePath(QStringLiteral("saved.png"));
        std::unique_ptr<DialogAnswer> answer;
        // The overlay closes on the press and is gone before a release.
        if (action == QLatin1String("esc")) {
            QTest::keyPress(window(), Qt::Key_Escape);
        } else if (action == QLatin1String("right click")) {
            QTest::mousePress(window(), Qt::RightButton, Qt::NoModifier, QPoint(500, 500));
        } else if (action == QLatin1String("exit")) {
            clickButton(ToolFactory::TypeExit);
        } else if (action == QLatin1String("save to file")) {
            // Only the save row needs an answer. It is created before the click so the file dialog
            // that follows is answered with the path of saved.
            answer = std::make_unique<DialogAnswer>(saved);
            clickButton(ToolFactory::TypeSaveToFile);
        } else if (action == QLatin1String("finish")) {
            clickButton(ToolFactory::TypeFinish);
        } else {
            QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        }

        QPixmap picture;
        int closeFlag = -1;
        QVERIFY(waitForResult(&picture, &closeFlag));
        QTEST(closeFlag, "closeFlag");
        // Every action reports the selected part of the pattern desktop, whatever close flag it
        // gives.
        QCOMPARE(rgb(picture), desktopPart(selection));
        if (answer) {
            // The save dialog must carry this title and offer a name containing the given text.
            // The written file must equal the selection.
            QCOMPARE(answer->title, QStringLiteral("图片另存为"));
            QVERIFY(answer->offered.contains(QStringLiteral("截图")));
            QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32), desktopPart(selection));
        }
    }

    // Without a selection a double click does nothing, and an abandoned
    // capture reports the whole desktop.
    void noSelection()
    {
        QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        // Flushes deferred deletions. If the double click had scheduled the overlay's deletion,
        // m_overlay would now read null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_overlay && m_overlay->isVisible());
        QCOMPARE(m_result->count(), 0);
        QTest::keyPress(window(), Qt::Key_Escape);
        QPixmap picture;
        int closeFlag = -1;
        QVERIFY(waitForResult(&picture, &closeFlag));
        QCOMPARE(closeFlag, 1);
        // With no selection, Esc gives flag 1 and the picture of the whole desktop.
        QCOMPARE(rgb(picture), desktopPart(m_desktop->rect()));
    }

    void draggedAgainstTheLeftBorderShrinks()
    {
        drag(QPoint(100, 100), QPoint(300, 250));
        // The press lands inside the selection (100,100)-(300,250), so the drag moves the
        // selection instead of drawing a new one.
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        move(QPoint(150, 210));
        // The cursor moved by (-50, +10), so the selection moves to (50,110)-(250,260).
        QCOMPARE(m_overlay->selection(), QRect(QPoint(50, 110), QPoint(250, 260)));
        QVERIFY(!m_overlay->buttonHandler()->isVisible());
        QVERIFY(m_overlay->amplifier()->isVisible());
        // With the cursor at (150, 210), the amplifier sits at (160, 224), that is (10, 14) away
        // from the cursor.
        QCOMPARE(m_overlay->amplifier()->pos(), QPoint(160, 224));
        move(QPoint(0, 210));
        move(QPoint(-40, 210));
        // The left edge stops at 0 while the right edge keeps following the cursor: 300 + (-40 -
        // 200) = 60. The selection therefore narrows to 61 pixels instead of leaving the screen.
        QCOMPARE(m_overlay->selection(), QRect(QPoint(0, 110), QPoint(60, 260)));
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 210));
        // Releasing the button hides the amplifier and shows the button bar again.
        QVERIFY(!m_overlay->amplifier()->isVisible());
        QVERIFY(m_overlay->buttonHandler()->isVisible());
    }

    void resizing_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QRect>("expected");
        // The selection is (100, 100)-(300, 250).
        QTest::newRow("right strip") << QPoint(300, 175) << QPoint(320, 180) << false
                                     << QRect(QPoint(100, 100), QPoint(320, 250));
        // With Shift, the opposite edge moves by the same amount in the other direction: the right
        // edge goes +20, so the left edge goes from 100 to 80.
        QTest::newRow("right strip, Shift") << QPoint(300, 175) << QPoint(320, 180) << true
                                            << QRect(QPoint(80, 100), QPoint(320, 250));
        // The left edge moves +10, so Shift pulls the right edge in from 300 to 290.
        QTest::newRow("left strip, Shift") << QPoint(100, 175) << QPoint(110, 175) << true
                                           << QRect(QPoint(110, 100), QPoint(290, 250));
        // The corner moves by (+10, +12), so Shift moves the top-left corner by (-10, -12), to
        // (90, 88).
        QTest::newRow("bottom-right corner, Shift") << QPoint(300, 250) << QPoint(310, 262) << true
                                                    << QRect(QPoint(90, 88), QPoint(310, 262));
        // Dragging the top edge from 100 to 300 takes it past the bottom at 250. The edges swap,
        // giving (100,250)-(300,300).
        QTest::newRow("top strip past the bottom") << QPoint(200, 100) << QPoint(200, 300) << false
                                                   << QRect(QPoint(100, 250), QPoint(300, 300));
    }

    void resizing()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, to);
        QFETCH(bool, shift);
        drag(QPoint(100, 100), QPoint(300, 250));
        // The first drag makes the selection; the second, with or without Shift, resizes it from
        // the pressed edge or corner.
        drag(press, to, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QTEST(m_overlay->selection(), "expected");
    }

    void arrowKeysMoveTheSelection()
    {
        // The selection starts against the left border, so Left has no effect. Right, Down, Down
        // and Up then shift it by (+1, +1), to (1,101)-(201,251).
        drag(QPoint(0, 100), QPoint(200, 250));
        QTest::keyClick(window(), Qt::Key_Left); // already at the border
        QTest::keyClick(window(), Qt::Key_Right);
        QTest::keyClick(window(), Qt::Key_Down);
        QTest::keyClick(window(), Qt::Key_Down);
        QTest::keyClick(window(), Qt::Key_Up);
        QCOMPARE(m_overlay->selection(), QRect(QPoint(1, 101), QPoint(201, 251)));
    }

    void barPlacement_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<QPoint>("bar");
        // The last row of the screen; the rows below place selections relative to it.
        const int bottom = QGuiApplication::primaryScreen()->geometry().height() - 1;
        // The bar's x is the selection's right edge minus the bar width, 400 - 264 = 136. It sits
        // 12 below the selection: 300 + 12 = 312.
        QTest::newRow("below") << QRect(QPoint(100, 100), QPoint(400, 300)) << false
                               << QPoint(136, 312);
        // Only 20 rows remain below, so the bar goes 44 above the selection's top: 500 - 44 = 456.
        QTest::newRow("20 above the bottom: above")
            << QRect(QPoint(100, 500), QPoint(400, bottom - 20)) << false << QPoint(136, 456);
        // Going above would give 43 - 44 = -1, so the bar is put at y 0 instead.
        QTest::newRow("20 above the bottom, 43 above: top of the screen")
            << QRect(QPoint(100, 43), QPoint(400, bottom - 20)) << false << QPoint(136, 0);
        // Above fits here: 60 - 44 = 16.
        QTest::newRow("20 above the bottom, 60 above: above")
            << QRect(QPoint(100, 60), QPoint(400, bottom - 20)) << false << QPoint(136, 16);
        // With the colour picker shown, 100 rows below are enough: the bar goes 12 below, at
        // bottom - 88.
        QTest::newRow("picker, below") << QRect(QPoint(100, 100), QPoint(400, bottom - 100)) << true
                                       << QPoint(136, bottom - 88);
        // With the picker, the above position is 92 over the top: 500 - 92 = 408.
        QTest::newRow("picker, above")
            << QRect(QPoint(100, 500), QPoint(400, bottom - 70)) << true << QPoint(136, 408);
        // 91 - 92 = -1, so the bar is placed at y 0.
        QTest::newRow("picker, top")
            << QRect(QPoint(100, 91), QPoint(400, bottom - 70)) << true << QPoint(136, 0);
        // 200 - 264 would be negative, so x is held at 0.
        QTest::newRow("at the left")
            << QRect(QPoint(10, 100), QPoint(200, 300)) << false << QPoint(0, 312);
    }

    void barPlacement()
    {
        QFETCH(QRect, selection);
        QFETCH(bool, picker);
        QFETCH(QPoint, bar);
        drag(selection.topLeft(), selection.bottomRight());
        QCOMPARE(m_overlay->selection(), selection);
        if (picker)
            clickButton(ToolFactory::TypeArrow);
        QCOMPARE(m_overlay->colorPicker()->isVisible(), picker);
        QCOMPARE(m_overlay->buttonBar()->pos(), bar);
        QCOMPARE(m_overlay->buttonBar()->width(), 264);
        if (picker)
            QCOMPARE(m_overlay->colorPicker()->pos(), bar + QPoint(0, 38));
        // Every button fits on the bar.
        const QRect inside = m_overlay->buttonBar()->rect();
        for (CaptureButton *button : m_overlay->buttons())
            QVERIFY(inside.contains(button->geometry()));
    }

    void pressingTheActiveToolAgainReturnsToSelectionMode()
    {
        drag(QPoint(100, 100), QPoint(400, 300));
        clickButton(ToolFactory::TypePencil);
        // The overlay's state is the chosen tool's type, and that tool's button shows as checked.
        QCOMPARE(m_overlay->state(), int(ToolFactory::TypePencil));
        QVERIFY(button(ToolFactory::TypePencil)->isChecked());
        QVERIFY(m_overlay->colorPicker()->isVisible());
        clickButton(ToolFactory::TypePencil);
        // A second press of the active tool returns to the move type and unchecks the tool's
        // button.
        QCOMPARE(m_overlay->state(), int(ToolFactory::TypeMove));
        QVERIFY(button(ToolFactory::TypeMove)->isChecked());
        QVERIFY(!button(ToolFactory::TypePencil)->isChecked());
        QVERIFY(!m_overlay->colorPicker()->isVisible());
        // Selection mode again: a drag outside starts a new selection.
        drag(QPoint(500, 500), QPoint(600, 560));
        QCOMPARE(m_overlay->selection(), QRect(QPoint(500, 500), QPoint(600, 560)));
    }

    void drawingAndUndo_data()
    {
        QTest::addColumn<bool>("undo");
        QTest::newRow("drawn") << false;
        QTest::newRow("undone") << true;
    }

    void drawingAndUndo()
    {
        QFETCH(bool, undo);
        const QRect selection(QPoint(100, 100), QPoint(400, 300));
        drag(selection.topLeft(), selection.bottomRight());
        // The rectangle is drawn inside the selection, from (150,150) to (250,220).
        clickButton(ToolFactory::TypeRectangle);
        drag(QPoint(150, 150), QPoint(250, 220));
        if (undo)
            clickButton(ToolFactory::TypeUndo);
        clickButton(ToolFactory::TypeFinish);
        QPixmap picture;
        int closeFlag = -1;
        QVERIFY(waitForResult(&picture, &closeFlag));
        QCOMPARE(closeFlag, 0);
        const QImage result = rgb(picture);
        // Undo must restore exactly the grabbed part; without undo, the picture must differ from
        // it.
        QCOMPARE(result == desktopPart(selection), undo);
        if (!undo) // the outline, in the picker's red, at its corner
            QCOMPARE(QColor(result.pixel(QPoint(50, 50) * m_ratio)), QColor(255, 0, 0));
    }

    // Shown and given the focus, the overlay is painted once: at 4K each
    // full paint is a good part of the time until it shows.
    void paintedOnceWhenShown()
    {
        // The overlay from init is deleted, so that the counter can be installed on a new overlay
        // before it gets its first paint event.
        delete m_overlay.data();
        bool ok = false;
        const QPixmap desktop = ScreenGrabber().grabEntireDesktop(ok);
        QVERIFY(ok);
        struct PaintCounter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // Counts one for each Paint event. Returning false lets every event reach the
                // overlay as usual.
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        m_overlay = new CaptureWidget(desktop);
        m_overlay->installEventFilter(&counter); // it paints from the event loop
        QVERIFY(QTest::qWaitForWindowActive(m_overlay.data()));
        // Posted events are delivered and the loop run once more, so that any later repaint would
        // also be counted before the comparison.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);
    }

    // The picture through shared memory is the desktop itself, every pixel
    // opaque; an area beyond the screen gives none, and says why.
    void sharedMemoryGrab()
    {
        // Removes init's overlay, so that the grab sees the pattern desktop itself rather than the
        // overlay on top of it.
        delete m_overlay.data();
        QVERIFY(m_desktop->shown());
        const QRect screen(QPoint(0, 0), m_desktop->image().size());
        QString whyNot;
        const QImage picture = X11SharedMemoryGrab::grab(screen, &whyNot);
        QVERIFY2(!picture.isNull(), qPrintable(whyNot));
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        QCOMPARE(picture, PatternDesktop::rgb(QPixmap::fromImage(m_desktop->image())));
        // Checks every 97th row, at column y % 200 of that row, so that samples fall across the
        // width.
        for (int y = 0; y < picture.height(); y += 97)
            QCOMPARE(qAlpha(reinterpret_cast<const QRgb *>(picture.constScanLine(y))[y % 200]), 255);
        // One pixel wider than the screen, the area reaches beyond the root window. The grab must
        // come back null and give this exact reason.
        QVERIFY(X11SharedMemoryGrab::grab(screen.adjusted(0, 0, 1, 0), &whyNot).isNull());
        QCOMPARE(whyNot, QStringLiteral("the desktop is not within the root window"));
    }

    // On a screen of device-pixel ratio 2 the result has twice the on-screen size.
    void scaleFactorTwo()
    {
        // Unless the variable is already 2, the test runs this same executable again with only
        // this test function and QT_SCALE_FACTOR=2. It forwards the child's output, waits up to
        // 120 s and requires exit code 0. In the child the variable is 2, so the body below is
        // what runs there.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2")) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("scaleFactorTwo")});
            QVERIFY(child.waitForFinished(120000));
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        QCOMPARE(m_ratio, 2.0);
        // The selection is 100x50 logical pixels, which at ratio 2 gives a 200x100 picture.
        const QRect selection(QPoint(50, 50), QPoint(149, 99));
        drag(selection.topLeft(), selection.bottomRight());
        clickButton(ToolFactory::TypeFinish);
        QPixmap picture;
        int closeFlag = -1;
        QVERIFY(waitForResult(&picture, &closeFlag));
        QCOMPARE(picture.size(), QSize(200, 100));
        QCOMPARE(rgb(picture), desktopPart(selection));
    }
};

QTEST_MAIN(TestCaptureOverlay)
#include "tst_captureoverlay.moc"
