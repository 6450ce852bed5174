// What a page may use of the machine: location, microphone, camera, screen
// capture, pointer lock and notifications are the user's to grant, origin by
// origin, asked once per origin and feature for the run of the program. Only
// the OA server over https gets notifications without a question.
#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QWebEnginePage>

#include <functional>

class QUrl;
class QWidget;

class FeaturePermissions
{
public:
    // Asks the user whether `origin` may use `feature`; true for yes.
    using Asker = std::function<bool(QWidget *parent, const QString &origin,
                                     QWebEnginePage::Feature feature)>;

    FeaturePermissions(std::function<bool(const QUrl &)> isOaOrigin, Asker ask);

    // The program's answers: the OA origin the program handed the engine,
    // and the question dialog.
    static FeaturePermissions &program();

    // Whether `origin` gets `feature`: remembered, granted by the rule, or
    // asked (with `parent` for the question).
    bool decide(const QUrl &origin, QWebEnginePage::Feature feature, QWidget *parent);

    // The origin as the question names it and the answers are kept by:
    // scheme, host and port.
    static QString originText(const QUrl &origin);
    // How a feature is named in the question.
    static QString featureText(QWebEnginePage::Feature feature);
    // The question dialog: "允许" or "拒绝".
    static bool askWithDialog(QWidget *parent, const QString &origin,
                              QWebEnginePage::Feature feature);

private:
    std::function<bool(const QUrl &)> m_isOaOrigin;
    Asker m_ask;
    QHash<QPair<QString, int>, bool> m_answers;
};
