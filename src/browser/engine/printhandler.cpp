/*
 * Prints the page set through setPage, either straight to a printer chosen in a dialog or through
 * a modal preview. Both paths end in printDocument, which waits for the engine's asynchronous
 * print and draws a short error page when that fails.
 */
#include "browser/engine/printhandler.h"

#include <QEventLoop>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWebEnginePage>

PrintHandler::PrintHandler(QObject *parent) : QObject(parent) {}

void PrintHandler::setPage(QWebEnginePage *page)
{
    m_page = page;
}

void PrintHandler::print()
{
    if (!m_page)
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, m_page->view());
    if (dialog.exec() == QDialog::Accepted)
        printDocument(&printer);
}

void PrintHandler::printPreview()
{
    // The flag keeps a second preview from opening while one is already running modally.
    if (!m_page || m_inPrintPreview)
        return;
    m_inPrintPreview = true;
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintPreviewDialog preview(&printer, m_page->view());
    // The preview calls printDocument each time it needs its pages redrawn.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &PrintHandler::printDocument);
    preview.exec();
    m_inPrintPreview = false;
}

void PrintHandler::printDocument(QPrinter *printer)
{
    bool printed = false;
    if (m_page) {
        // The engine prints asynchronously; this local event loop blocks here until the callback
        // reports the result, so the printer is still alive when the engine uses it.
        QEventLoop loop;
        m_page->print(printer, [&](bool success) {
            printed = success;
            loop.quit();
        });
        loop.exec();
    }
    if (printed)
        return;
    // Reached when there is no page or printing failed: a single line of text is drawn so the
    // preview or printout is not left blank.
    QPainter painter;
    if (painter.begin(printer)) {
        QFont font = painter.font();
        font.setPixelSize(20);
        painter.setFont(font);
        painter.drawText(QPointF(10, 25), tr("Could not generate print preview."));
        painter.end();
    }
}
