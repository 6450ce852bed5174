// The annotation tools on known pictures: what each stroke paints, and that
// undo gives back the grabbed picture exactly.
#include "capture/capturemodification.h"
#include "capture/capturepicture.h"
#include "capture/capturetool.h"
#include "capture/toolfactory.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Every stroke is painted in this colour. The checks test alpha, not colour.
const QColor red(255, 0, 0);

// A picture whose every pixel differs from its neighbours, so any change shows.
QPixmap pattern(const QSize &size, qreal ratio = 1)
{
    // The image has size x ratio device pixels; the pixmap is then tagged with the ratio, so its
    // logical size is size. For example, 200x150 at ratio 2 is 400x300 pixels. The channels are
    // x·7, y·11 and (x+y)·5, each mod 256.
    QImage image(size * ratio, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap blank(const QSize &size)
{
    QPixmap pixmap(size);
    // Every pixel starts fully transparent, so only painted pixels gain alpha.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Builds a picture from start and a modification from the first point, in red with the given
// thickness. It adds the remaining points and returns the painted result. points must not be
// empty, because first() is read. The default start is a blank 300x120 picture.
QImage painted(int type, const QVector<QPoint> &points, int thickness,
               const QPixmap &start = blank(QSize(300, 120)))
{
    Screenshot picture(start);
    CaptureModification modification(type, points.first(), red, thickness);
    for (int i = 1; i < points.size(); ++i)
        modification.addPoint(points.at(i));
    return picture.paintModification(&modification).toImage();
}

bool coloured(const QImage &image, int x, int y)
{
    // Half coverage or more counts as painted, so anti-aliased pixels at the edge of a stroke
    // count only when mostly covered.
    return qAlpha(image.pixel(x, y)) >= 128;
}

} // namespace

class TestCaptureTools : public QObject
{
    Q_OBJECT

private slots:
    void toolTable_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("requests"); // sent when its button is pressed
        // Types 0-4 are the selectable drawing tools: the pencil is kind 1, the others kind 2, and
        // none sends a request. Types 5-9 are kind 0 buttons whose press sends requests;
        // save-to-file sends two, 7 then 0.
        QTest::newRow("pencil") << 0 << true << 1 << ":/resource/ScreenShot/Brush.PNG"
                                << "画刷工具" << QList<int>{};
        QTest::newRow("arrow") << 1 << true << 2 << ":/resource/ScreenShot/Arrow.png"
                               << "箭头工具" << QList<int>{};
        QTest::newRow("rectangle") << 2 << true << 2 << ":/resource/ScreenShot/Rectangle.png"
                                   << "矩形工具" << QList<int>{};
        QTest::newRow("ellipse") << 3 << true << 2 << ":/resource/ScreenShot/Circle.png"
                                 << "椭圆工具" << QList<int>{};
        QTest::newRow("blur") << 4 << true << 2 << ":/resource/ScreenShot/Mosaic.png"
                              << "马赛克工具" << QList<int>{};
        QTest::newRow("move") << 5 << false << 0 << ":/resource/ScreenShot/cursor-move.png"
                              << "移动截图区域" << QList<int>{9};
        QTest::newRow("undo") << 6 << false << 0 << ":/resource/ScreenShot/Undo.png"
                              << "撤销编辑" << QList<int>{3};
        QTest::newRow("save to file") << 7 << false << 0 << ":/resource/ScreenShot/Save.png"
                                      << "保存截图" << QList<int>{7, 0};
        QTest::newRow("finish") << 8 << false << 0 << ":/resource/ScreenShot/Finish.png"
                                << "完成截图并发送" << QList<int>{5};
        QTest::newRow("exit") << 9 << false << 0 << ":/resource/ScreenShot/Exit.png"
                              << "退出截图" << QList<int>{0};
    }

    void toolTable()
    {
        QFETCH(int, type);
        QObject owner;
        // The tool is parented to owner and destroyed with it when the test returns.
        CaptureTool *tool = ToolFactory().CreateTool(type, &owner);
        QVERIFY(tool);
        QCOMPARE(tool->parent(), &owner);
        QTEST(tool->isSelectable(), "selectable");
        QTEST(tool->toolType(), "kind");
        QTEST(tool->iconName(), "icon");
        QTEST(tool->name(), "name");
        // Each tool's description equals its name.
        QTEST(tool->description(), "name");
        QVERIFY2(!QPixmap(tool->iconName()).isNull(), "its picture is in the bundle");

        QSignalSpy requests(tool, &CaptureTool::requestAction);
        tool->onPressed();
        QList<int> sent;
        for (const QList<QVariant> &request : requests)
            sent << request.at(0).value<CaptureTool::Request>();
        QTEST(sent, "requests");
    }

    void unknownTypeMakesNoTool()
    {
        // Types outside 0-9 give no tool.
        QCOMPARE(ToolFactory().CreateTool(10), nullptr);
        QCOMPARE(ToolFactory().CreateTool(-1), nullptr);
    }

    // Two points make one segment of the pen's width (thickness + 2), square-capped.
    void pencilStrokeOfTwoPoints()
    {
        QPixmap picture = blank(QSize(100, 100));
        {
            QPainter painter(&picture);
            CaptureModification modification(ToolFactory::TypePencil, QPoint(0, 0), red, 1);
            // The tool paints straight onto the painter, with no Screenshot involved, from (20,50)
            // to (80,50) at thickness 1.
            modification.tool()->processImage(painter, {QPoint(20, 50), QPoint(80, 50)}, red, 1);
        }
        const QImage image = picture.toImage();
        for (int x = 0; x < 100; ++x) {
            for (int y = 0; y < 100; ++y) {
                // A 3-pixel pen centred on the line, reaching 1.5 past each end.
                const bool inStroke = x >= 19 && x <= 80 && y >= 49 && y <= 50;
                if (inStroke)
                    QVERIFY2(coloured(image, x, y),
                             qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                // The one-pixel band between the stroke's required area and the required clear
                // area is left unchecked, for anti-aliasing.
                if (x < 18 || x > 81 || y < 48 || y > 51)
                    QVERIFY2(!coloured(image, x, y),
                             qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    }

    void arrowHead_data()
    {
        QTest::addColumn<int>("thickness");
        QTest::addColumn<int>("headLength");
        QTest::addColumn<int>("headWidth");
        // Both head sizes grow by 2 for each step of thickness: length 20 + 2(t - 1) and width 12
        // + 2(t - 1). For t = 4 that gives 26 and 18.
        QTest::newRow("1") << 1 << 20 << 12;
        QTest::newRow("4") << 4 << 26 << 18;
        QTest::newRow("8") << 8 << 34 << 26;
    }

    void arrowHead()
    {
        QFETCH(int, thickness);
        const QImage image =
            painted(ToolFactory::TypeArrow, {QPoint(20, 60), QPoint(260, 60)}, thickness);
        // Per column, the rows the arrow covers; the shaft is thickness + 2 high.
        int tip = -1, base = -1, widest = 0;
        // For each column, rows counts the pixels with alpha of at least 128, and any notes
        // whether any pixel has alpha at all. tip becomes the last column touched. base becomes
        // the first column more than 2 rows taller than the thickness + 2 shaft.
        for (int x = 0; x < image.width(); ++x) {
            int rows = 0;
            bool any = false;
            for (int y = 0; y < image.height(); ++y) {
                rows += coloured(image, x, y);
                any = any || qAlpha(image.pixel(x, y)) > 0;
            }
            if (any)
                tip = x;
            if (base < 0 && rows > thickness + 4)
                base = x;
            widest = qMax(widest, rows);
        }
        QVERIFY(base > 0);
        QFETCH(int, headLength);
        QFETCH(int, headWidth);
        // Head length is tip - base + 1, allowed ±1. At thickness 1 with the tip at 259, base must
        // be near 240.
        QVERIFY2(qAbs(tip - base + 1 - headLength) <= 1,
                 qPrintable(QStringLiteral("head length %1").arg(tip - base + 1)));
        QVERIFY2(qAbs(widest - headWidth) <= 1,
                 qPrintable(QStringLiteral("head width %1").arg(widest)));
        QCOMPARE(tip, 259); // the tip is the end point
    }

    // A click with a two-point tool draws its degenerate shape at that point.
    void clickDrawsAtThePoint()
    {
        // A single point at (50,50): the point is painted, while pixels 6 below and 6 to the left
        // stay clear.
        const QImage image = painted(ToolFactory::TypeArrow, {QPoint(50, 50)}, 4);
        QVERIFY(coloured(image, 50, 50));
        QVERIFY(!coloured(image, 50, 56));
        QVERIFY(!coloured(image, 44, 50));
    }

    void rectangleDraggedUpLeft()
    {
        // The same corners given in reverse order must give the identical image, so the drag
        // direction does not matter.
        const QImage upLeft =
            painted(ToolFactory::TypeRectangle, {QPoint(200, 90), QPoint(40, 20)}, 1);
        const QImage downRight =
            painted(ToolFactory::TypeRectangle, {QPoint(40, 20), QPoint(200, 90)}, 1);
        QCOMPARE(upLeft, downRight);
        QVERIFY(coloured(upLeft, 40, 20));
        QVERIFY(coloured(upLeft, 200, 90));
        QVERIFY(coloured(upLeft, 120, 20));
        QVERIFY(!coloured(upLeft, 120, 55)); // an outline, not filled
    }

    void ellipse()
    {
        const QImage image =
            painted(ToolFactory::TypeCircle, {QPoint(40, 20), QPoint(200, 100)}, 1);
        // The bounding box is (40,20)-(200,100), with centre (120,60). Its top is at (120,20) and
        // its left end at (40,60).
        QVERIFY(coloured(image, 120, 20));  // top of the ellipse
        QVERIFY(coloured(image, 40, 60));   // its left end
        QVERIFY(!coloured(image, 42, 22));  // the rectangle's corner stays clear
        QVERIFY(!coloured(image, 120, 60)); // not filled
    }

    void blurChangesOnlyItsRectangle_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }

    void blurChangesOnlyItsRectangle()
    {
        QFETCH(qreal, ratio);
        const QPixmap start = pattern(QSize(200, 150), ratio);
        const QImage before = start.toImage();
        const QImage after =
            painted(ToolFactory::TypeBlur, {QPoint(120, 100), QPoint(50, 40)}, 1, start);
        // Dragging from (120,100) to (50,40) covers (50,40) to (120,100) inclusive, which is 71x61
        // logical pixels. At ratio 2 that becomes a 142x122 device-pixel area at (100,80).
        const QRect area = QRectF(QPointF(50, 40) * ratio, QSizeF(71, 61) * ratio).toAlignedRect();
        int changed = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                // Any change outside the area fails the test at once. Inside, changed pixels are
                // counted.
                if (area.contains(x, y))
                    changed += before.pixel(x, y) != after.pixel(x, y);
                else if (before.pixel(x, y) != after.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("changed outside: %1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY2(changed > area.width() * area.height() / 2, "most of the area is blurred");
    }

    void previewLeavesThePictureAlone()
    {
        const QPixmap start = pattern(QSize(120, 80));
        Screenshot picture(start);
        CaptureModification stroke(ToolFactory::TypePencil, QPoint(10, 10), red, 4);
        stroke.addPoint(QPoint(100, 60));
        // The preview differs from the start picture, while screenshot() stays equal to it.
        const QImage preview = picture.paintTemporalModification(&stroke).toImage();
        QVERIFY(preview != start.toImage());
        QCOMPARE(picture.screenshot().toImage(), start.toImage());
    }

    void undoGivesBackTheGrabbedPicture()
    {
        const QPixmap start = pattern(QSize(240, 160), 2);
        Screenshot picture(start);
        QList<CaptureModification *> strokes;
        const auto draw = [&](int type, QPoint from, QPoint to) {
            // Each stroke is parented to the picture, which owns it. It has three points: the
            // start, the midpoint and the end.
            auto *stroke = new CaptureModification(type, from, red, 4, &picture);
            stroke->addPoint((from + to) / 2);
            stroke->addPoint(to);
            picture.paintModification(stroke);
            strokes << stroke;
        };
        draw(ToolFactory::TypePencil, QPoint(10, 10), QPoint(200, 30));
        draw(ToolFactory::TypeBlur, QPoint(30, 30), QPoint(120, 110));
        draw(ToolFactory::TypeArrow, QPoint(200, 150), QPoint(20, 20));
        QVERIFY(picture.screenshot().toImage() != start.toImage());

        // Undoing the last leaves what the first two painted.
        Screenshot firstTwo(start);
        firstTwo.paintModification(strokes.at(0));
        firstTwo.paintModification(strokes.at(1));
        // Repainting from the grabbed base with only the first two strokes must equal a fresh
        // picture that was painted with just those two.
        QCOMPARE(picture.overrideModifications(strokes.mid(0, 2)).toImage(),
                 firstTwo.screenshot().toImage());

        // An empty list gives back the start picture exactly; the ratio of 2 and the base picture
        // stay unchanged.
        QCOMPARE(picture.overrideModifications({}).toImage(), start.toImage());
        QCOMPARE(picture.screenshot().devicePixelRatio(), 2.0);
        QCOMPARE(picture.baseScreenshot().toImage(), start.toImage());
    }

    void croppedInDevicePixels()
    {
        const QPixmap start = pattern(QSize(100, 80), 2);
        Screenshot picture(start);
        // The crop is given in logical pixels. At ratio 2, (10,20,30,15) becomes 60x30 device
        // pixels, with its first pixel taken from (20,40) of the start picture.
        const QPixmap cropped = picture.croppedScreenshot(QRect(10, 20, 30, 15));
        QCOMPARE(cropped.size(), QSize(60, 30));
        QCOMPARE(cropped.toImage().pixel(0, 0), start.toImage().pixel(20, 40));
    }
};

QTEST_MAIN(TestCaptureTools)
#include "tst_capturetools.moc"
