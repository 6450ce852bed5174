#include "shell/translator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>

Translator::Translator() = default;

Translator *Translator::instance()
{
    static Translator *translator = new Translator; // process-wide, never destroyed
    return translator;
}

QString Translator::strGetCurLanguageType() const
{
    return m_language;
}

void Translator::load(const QString &filename)
{
    m_language = filename;
    // Installed on the application, so the scene's translated texts follow the
    // catalogue; taken off first so it is installed once whatever the number
    // of loads.
    QCoreApplication::removeTranslator(this);
    QCoreApplication::removeTranslator(&m_qtTexts);
    const QString appDir = QCoreApplication::applicationDirPath();
    if (filename == QLatin1String("en")) {
        QTranslator::load(
            QStringLiteral("%1/%2").arg(appDir, QStringLiteral("translations/qt_en.qm")));
    } else if (filename == QLatin1String("zh")) {
        const QString path = QStringLiteral("%1/%2").arg(
            appDir, QStringLiteral("translations/qtquickcontrols_zh_CN.qm"));
        QTranslator::load(path);
        qDebug() << "load QTranslator ----" << path;
        // Qt's own texts are English; its Chinese catalogue comes with Qt.
        const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        if (m_qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                           QStringLiteral("_"), qtFolder))
            QCoreApplication::installTranslator(&m_qtTexts);
        else
            qWarning() << "Qt's Chinese texts not found in" << qtFolder;
    }
    // Installed last, so the program's own catalogue is asked first.
    QCoreApplication::installTranslator(this);
    emit languageChanged(filename);
}
