/*
 * Decides which machine features a web page may use. decide first applies the fixed rule for
 * notifications from the OA server over https, then looks up an answer already given for the same
 * origin and feature, and only then asks through the asker and stores its reply. Answers live as
 * long as the object, and program() keeps one instance for the whole run. originText gives the key
 * under which answers are stored, and featureText names the feature in the question dialog.
 */
#include "browser/engine/featurepermissions.h"

#include "browser/engine/webengine.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

FeaturePermissions::FeaturePermissions(std::function<bool(const QUrl &)> isOaOrigin, Asker ask)
    : m_isOaOrigin(std::move(isOaOrigin)), m_ask(std::move(ask))
{
}

// A function-local static, so it is made on first use and shared by every caller until the program
// ends.
FeaturePermissions &FeaturePermissions::program()
{
    // The host is read at each question: the program hands it over after
    // the engine loads.
    static FeaturePermissions permissions(
        [](const QUrl &url) { return WebEngine::host().isOaOrigin(url); },
        &FeaturePermissions::askWithDialog);
    return permissions;
}

bool FeaturePermissions::decide(const QUrl &origin, QWebEnginePage::Feature feature,
                                QWidget *parent)
{
    const QString name = originText(origin);
    // Notifications only show text; over plain http anyone on the way could
    // write it, so only the OA server over https is trusted with them.
    if (feature == QWebEnginePage::Notifications && origin.scheme() == QLatin1String("https") &&
        m_isOaOrigin(origin)) {
        qDebug().noquote() << "page feature granted to the OA server:" << name
                           << featureText(feature);
        return true;
    }
    // Answers are keyed by the normalised origin text and the feature number, so a refusal is
    // remembered just like a grant and the same page is not asked again for the same feature.
    const QPair<QString, int> key(name, int(feature));
    const auto known = m_answers.constFind(key);
    if (known != m_answers.constEnd())
        return known.value();
    // Only an answer from the asker is stored; notifications granted by the rule above are never
    // written into the table.
    const bool granted = m_ask(parent, name, feature);
    m_answers.insert(key, granted);
    qDebug().noquote() << "page feature" << featureText(feature) << "for" << name
                       << (granted ? "granted" : "refused") << "by the user";
    return granted;
}

QString FeaturePermissions::originText(const QUrl &origin)
{
    const QString scheme = origin.scheme().toLower();
    const int port = origin.port(scheme == QLatin1String("https")  ? 443
                                 : scheme == QLatin1String("http") ? 80
                                                                   : -1);
    QString text = scheme + QStringLiteral("://") + origin.host().toLower();
    if (port >= 0)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

QString FeaturePermissions::featureText(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("显示通知");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("获取您的位置");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("使用您的麦克风");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("使用您的摄像头");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("使用您的麦克风和摄像头");
    case QWebEnginePage::MouseLock:
        return QStringLiteral("锁定您的鼠标指针");
    case QWebEnginePage::DesktopVideoCapture:
        return QStringLiteral("录制您的屏幕");
    case QWebEnginePage::DesktopAudioVideoCapture:
        return QStringLiteral("录制您的屏幕和声音");
    }
    // Any feature not listed above is named by its enum number.
    return QStringLiteral("使用功能 %1").arg(int(feature));
}

bool FeaturePermissions::askWithDialog(QWidget *parent, const QString &origin,
                                       QWebEnginePage::Feature feature)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("权限请求"),
                    QStringLiteral("是否允许 %1 %2？").arg(origin, featureText(feature)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Plain text so that markup inside an origin's host name is shown literally rather than
    // rendered in the question.
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("允许"));
    box.button(QMessageBox::No)->setText(QStringLiteral("拒绝"));
    // Making refusal the default means pressing Enter refuses, and any result other than the Yes
    // button counts as a refusal.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
