// Answers the next modal file dialog the way a user would: picks the given
// path (confirming an overwrite) or cancels when it is empty, and remembers
// what the dialog offered. Needs Qt's own dialogs (Qt::AA_DontUseNativeDialogs).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class DialogAnswer : public QObject
{
    Q_OBJECT
public:
    explicit DialogAnswer(const QString &choice, QObject *parent = nullptr);

    QString title;
    QString offered;
    QString folder; // the folder it showed when it opened
    QStringList filters;
    int overwriteQuestions = 0;

    bool answered() const { return m_answered; }

private:
    void answer();

    QString m_choice;
    QTimer m_poll;
    bool m_answered = false; // one dialog each
};
