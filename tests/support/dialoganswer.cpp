#include "dialoganswer.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

DialogAnswer::DialogAnswer(const QString &choice, QObject *parent)
    : QObject(parent), m_choice(choice)
{
    connect(&m_poll, &QTimer::timeout, this, &DialogAnswer::answer);
    m_poll.start(10);
}

void DialogAnswer::answer()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        ++overwriteQuestions;
        box->button(QMessageBox::Yes)->click();
        return;
    }
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (!dialog || m_answered)
        return;
    m_answered = true;
    title = dialog->windowTitle();
    offered = dialog->selectedFiles().value(0);
    filters = dialog->nameFilters();
    // Typed into the name field, as a user does: selectFile leaves that field
    // as it is while it has the focus, which it has once the dialog is active.
    if (!m_choice.isEmpty()) {
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(m_choice);
        else
            dialog->selectFile(m_choice);
    }
    // Queued: an overwrite question opens inside accept, and this timer
    // must be free to answer it.
    QMetaObject::invokeMethod(dialog, m_choice.isEmpty() ? "reject" : "accept",
                              Qt::QueuedConnection);
}
