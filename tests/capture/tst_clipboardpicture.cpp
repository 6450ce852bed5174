// A picture pasted into a chat: taken from the clipboard only when it holds a
// picture and no text, written as a PNG beside what the screenshot folder
// holds (never over it), and taken back when not sent (nothing else is).
#include "capture/clipboardpicture.h"
#include "local/localpaths.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtTest>

// One ClipboardPicture instance serves every case, so whatever state it keeps carries over from
// one case to the next.
class TestClipboardPicture : public QObject
{
    Q_OBJECT

private slots:
    void onlyAPictureWithoutTextIsTaken_data();
    void onlyAPictureWithoutTextIsTaken();
    void writtenBesideWhatIsThere();
    void onlyAPastedPictureIsTakenBack();

private:
    // The image is a single solid colour, so the only thing a later check can tell apart is the
    // size of the picture that was written back.
    static QImage picture(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        return image;
    }
    ClipboardPicture m_clipboard;
};

void TestClipboardPicture::onlyAPictureWithoutTextIsTaken_data()
{
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("taken");
    // Only this row expects available() to be true and save() to return a path. The row after next
    // holds both a picture and text, which is what a copied page puts on the clipboard, and it
    // expects nothing to be taken.
    QTest::newRow("a picture") << true << false << true;
    QTest::newRow("text") << false << true << false;
    QTest::newRow("a picture and text (a copied page)") << true << true << false;
    QTest::newRow("nothing") << false << false << false;
}

void TestClipboardPicture::onlyAPictureWithoutTextIsTaken()
{
    QFETCH(bool, withPicture);
    QFETCH(bool, withText);
    QFETCH(bool, taken);
    // setMimeData hands ownership of the QMimeData to the clipboard, which is why it is allocated
    // with new and never deleted here.
    auto *data = new QMimeData;
    if (withPicture)
        data->setImageData(picture(30, 20));
    if (withText)
        data->setText(QStringLiteral("合同"));
    QGuiApplication::clipboard()->setMimeData(data);
    QCOMPARE(m_clipboard.available(), taken);
    const QString path = m_clipboard.save();
    // save() reports that nothing was taken by returning an empty path. A non-empty path has to
    // match available() for the same row.
    QCOMPARE(!path.isEmpty(), taken);
    if (!taken)
        return;
    // Both sides go through QDir absolute paths, so a trailing slash on screenshotFolder() cannot
    // decide the comparison.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(LocalPaths::screenshotFolder()).absolutePath());
    QVERIFY(path.endsWith(QLatin1String(".png")));
    QImage written;
    // Loading with an explicit "PNG" format fails unless the file really holds PNG data. The
    // ".png" suffix alone is not enough.
    QVERIFY(written.load(path, "PNG"));
    QCOMPARE(written.size(), QSize(30, 20));
    m_clipboard.discard(path);
}

void TestClipboardPicture::writtenBesideWhatIsThere()
{
    QGuiApplication::clipboard()->setImage(picture(8, 8));
    // Both saves read the same clipboard image, so the only difference between them is the name
    // each file gets.
    const QString first = m_clipboard.save();
    const QString second = m_clipboard.save();
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // Within one second the name is the same: the second goes beside it.
    if (QFileInfo(first).completeBaseName() ==
        QFileInfo(second).completeBaseName().remove(QStringLiteral(" (2)")))
        QVERIFY(second.endsWith(QLatin1String(" (2).png")));
    // Whether or not the names collided, the two saves must give two different paths, and both
    // files must still exist before they are discarded.
    QVERIFY(first != second);
    QVERIFY(QFile::exists(first) && QFile::exists(second));
    m_clipboard.discard(first);
    m_clipboard.discard(second);
}

void TestClipboardPicture::onlyAPastedPictureIsTakenBack()
{
    const QString folder = LocalPaths::screenshotFolder();
    QVERIFY(QDir().mkpath(folder));
    // This file has a capture-style name and sits in the same folder as pasted pictures. discard()
    // must leave it alone all the same.
    const QString capture = folder + QStringLiteral("/截图2026-12-14 10-00-00.jpg");
    const QString elsewhere = QDir::homePath() + QStringLiteral("/粘贴的图片 mine.png");
    for (const QString &path : {capture, elsewhere}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    QGuiApplication::clipboard()->setImage(picture(4, 4));
    const QString pasted = m_clipboard.save();
    // discard() is given four paths: a real capture, a look-alike outside the folder, a path that
    // climbs out of the folder through "..", and the pasted file. Only the pasted file may be
    // removed.
    for (const QString &path :
         {capture, elsewhere, folder + QStringLiteral("/../粘贴的图片.png"), pasted})
        m_clipboard.discard(path);
    QVERIFY(QFile::exists(capture));
    QVERIFY(QFile::exists(elsewhere));
    QVERIFY(!QFile::exists(pasted));
}

QTEST_MAIN(TestClipboardPicture)
#include "tst_clipboardpicture.moc"
