/*
 * Collects, in two tables, the QML types to register and the process-wide objects to publish as
 * context properties, and runs each table in its row order. Types are registered through a
 * per-type template function stored in the row, and objects are fetched through per-row functions
 * that build them on first call. So `publish` also decides when each singleton is constructed. The
 * history row wires itself, once, to the shared colleague directory and to the one-to-one chat.
 * The name lists read the same tables, so a new row shows up there without further change.
 */
#include "shell/startuptable.h"

#include "browser/browsercookies.h"
#include "browser/browsermodule.h"
#include "browser/interface.h"
#include "browser/parsehtml.h"
#include "browser/transdata.h"
#include "browser/webieplatform.h"
#include "browser/webrunplatform.h"
#include "capture/clipboardpicture.h"
#include "capture/screenshot.h"
#include "im/loginserver.h"
#include "im/messaging.h"
#include "im/register.h"
#include "im/singlechat.h"
#include "im/talkroomintface.h"
#include "local/fileio.h"
#include "oa/chatgetuserinfo.h"
#include "oa/chatmessagefromserver.h"
#include "oa/chatmessagetoserver.h"
#include "oa/chattransferfile.h"
#include "oa/conversationlist.h"
#include "oa/downloadmanager.h"
#include "oa/getclientversion.h"
#include "oa/loginwebserver.h"
#include "oa/logoutwebserver.h"
#include "oa/oahttp.h"
#include "shell/translator.h"
#include "shell/trayiconupdate.h"
#include "store/chathistory.h"
#include "store/colleaguedirectory.h"
#include "store/colleaguesearch.h"
#include "store/inbox.h"
#include "voice/chatvoicemessage.h"

#include <QQmlContext>
#include <QtQml>

namespace {

// Registers T under a module URI equal to its name, at version 1.0, so the scene imports it as,
// for example, "FileIo 1.0" and uses the type FileIo.
template <class T> void registerType(const char *name)
{
    qmlRegisterType<T>(name, 1, 0, name); // module URI and type share the name
}

// A row pairs a type's QML name with the instantiation of registerType for that type, so one array
// can hold rows of unrelated types.
struct TypeRow
{
    const char *name;
    // Called with the row's own name, which serves as both URI and type name.
    void (*registerAs)(const char *name);
};

// Registered in this order; add new types here.
const TypeRow typeRows[] = {
    {"FileIo", &registerType<FileIo>},
    {"TrayIconUpdate", &registerType<TrayIconUpdate>},
    {"LoginWebServer", &registerType<LoginWebServer>},
    {"Interface", &registerType<Interface>},
    {"WebIEPlatform", &registerType<WebIEPlatform>},
    {"WebRunPlatform", &registerType<WebRunPlatform>},
    {"GetClientversion", &registerType<GetClientversion>},
    {"ColleagueSearch", &registerType<ColleagueSearch>},
    {"ClipboardPicture", &registerType<ClipboardPicture>},
};

// One directory for the whole process, made on the first call and never deleted; both the
// "colleagueDirectory" and "chatHistory" rows reach this same object through it.
ColleagueDirectory *directory()
{
    static ColleagueDirectory *const directory = new ColleagueDirectory;
    return directory;
}

// A context property's name and the function that yields its object; the function is called once
// per publish.
struct PropertyRow
{
    const char *name;
    QObject *(*object)(); // the process-wide object, created on first use
};

// Published in this order, so the singletons are built in this order too.
const PropertyRow propertyRows[] = {
    {"talkRoomIntface", []() -> QObject * { return TalkRoomIntface::_sgetInstance(); }},
    // A plain object rather than a singleton, made here and kept until exit.
    {"screenshot",
     []() -> QObject * {
         // A function-local static, so the screenshot object is made on the first publish and the
         // same object is handed out on any later one.
         static ScreenShot *const screenshot = new ScreenShot;
         return screenshot;
     }},
    {"translator", []() -> QObject * { return Translator::instance(); }},
    {"register", []() -> QObject * { return Register::getInstance(); }},
    {"loginServer", []() -> QObject * { return LoginServer::getInstance(); }},
    {"singleChat", []() -> QObject * { return SingleChat::getInstance(); }},
    {"chatTransferFile", []() -> QObject * { return ChatTransferFile::getInstance(); }},
    {"downLoadManager", []() -> QObject * { return DownLoadManager::getInstance(); }},
    {"chatGetUserInfo", []() -> QObject * { return ChatGetUserInfo::getInstance(); }},
    {"chatVoiceMessage", []() -> QObject * { return ChatVoiceMessage::getInstance(); }},
    {"chatMessageToServer", []() -> QObject * { return ChatMessageToServer::getInstance(); }},
    {"logoutWebServer", []() -> QObject * { return LogoutWebServer::getInstance(); }},
    {"chatMessageFromServer", []() -> QObject * { return ChatMessageFromServer::getInstance(); }},
    {"conversationList", []() -> QObject * { return ConversationList::getInstance(); }},
    {"parseHtml", []() -> QObject * { return ParseHtml::getInstance(); }},
    {"transData", []() -> QObject * { return TransData::getInstance(); }},
    // The OA server's colleague directory, kept until exit.
    {"colleagueDirectory", []() -> QObject * { return directory(); }},
    // The history of the signed-in account, kept until exit; the
    // directory's colleagues name its conversations.
    {"chatHistory",
     []() -> QObject * {
         // The lambda runs only when the static is first initialised, so later publishes return
         // the same history without connecting the signals a second time.
         static ChatHistory *const history = [] {
             auto *made = new ChatHistory;
             // The same directory published as "colleagueDirectory", which comes earlier in the
             // table and so already exists by the time this row runs.
             made->setDirectory(directory());
             // One-to-one messages go from the receive worker straight into
             // the history; the scene hears of them in batches.
             Inbox *inbox = made->inbox();
             // The inbox is the receiver context, so this connection ends when the inbox is
             // destroyed.
             QObject::connect(SingleChat::getInstance(), &SingleChat::singleMessage, inbox,
                              &Inbox::receive);
             // The inbox's acknowledgements go back to the one-to-one chat's callback slot.
             QObject::connect(inbox, &Inbox::acknowledge, SingleChat::getInstance(),
                              &SingleChat::_slot_Msgcallbcak);
             return made;
         }();
         return history;
     }},
};

} // namespace

// Only plain function addresses are handed over, so the receiving classes hold no object of the
// other subsystem.
void StartupTable::connectSubsystems()
{
    Messaging::connectParts();
    LoginWebServer::setBrowserCookieEraser(&BrowserCookies::eraseAll);
    LoginWebServer::setSignInListener(&BrowserModule::setSignInAddress);
    WebRunPlatform::setSessionGet(&OaHttp::getWithSession);
}

// Registers the types in table order; calling it again would register each name again.
void StartupTable::registerTypes()
{
    // The type of a property the scene sets (ColleagueSearch.directory).
    qRegisterMetaType<ColleagueDirectory *>();
    // Each row calls its own template instantiation with its own name.
    for (const TypeRow &row : typeRows)
        row.registerAs(row.name);
}

// The first call of each row's function builds that object, so the rows' order is the construction
// order. A later publish on another context hands out the same objects.
void StartupTable::publish(QQmlContext *context)
{
    for (const PropertyRow &row : propertyRows)
        context->setContextProperty(QString::fromUtf8(row.name), row.object());
}

// The type names in registration order, read from the same table the registration uses.
QStringList StartupTable::typeNames()
{
    QStringList names;
    for (const TypeRow &row : typeRows)
        names << QString::fromUtf8(row.name);
    return names;
}

// The property names in publication order, read from the same table the publication uses.
QStringList StartupTable::propertyNames()
{
    QStringList names;
    for (const PropertyRow &row : propertyRows)
        names << QString::fromUtf8(row.name);
    return names;
}
