// How the scene's renderer is chosen: which OpenGL renderers run on the
// processor, and which device folders offer a graphics processor.
#include "shell/scenerenderer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks two static helpers of SceneRenderer: one decides from an OpenGL renderer string whether
// drawing runs on the processor, the other decides from a device folder whether a graphics
// processor is present.
class TestSceneRenderer : public QObject
{
    Q_OBJECT

private slots:
    // Names of software rasterizers count as drawing on the processor. An LLVM mention next to a
    // real chip does not, and an empty string counts as not on the processor.
    void renderersOnTheProcessor_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("onProcessor");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("classic swrast") << QByteArray("Software Rasterizer") << true;
        QTest::newRow("Gallium swrast") << QByteArray("Gallium 0.4 on SWRAST") << true;
        // Mesa names its LLVM on real graphics processors too.
        QTest::newRow("Radeon with LLVM")
            << QByteArray("AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)") << false;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce GTX 1050/PCIe/SSE2") << false;
        QTest::newRow("virtual machine's host") << QByteArray("virgl") << false;
        QTest::newRow("none read") << QByteArray() << false;
    }
    void renderersOnTheProcessor()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, onProcessor);
        QCOMPARE(SceneRenderer::drawsOnProcessor(renderer), onProcessor);
    }

    // Entries ending in a slash are made as folders, all others as empty files. A card or render
    // node inside dri, or nvidiactl at the top, counts as a graphics processor. Folders, including
    // by-path, and other names inside dri do not.
    void graphicsProcessors_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("present");
        QTest::newRow("no dri folder") << QStringList() << false;
        QTest::newRow("empty dri folder") << QStringList{QStringLiteral("dri/")} << false;
        QTest::newRow("only the links' folders")
            << QStringList{QStringLiteral("dri/by-path/")} << false;
        QTest::newRow("render node") << QStringList{QStringLiteral("dri/renderD128")} << true;
        QTest::newRow("card only") << QStringList{QStringLiteral("dri/card0")} << true;
        QTest::newRow("NVIDIA's driver") << QStringList{QStringLiteral("nvidiactl")} << true;
        QTest::newRow("a stranger in dri") << QStringList{QStringLiteral("dri/notes")} << false;
    }
    void graphicsProcessors()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, present);
        // The helper is given the temporary folder's path as the root it inspects, so each row
        // builds its own tree.
        QTemporaryDir dev;
        for (const QString &file : files) {
            if (file.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir(dev.path()).mkpath(file));
                continue;
            }
            // The parent folder is made first, because QFile cannot create missing folders when it
            // opens a file.
            QVERIFY(QDir(dev.path()).mkpath(QFileInfo(file).path()));
            QFile node(dev.filePath(file));
            QVERIFY(node.open(QIODevice::WriteOnly));
        }
        QCOMPARE(SceneRenderer::hasGraphicsProcessor(dev.path()), present);
    }
};

QTEST_GUILESS_MAIN(TestSceneRenderer)
#include "tst_scenerenderer.moc"
