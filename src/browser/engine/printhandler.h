// Prints a page, or shows it in a print preview, waiting for the engine.
#pragma once

#include <QObject>
#include <QPointer>

class QPrinter;
class QWebEnginePage;

class PrintHandler : public QObject
{
    Q_OBJECT
public:
    explicit PrintHandler(QObject *parent = nullptr);
    void setPage(QWebEnginePage *page);

public slots:
    void print();
    // Modal; returns when the preview dialog is closed.
    void printPreview();
    void printDocument(QPrinter *printer);

private:
    QPointer<QWebEnginePage> m_page;
    bool m_inPrintPreview = false;
};
