/*
 * Sends a GET with the session cookie to the given address and forwards the reply's text through
 * sigReplyMessage. The manager's finished signal is connected to replyFinished when the manager is
 * set up.
 */
#include "oa/conversationlist.h"

#include "oa/oahttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

ConversationList::ConversationList(QObject *parent)
    : QObject(parent), m_manager(this, [this](QNetworkAccessManager *manager) {
          connect(manager, &QNetworkAccessManager::finished, this,
                  &ConversationList::replyFinished);
      })
{
}

ConversationList *ConversationList::getInstance()
{
    static ConversationList *instance = new ConversationList;
    return instance;
}

void ConversationList::getConversationList(const QString &cookie, const QString &strSeverAddress)
{
    OaHttp::getWithSession(m_manager.get(), strSeverAddress, cookie);
}

void ConversationList::replyFinished(QNetworkReply *reply)
{
    // Deleted only later, so the reply can still be read below.
    reply->deleteLater();
    // An aborted reply is closed; it has nothing to tell the scene.
    if (reply->isOpen())
        emit sigReplyMessage(OaHttp::replyText(reply));
}
