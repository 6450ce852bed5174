// Starts the real program as a process, from a copy laid out in a temporary
// folder, with a tiny scene that quits at once.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The scene prints the folder it was loaded from, which the tests find in the log file or on
// standard error. Its zero-interval timer quits at the first turn of the event loop, so every run
// ends by itself.
const char quittingScene[] =
    "import QtQuick 2.12\n"
    "import QtQuick.Window 2.12\n"
    "Window {\n"
    "    Component.onCompleted: console.log('scene loaded from', Qt.resolvedUrl('.'))\n"
    "    Timer { interval: 0; running: true; onTriggered: Qt.quit() }\n"
    "}\n";

// QVERIFY in a void helper only returns from the helper, so a failed open is recorded as a test
// failure while the caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Runs a copy of the program as a separate process and checks the settings file, the log files and
// the console output it leaves under the home folder's Documents.
class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_app;  // folder of the copied program
    QString m_docs; // the documents folder the program sees
    QByteArray m_stderr;

    QString settingsFile() const { return m_docs + QStringLiteral("/morvane_kiv/setting.ini"); }
    QString setting(const QString &key) const
    {
        return QSettings(settingsFile(), QSettings::IniFormat).value(key).toString();
    }
    QString logFolder() const { return m_docs + QStringLiteral("/morvane_kiv/log"); }

    // The run is given 60 seconds. It returns -1000 when the process is killed for taking longer
    // and -2000 when it crashes; no real exit code is negative, so a failed QCOMPARE shows which
    // case occurred.
    int run(const QStringList &arguments, const QString &workingDir = QString())
    {
        QProcess process;
        process.setProgram(m_app + QStringLiteral("/kiv"));
        process.setArguments(arguments);
        // By default the program starts from the temporary folder, not from its own folder, so the
        // tests can tell the two apart.
        process.setWorkingDirectory(workingDir.isEmpty() ? m_dir.path() : workingDir);
        process.start();
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1000;
        }
        // Standard error is kept so that tests can read what the program printed on the console.
        m_stderr = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_app = m_dir.filePath(QStringLiteral("app"));
        m_docs = QDir::homePath() + QStringLiteral("/Documents");
        QDir().mkpath(m_app);
        // The program is copied so that its own qml folder can sit beside it; KIV_APP_DIR is a
        // path the build supplies.
        QVERIFY(QFile::copy(QStringLiteral(KIV_APP_DIR "/kiv"), m_app + QStringLiteral("/kiv")));
        writeFile(m_app + QStringLiteral("/qml/main.qml"), quittingScene);
    }

    // Removing the settings and logs gives every test a first run.
    void init() { QDir(m_docs + QStringLiteral("/morvane_kiv")).removeRecursively(); }

    // Only an exact switchUser as the first argument writes 1 under login/switchUser. Another
    // case, a later position or no argument leaves the key empty.
    void switchUserArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("written");
        QTest::newRow("exact") << QStringList{"switchUser"} << "1";
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("other case") << QStringList{"switchuser"} << "";
        QTest::newRow("second argument") << QStringList{"x", "switchUser"} << "";
    }
    void switchUserArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, written);
        QCOMPARE(run(arguments), 0);
        QCOMPARE(setting(QStringLiteral("login/switchUser")), written);
    }

    void versionStoredOnlyWhenItChanges()
    {
        QCOMPARE(run({}), 0);
        QCOMPARE(setting(QStringLiteral("def/autologinMode")), QStringLiteral("2021.07.11.1"));

        // The same version again: the file is left as it was.
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The modification time is set three days back. If the program rewrote the file with the
        // same version, lastModified would move forward and the comparison would fail.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(run({}), 0);
        QCOMPARE(QFileInfo(settingsFile()).lastModified(), old);

        // An older version's text is replaced.
        {
            QSettings settings(settingsFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("def/autologinMode"), QStringLiteral("2020.01.01.1"));
        }
        QCOMPARE(run({}), 0);
        QCOMPARE(setting(QStringLiteral("def/autologinMode")), QStringLiteral("2021.07.11.1"));
    }

    // In normal mode nothing goes to standard error and exactly one log file is written. It holds
    // the program path, the version banner ended by CRLF, and the scene path under the copied
    // program's folder.
    void normalModeLogsToFilesFromTheProgramFolder()
    {
        QCOMPARE(run({}), 0);
        QVERIFY2(m_stderr.isEmpty(), m_stderr.constData()); // nothing on the console
        const QStringList logs = QDir(logFolder()).entryList(QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(logFolder() + QLatin1Char('/') + logs.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("Application FilePath:")));
        QVERIFY(text.contains(QStringLiteral("------OA办公Morvane版本号:2021.07.11.1------\r\n")));
        // Relative to the program's folder, wherever it was started from.
        QVERIFY2(text.contains(QStringLiteral("scene loaded from file://") + m_app + "/qml/"),
                 qPrintable(text));
    }

    // The copy has no qml folder beside it, so with no scene to load it exits with 255.
    void noSceneExitsWith255()
    {
        QTemporaryDir bare;
        QVERIFY(QFile::copy(m_app + QStringLiteral("/kiv"), bare.filePath(QStringLiteral("kiv"))));
        QProcess process;
        process.start(bare.filePath(QStringLiteral("kiv")), QStringList());
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 255);
    }

    // With login/brenic set to 1, the scene is taken from a tree beside the parent of the working
    // folder. Output then goes to standard error, and no log folder is made.
    void developerModeLoadsTheNeighbouringTree()
    {
        QDir().mkpath(m_docs + QStringLiteral("/morvane_kiv"));
        {
            QSettings settings(settingsFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("login/brenic"), QStringLiteral("1"));
        }
        // Started from work/start, the scene is found at work/morvane_kiv_linux/qml.
        const QString work = m_dir.filePath(QStringLiteral("work"));
        QDir().mkpath(work + QStringLiteral("/start"));
        writeFile(work + QStringLiteral("/morvane_kiv_linux/qml/main.qml"), quittingScene);
        QCOMPARE(run({}, work + QStringLiteral("/start")), 0);
        QVERIFY2(m_stderr.contains("scene loaded from file://" + work.toUtf8() +
                                   "/morvane_kiv_linux/qml/"),
                 m_stderr.constData());
        QVERIFY(!QFileInfo::exists(logFolder()));

        // Without that tree there is no scene.
        QCOMPARE(run({}, m_dir.path()), 255);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
