#include "im/talkroomintface.h"

#include "im/chatbody.h"
#include "im/roominvitation.h"

#include <QDateTime>
#include <QDebug>

TalkRoomIntface *TalkRoomIntface::m_TalkRoominstance = nullptr;

TalkRoomIntface *TalkRoomIntface::_sgetInstance()
{
    static TalkRoomIntface *instance = m_TalkRoominstance = new TalkRoomIntface();
    return instance;
}

TalkRoomIntface::TalkRoomIntface(QObject *parent) : QObject(parent) {}

bool TalkRoomIntface::CreateGroupRoom(QString qname, QString jid, QString users, QString myname,
                                      QString uuid)
{
    RoomInvitation::getInstance()->Creategrouproom(qname, jid, users, myname, uuid);
    return true;
}

bool TalkRoomIntface::_bAddGroudRoom(QString jid, QString username)
{
    return RoomInvitation::getInstance()->Jionroom(jid.toUtf8(), username.toUtf8());
}

void TalkRoomIntface::_vAddGroudUser(QString user, QString username, QString jid, QString qname,
                                     QString myname, QString uuid)
{
    RoomInvitation::getInstance()->AddRoomUser(user, username, jid, qname, myname, uuid);
}

void TalkRoomIntface::_vDelGroudUser(QString user, QString username, QString jid, QString qname,
                                     QString myname, QString uuid)
{
    RoomInvitation::getInstance()->DelRoomUser(user, username, jid, qname, myname, uuid);
}

void TalkRoomIntface::sendGroudRoomMsg(int msgType, QString msg, QString jid, QString myName,
                                       QString strCurrentGroubRoom, QString uuid)
{
    const QString body = ChatBody::group(msgType, msg, QDateTime::currentSecsSinceEpoch(), uuid,
                                         myName, strCurrentGroubRoom);
    qDebug().noquote() << "rooom send msg" << body;
    RoomInvitation::getInstance()->SendRoomMsg(jid.toUtf8(), body.toUtf8());
}

bool TalkRoomIntface::_bDelGroudRoom(QString, QString)
{
    return false;
}

void TalkRoomIntface::_vReadGroudMsg(QString) {}

QString TalkRoomIntface::_sErrorString()
{
    return QString();
}

void TalkRoomIntface::setPClient(gloox::Client *pClient)
{
    m_client.store(pClient);
}

void TalkRoomIntface::_slot_appendGroudMsg(QString nike, QString name)
{
    emit _sig_appendGroudMsg(nike, name);
}

void TalkRoomIntface::_slot_cteatGroudObj(QString strStartTime, QString nike, QString name,
                                          QString groubnumbername)
{
    qDebug().noquote() << "_______________________ 3 ______________________________.";
    emit _sig_cteatGroudObj(strStartTime, nike, name, groubnumbername);
}
