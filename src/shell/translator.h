// Loads the catalogue of the chosen language and tells the scene it changed.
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
};
