/*
 * Builds a popup window from a read-only address line, with the page icon at its leading edge,
 * placed over a WebView that has its own WebPage on the given profile. The title, address and icon
 * follow the view. The page's geometry requests place and show the window, and its close requests
 * close it, which deletes it.
 */
#include "browser/engine/webpopupwindow.h"

#include "browser/engine/webpage.h"
#include "browser/engine/webview.h"

#include <QAction>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>

WebPopupWindow::WebPopupWindow(QWebEngineProfile *profile)
    : m_urlLineEdit(new QLineEdit(this)), m_favAction(new QAction(this)), m_view(new WebView(this))
{
    // Closing deletes the window, and with it the view and the page, so a page's request to close
    // frees all of them.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_urlLineEdit);
    layout->addWidget(m_view);

    m_view->setPage(new WebPage(profile, m_view));
    m_view->setFocus();
    m_urlLineEdit->setReadOnly(true);
    m_urlLineEdit->addAction(m_favAction, QLineEdit::LeadingPosition);

    connect(m_view, &WebView::titleChanged, this, &QWidget::setWindowTitle);
    connect(m_view, &WebView::urlChanged, this,
            [this](const QUrl &url) { m_urlLineEdit->setText(url.toDisplayString()); });
    connect(m_view, &WebView::favIconChanged, m_favAction, &QAction::setIcon);
    connect(m_view->page(), &QWebEnginePage::geometryChangeRequested, this,
            &WebPopupWindow::handleGeometryChangeRequested);
    connect(m_view->page(), &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
}

WebView *WebPopupWindow::view() const
{
    return m_view;
}

void WebPopupWindow::handleGeometryChangeRequested(const QRect &newGeometry)
{
    // The page asks for its content area, so the native frame margins are taken off before the
    // geometry is set; before the native window exists, the geometry is left unchanged.
    if (QWindow *native = windowHandle())
        setGeometry(newGeometry.marginsRemoved(native->frameMargins()));
    show();
    m_view->setFocus();
}
