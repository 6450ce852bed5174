// Closes every modal box that shows up while it lives and remembers its
// title and text, so a test can check a box that would otherwise block.
// Given a button, answers message boxes with it instead of closing them.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

class ModalBoxWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ModalBoxWatcher(QObject *parent = nullptr);
    explicit ModalBoxWatcher(QMessageBox::StandardButton answer, QObject *parent = nullptr);

    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }

private:
    void closeModalBox();

    QTimer m_poll;
    QMessageBox::StandardButton m_answer = QMessageBox::NoButton;
    QStringList m_titles;
    QStringList m_texts;
};
