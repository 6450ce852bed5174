#include "pagescript.h"

#include "signalwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

QVariant PageScript::run(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    // Shared with the callback, which may come after a time-out or never.
    auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    page->runJavaScript(script, [answer](const QVariant &value) {
        answer->first = true;
        answer->second = value;
    });
    SignalWait::until([&] { return answer->first; }, timeoutMs);
    return answer->second;
}

bool PageScript::waitFor(QWebEnginePage *page, const QString &expression, int timeoutMs)
{
    QPointer<QWebEnginePage> alive(page);
    return SignalWait::until(
        [&] {
            return alive && run(alive, QStringLiteral("!!(%1)").arg(expression), 2000).toBool();
        },
        timeoutMs);
}

bool PageScript::click(QWebEngineView *view, const QString &selector)
{
    const QString script =
        QStringLiteral(
            "(function () { var e = document.querySelector(%1); if (!e) return '';"
            " var r = e.getBoundingClientRect();"
            " return JSON.stringify({x: r.left + r.width / 2, y: r.top + r.height / 2}); })()")
            .arg(QString::fromUtf8(
                     QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1));
    const QString where = run(view->page(), script).toString();
    if (where.isEmpty())
        return false;
    const QJsonObject centre = QJsonDocument::fromJson(where.toUtf8()).object();
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(centre.value(QStringLiteral("x")).toDouble()),
                             int(centre.value(QStringLiteral("y")).toDouble())));
    return true;
}
