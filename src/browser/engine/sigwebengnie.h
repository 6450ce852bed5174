// A platform window: a bare web view window whose page reaches the scene
// through the page bridge ("interface"), and whose command table handles the
// messages pages send (child windows, group member lists, closing, messages).
#pragma once

#include <QMetaObject>
#include <QString>
#include <QWebEngineView>

class QWebChannel;

class sigWebEngnie : public QWebEngineView
{
    Q_OBJECT
public:
    sigWebEngnie(const QString &url, const QString &title1, bool maxshow, const QString &urlHead);
    ~sigWebEngnie() override;

    bool maxshow() const { return m_maxshow; }
    QString urlHead() const { return m_urlHead; }

signals:
    void _sig_callBackWindow(QString msg1, QString msg2, QString msg3);
    void _sig_closeWindow();

public slots:
    void _slot_callBackWindow(const QString &msg1, const QString &msg2, const QString &msg3);
    void _slot_loadFinished(bool ok);

protected:
    void changeEvent(QEvent *event) override;
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;

private:
    enum class Role { Platform, Child };
    explicit sigWebEngnie(Role role);

    // Flags, title, page, channel, settings, cache; what every window shares.
    void prepare(const QString &title);
    void takeTitleFromFirstLoad();
    void showCentred(bool logged);
    void openChild(const QString &path, const QString &title);

    Role m_role;
    QWebChannel *m_channel = nullptr;
    bool m_maxshow = false;
    QString m_urlHead;
    QMetaObject::Connection m_titleConnection;
};
