// A small window for a page that asked for a popup: a read-only address line
// and the view.
#pragma once

#include <QWidget>

class QAction;
class QLineEdit;
class QWebEngineProfile;
class WebView;

class WebPopupWindow : public QWidget
{
    Q_OBJECT
public:
    explicit WebPopupWindow(QWebEngineProfile *profile);
    WebView *view() const;

private slots:
    void handleGeometryChangeRequested(const QRect &newGeometry);

private:
    QLineEdit *m_urlLineEdit;
    QAction *m_favAction;
    WebView *m_view;
};
