// Local files handed to the desktop go through xdg-open, and a file that no
// program took is said to have failed; a program that started is not.
#include "fakeprogram.h"
#include "local/desktopopener.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestDesktopOpener : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_programs.isValid());
        m_path = qgetenv("PATH");
        DesktopOpener::instance()->install();
    }
    // Rows either put their own folder first on PATH or replace PATH outright, so PATH is restored
    // after every row.
    void cleanup() { qputenv("PATH", m_path); }

    void openedOrSaidSo_data()
    {
        QTest::addColumn<int>("exitStatus"); // of xdg-open; -1: there is none
        QTest::addColumn<bool>("failed");

        QTest::newRow("a program took it") << 0 << false;
        QTest::newRow("no program for it") << 3 << true;
        QTest::newRow("the program failed") << 4 << true;
        // With -1, PATH holds only an empty folder, so no xdg-open can be found at all.
        QTest::newRow("no xdg-open") << -1 << true;
    }

    void openedOrSaidSo()
    {
        QFETCH(int, exitStatus);
        QFETCH(bool, failed);
        // Each row gets its own folder, named after its data tag, so a fake xdg-open from an
        // earlier row cannot answer a later one.
        const QString folder = m_programs.path() + QLatin1Char('/') + QTest::currentDataTag();
        QDir().mkpath(folder);
        if (exitStatus >= 0) {
            QVERIFY(FakeProgram::install(folder, QStringLiteral("xdg-open"), exitStatus));
            FakeProgram::putFirstOnPath(folder);
        } else {
            qputenv("PATH", QFile::encodeName(folder)); // nothing to run there
        }
        QSignalSpy failures(DesktopOpener::instance(), &DesktopOpener::openFailed);
        // The file is never created. Only its path, with a space and a non-ASCII name, must reach
        // xdg-open as exactly one argument.
        const QString file = m_programs.path() + QStringLiteral("/报告 1.docx");
        // openUrl returns true on every row, including the failing ones. A failure is reported
        // only later, through openFailed carrying the file's path.
        QVERIFY(QDesktopServices::openUrl(QUrl::fromLocalFile(file)));
        if (exitStatus >= 0) {
            QStringList arguments;
            QVERIFY(FakeProgram::takeArguments(folder, QStringLiteral("xdg-open"), &arguments));
            QCOMPARE(arguments, QStringList{file});
        }
        if (failed) {
            QTRY_COMPARE(failures.count(), 1);
            QCOMPARE(failures.at(0).at(0).toString(), file);
        } else {
            // Success shows only as silence, so the row waits 300 ms for a late openFailed before
            // counting none.
            QTest::qWait(300);
            QCOMPARE(failures.count(), 0);
        }
    }

private:
    QTemporaryDir m_programs;
    QByteArray m_path;
};

QTEST_MAIN(TestDesktopOpener)
#include "tst_desktopopener.moc"
