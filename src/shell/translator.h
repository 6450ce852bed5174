// Loads the catalogue of the chosen language and tells the scene it changed.
// Qt's own texts (dialog buttons, file dialogs) follow the same language.
#pragma once

#include <QTranslator>

class Translator : public QTranslator
{
    Q_OBJECT
public:
    static Translator *instance();

    QString strGetCurLanguageType() const;

public slots:
    void load(const QString &filename);

signals:
    void languageChanged(const QString &filename);

private:
    Translator();
    QString m_language;
    QTranslator m_qtTexts; // Qt's own catalogue of the language, when it is not English
};
