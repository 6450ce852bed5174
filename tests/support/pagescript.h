// Acting as a page's user in tests: runs script in a web page and waits for
// its result, waits for a condition in the page, clicks an element.
#pragma once

#include <QString>
#include <QVariant>

class QWebEnginePage;
class QWebEngineView;

class PageScript
{
public:
    // The script's result; an invalid value when it did not answer in time.
    static QVariant run(QWebEnginePage *page, const QString &script, int timeoutMs = 20000);
    // Whether `expression` became true in the page in time.
    static bool waitFor(QWebEnginePage *page, const QString &expression, int timeoutMs = 30000);
    // A real mouse click at the centre of the first element `selector` finds.
    static bool click(QWebEngineView *view, const QString &selector);
};
