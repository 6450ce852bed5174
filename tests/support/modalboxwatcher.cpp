#include "modalboxwatcher.h"

#include <QApplication>
#include <QMessageBox>

ModalBoxWatcher::ModalBoxWatcher(QObject *parent) : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &ModalBoxWatcher::closeModalBox);
    m_poll.start(20);
}

void ModalBoxWatcher::closeModalBox()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    m_titles << modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        m_texts << box->text();
    else
        m_texts << QString();
    modal->close();
}
