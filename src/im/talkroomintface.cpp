/*
 * A single shared object that forwards the scene's group-chat calls to RoomInvitation and returns
 * its reports as its own signals. The constructor connects each report with Qt::DirectConnection,
 * so the handler runs on the emitting thread. Most handlers do not emit there; they post the
 * emission through m_toScene, which is what delivers it later on this object's thread. The public
 * slots pass their arguments straight to the matching RoomInvitation methods.
 */
#include "im/talkroomintface.h"

#include "im/roominvitation.h"

#include <QDebug>

TalkRoomIntface *TalkRoomIntface::m_TalkRoominstance = nullptr;

TalkRoomIntface *TalkRoomIntface::_sgetInstance()
{
    // A function-local static is initialised once, even with concurrent first calls, and the same
    // expression fills m_TalkRoominstance. RoomInvitation::getInstance() is first called here.
    static TalkRoomIntface *instance = m_TalkRoominstance =
        new TalkRoomIntface(*RoomInvitation::getInstance());
    return instance;
}

TalkRoomIntface::TalkRoomIntface(RoomInvitation &rooms, QObject *parent)
    : QObject(parent), m_rooms(rooms)
{
    // Reported on the receive worker; handed over in slices, so a burst of
    // room messages does not hold the scene.
    connect(
        &rooms, &RoomInvitation::groupMessage, this,
        [this](const QVariantMap &message, const QString &name, const QString &senderJid) {
            // The arguments are copied into the posted lambda because the references given to this
            // handler are valid only during the emission.
            m_toScene.post([=] { emit groupMessage(message, name, senderJid); });
        },
        Qt::DirectConnection);
    // Unlike the other reports, groupCreated skips the handover: the slot runs, and re-emits
    // _sig_cteatGroudObj, on the emitting thread.
    connect(&rooms, &RoomInvitation::groupCreated, this, &TalkRoomIntface::_slot_cteatGroudObj,
            Qt::DirectConnection);
    connect(
        &rooms, &RoomInvitation::roomInvitation, this,
        [this](const QString &room, const QString &inviter) {
            // Same pattern: copy the arguments now, emit the scene signal when the handover runs.
            m_toScene.post([=] { emit sigRoomInvitation(room, inviter); });
        },
        Qt::DirectConnection);
    connect(
        &rooms, &RoomInvitation::roomLeft, this,
        [this](const QString &room, const QString &reason) {
            m_toScene.post([=] { emit sigRoomLeft(room, reason); });
        },
        Qt::DirectConnection);
    connect(
        &rooms, &RoomInvitation::groupMessageSent, this,
        [this](const QString &uuid) { m_toScene.post([=] { emit sigGroupMessageSent(uuid); }); },
        Qt::DirectConnection);
    connect(
        &rooms, &RoomInvitation::groupMessageFailed, this,
        [this](const QString &uuid, const QString &reason) {
            m_toScene.post([=] { emit sigGroupMessageFailed(uuid, reason); });
        },
        Qt::DirectConnection);
    connect(
        &rooms, &RoomInvitation::memberChangeRefused, this,
        [this](const QString &room, const QString &uuid, const QString &condition) {
            m_toScene.post([=] { emit sigGroupMemberChangeRefused(room, uuid, condition); });
        },
        Qt::DirectConnection);
}

bool TalkRoomIntface::CreateGroupRoom(QString qname, QString jid, QString users, QString myname,
                                      QString uuid)
{
    // The room manager's outcome is not consulted; true only means the request was handed over.
    m_rooms.Creategrouproom(qname, jid, users, myname, uuid);
    return true;
}

bool TalkRoomIntface::_bAddGroudRoom(QString jid, QString username, qlonglong lastSeen)
{
    // The room address and nickname go over as UTF-8 byte arrays; the room manager's bool is
    // returned unchanged.
    return m_rooms.Jionroom(jid.toUtf8(), username.toUtf8(), lastSeen);
}

void TalkRoomIntface::_vAddGroudUser(QString user, QString username, QString jid, QString qname,
                                     QString myname, QString uuid)
{
    m_rooms.AddRoomUser(user, username, jid, qname, myname, uuid);
}

void TalkRoomIntface::_vDelGroudUser(QString user, QString username, QString jid, QString qname,
                                     QString myname, QString uuid)
{
    m_rooms.DelRoomUser(user, username, jid, qname, myname, uuid);
}

void TalkRoomIntface::sendGroudRoomMsg(int msgType, QString msg, QString jid, QString myName,
                                       QString strCurrentGroubRoom, QString uuid)
{
    m_rooms.sendGroupMessage(msgType, msg, jid, myName, strCurrentGroubRoom, uuid);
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
    // Stored atomically; the pointer is only kept, never deleted here.
    m_client.store(pClient);
}

void TalkRoomIntface::_slot_cteatGroudObj(QString strStartTime, QString nike, QString name,
                                          QString groubnumbername)
{
    qDebug().noquote() << "_______________________ 3 ______________________________.";
    emit _sig_cteatGroudObj(strStartTime, nike, name, groubnumbername);
}
