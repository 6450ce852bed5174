// Closes every modal box that shows up while it lives and remembers its
// title and text, so a test can check a box that would otherwise block.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class ModalBoxWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ModalBoxWatcher(QObject *parent = nullptr);

    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }

private:
    void closeModalBox();

    QTimer m_poll;
    QStringList m_titles;
    QStringList m_texts;
};
