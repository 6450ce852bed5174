#include "modalboxwatcher.h"

#include <QAbstractButton>
#include <QApplication>

ModalBoxWatcher::ModalBoxWatcher(QObject *parent) : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &ModalBoxWatcher::closeModalBox);
    m_poll.start(20);
}

ModalBoxWatcher::ModalBoxWatcher(QMessageBox::StandardButton answer, QObject *parent)
    : ModalBoxWatcher(parent)
{
    m_answer = answer;
}

void ModalBoxWatcher::closeModalBox()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    m_titles << modal->windowTitle();
    auto *box = qobject_cast<QMessageBox *>(modal);
    m_texts << (box ? box->text() : QString());
    if (box && m_answer != QMessageBox::NoButton && box->button(m_answer))
        box->button(m_answer)->click();
    else
        modal->close();
}
