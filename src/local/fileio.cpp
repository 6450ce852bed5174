#include "local/fileio.h"

#include "local/dialogfolders.h"
#include "local/hexdigit.h"

#include "local/accountlist.h"
#include "local/audiomodule.h"
#include "local/collisionstamp.h"
#include "local/inifile.h"
#include "local/localpaths.h"
#include "local/loggedaddress.h"
#include "local/receivedfilerecord.h"
#include "local/settingsfile.h"
#include "local/zeroendedtext.h"

#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QTime>
#include <QUrl>
#include <QWidget>

#include <limits>

namespace {

const QString sendRecordFile = QStringLiteral("SendfileNote.ini");
const QString sendRecordGroup = QStringLiteral("Sendfilenotes");
const QString callbackRecordFile = QStringLiteral("filecallback.log");
const QString callbackRecordGroup = QStringLiteral("FILECALLBACK");

// Replaces the target only when the whole copy succeeded: the user may have
// agreed in the dialog to overwrite a file that must not be half-replaced.
bool copyReplacing(const QString &source, const QString &target)
{
    if (target.isEmpty())
        return false;
    const QFileInfo sourceInfo(source);
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
        return true;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            return false;
    }
    if (in.error() != QFileDevice::NoError)
        return false;
    return out.commit();
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One "%d" of sscanf, but with no undefined behaviour on huge numbers.
bool readOctet(const char *&p)
{
    while (isCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!isDigit(*p))
        return false;
    int value = 0;
    for (; isDigit(*p); ++p) {
        if (value <= 255)
            value = value * 10 + (*p - '0');
    }
    return value <= 255 && (!negative || value == 0);
}

} // namespace

FileIo::FileIo(QObject *parent) : QObject(parent) {}

void FileIo::IsIniPath()
{
    SettingsFile::restore();
}

QString FileIo::percentEncoding2ByteArray(const QString &strInput)
{
    QByteArray bytes;
    int plainStart = 0;
    int i = 0;
    while (i < strInput.size()) {
        if (strInput.at(i) == QLatin1Char('%') && i + 2 < strInput.size()) {
            bytes += strInput.midRef(plainStart, i - plainStart).toUtf8();
            const int high = HexDigit::valueOf(strInput.at(i + 1));
            const int low = HexDigit::valueOf(strInput.at(i + 2));
            // A broken escape becomes a zero byte, which ends the text there.
            bytes += char(high < 0 || low < 0 ? 0 : high * 16 + low);
            i += 3;
            plainStart = i;
        } else {
            ++i;
        }
    }
    bytes += strInput.midRef(plainStart).toUtf8();
    return ZeroEndedText::fromUtf8(bytes);
}

void FileIo::writeIniFile(const QString &strGroup, const QString &strKey, const QString &strValue)
{
    SettingsFile::write(strGroup, strKey, strValue);
}

void FileIo::setwindowAcceptDrops(QWidget *parent)
{
    if (!parent) {
        qWarning() << "setwindowAcceptDrops: no widget given";
        return;
    }
    parent->setAcceptDrops(true);
}

QString FileIo::findfilepathUseRegExp(const QString &str)
{
    if (!str.contains(QLatin1String("file:///")))
        return QString();
    const QStringList pieces = str.split(QStringLiteral("file://"));
    QString paths;
    for (int i = 1; i < pieces.size(); ++i) {
        paths += pieces.at(i);
        if (paths.endsWith(QLatin1Char(',')))
            paths.chop(1);
        if (paths.endsWith(QLatin1Char('\n')))
            paths.chop(1);
        paths += QStringLiteral("---");
    }
    return paths;
}

QString FileIo::removeSubstr(const QString &Str)
{
    if (Str.endsWith(QLatin1String("http://")))
        return Str;
    QString trimmed = Str;
    while (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\')))
        trimmed.chop(1);
    return trimmed;
}

QString FileIo::readIniFile(const QString &strGroup, const QString &strKey)
{
    return SettingsFile::read(strGroup, strKey);
}

bool FileIo::readCallBackIniFile(const QString &strKey)
{
    return IniFile(LocalPaths::dataFile(callbackRecordFile)).read(callbackRecordGroup, strKey) ==
           QLatin1String("1");
}

bool FileIo::writeCallBackIniFile(const QString &strKey, const QString &vle)
{
    IniFile(LocalPaths::dataFile(callbackRecordFile)).write(callbackRecordGroup, strKey, vle);
    return true;
}

QString FileIo::savePicture(const QString &strPath)
{
    const QString startPath = dialogStartPath(QStringLiteral("savepicture"), strPath);
    qDebug() << QStringLiteral("拼接的新的图片保存路径20190314：") << startPath;
    const QString chosen = QFileDialog::getSaveFileName(
        nullptr, QCoreApplication::translate("FileIo", "保存图片"), startPath,
        QCoreApplication::translate("FileIo", "图片 (*.png *.jpg *.jpeg *.gif *.bmp)"));
    if (!chosen.isEmpty()) {
        writeinifilepath(chosen);
        DialogFolders::remember(QStringLiteral("savepicture"), chosen);
    }
    return chosen;
}

QString FileIo::saveFile(const QString &strPath, const QString &strSendtime)
{
    Q_UNUSED(strSendtime)
    const QString startPath =
        dialogStartPath(QStringLiteral("savefile"), strPath.section(QLatin1Char('/'), -1));
    qDebug() << QStringLiteral("拼接的新的文件保存路径20190314：") << startPath;
    const QString chosen = QFileDialog::getSaveFileName(
        nullptr, QCoreApplication::translate("FileIo", "保存文件"), startPath,
        QCoreApplication::translate("FileIo", "所有文件 (*)"));
    if (!chosen.isEmpty()) {
        writeinifilepath(chosen);
        DialogFolders::remember(QStringLiteral("savefile"), chosen);
    }
    if (copyReplacing(strPath, chosen))
        qDebug() << QStringLiteral("成功拷贝文件到:") << chosen;
    else if (chosen.isEmpty())
        qDebug() << QStringLiteral("失败拷贝文件到:") << chosen;
    else
        qWarning() << QStringLiteral("失败拷贝文件到:") << chosen << "from" << strPath;
    return QString();
}

bool FileIo::findfilepathissame(const QString &strPath, const QString &strSendtime,
                                const QString &struuid)
{
    if (!readiniRevfilenotes(strPath, strSendtime, struuid).isEmpty())
        return true;

    // Only this month's folder: earlier months are found through the record.
    const QString plain = LocalPaths::receivedFilesFolder() + strPath;
    const QString stamped = CollisionStamp::insert(plain, CollisionStamp::stamp(strSendtime));
    if (QFileInfo(stamped).isFile()) {
        qDebug() << QStringLiteral("找到了包含时间戳的文件") << stamped;
        return true;
    }
    if (QFileInfo(plain).isFile()) {
        qDebug() << QStringLiteral("无时间戳的文件名存在于磁盘路径") << plain;
        return ReceivedFileRecord::read(QString(), strPath).isEmpty();
    }
    return false;
}

bool FileIo::copyFile(const QString &strFile, const QString &strNewFile,
                      const QString &strNewFilePath)
{
    if (!QDir().mkpath(strNewFilePath)) {
        qWarning() << "copyFile: cannot make the folder" << strNewFilePath;
        return false;
    }
    if (!QFile::copy(strFile, strNewFile)) {
        qWarning() << "copyFile: copy failed" << strFile << "->" << strNewFile;
        return false;
    }
    return true;
}

bool FileIo::objTostring(const QString &text)
{
    Q_UNUSED(text)
    return false;
}

QString FileIo::strGetFilePath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

void FileIo::autoRun(bool _bReg)
{
    Q_UNUSED(_bReg)
}

void FileIo::exesavesharememory(const QString &struser)
{
    accountList()->add(struser);
}

void FileIo::exequitsharememory(const QString &struser)
{
    accountList()->remove(struser);
}

QString FileIo::exereadsharememory()
{
    return accountList()->read();
}

bool FileIo::findstrusersharememory(const QString &struser)
{
    return accountList()->contains(struser);
}

void FileIo::setVersion(const QString &versionNum)
{
    writeIniFile(QStringLiteral("version"), QStringLiteral("kiv"), versionNum);
}

int FileIo::checkIP(const QString &strip)
{
    const QByteArray text = strip.toUtf8();
    const char *p = text.constData();
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.')
            return -1;
        if (!readOctet(p))
            return -1;
    }
    return 0;
}

bool FileIo::checkcallbackMSG(const QString &strip)
{
    Q_UNUSED(strip)
    return false;
}

QString FileIo::tobase64string(const QString &password)
{
    return QString::fromLatin1(password.toUtf8().toBase64());
}

QString FileIo::stringfrombase64(const QString &filepassword)
{
    return ZeroEndedText::fromUtf8(QByteArray::fromBase64(filepassword.toUtf8()));
}

void FileIo::writeinifilepath(const QString &strfirepath)
{
    qDebug() << QStringLiteral("打开文件对话框选择目录，并保存到ini文件") << strfirepath;
    writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath"), strfirepath);
}

int FileIo::getfilesize(const QString &strfirepath)
{
    const QFileInfo info(strfirepath);
    if (!info.isFile())
        return 0;
    // The scene takes an int; a file beyond 2 GiB reads as the largest one.
    return int(qMin<qint64>(info.size(), std::numeric_limits<int>::max()));
}

QString FileIo::readinifilepath()
{
    const QString stored =
        readIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath"));
    // Without a stored path of an existing folder the dialog starts in the
    // documents folder: a relative or missing folder would be the program's.
    const QString folder = QFileInfo(stored).path();
    if (!stored.isEmpty() && QFileInfo(stored).isAbsolute() && QFileInfo(folder).isDir()) {
        qDebug() << QStringLiteral("上次打开文件对话框选择目录，读取ini文件记录1") << folder;
        return QStringLiteral("file:///") + stored;
    }
    const QString fallback = LocalPaths::documentsFolder();
    qDebug() << QStringLiteral("上次打开文件对话框选择目录，读取ini文件记录2") << fallback;
    return QStringLiteral("file:///") + fallback;
}

void FileIo::writeiniSendfilenotes(const QString &strfilepath, const QString &strfilename,
                                   const QString &strSendTime)
{
    qDebug() << QStringLiteral("发送文件记录并保存到ini文件") << strfilepath << strfilename
             << strSendTime;
    IniFile(LocalPaths::dataFile(sendRecordFile))
        .write(sendRecordGroup, strSendTime + strfilename, strfilepath);
}

QString FileIo::readiniSendfilenotes(const QString &strfilename, const QString &strSendTime)
{
    qDebug() << QStringLiteral("读取发送文件记录ini文件:") << strfilename << strSendTime;
    const QString path = IniFile(LocalPaths::dataFile(sendRecordFile))
                             .read(sendRecordGroup, strSendTime + strfilename);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    qDebug() << QStringLiteral("读取发送文件记录ini文件:") << path;
    return path;
}

QString FileIo::filepathtouppath(const QString &strfilename)
{
    const QString folder = QFileInfo(strfilename).path();
    return QFileInfo(folder).isDir() ? folder : QString();
}

void FileIo::writeiniRevfilenotes(const QString &strfilepath, const QString &strfilename,
                                  const QString &strSendTime, const QString &struuid)
{
    Q_UNUSED(strSendTime)
    qDebug() << QStringLiteral("接收文件记录并保存到ini文件") << struuid << strfilename
             << strfilepath;
    ReceivedFileRecord::write(struuid, strfilename, strfilepath);
}

QString FileIo::readiniRevfilenotes(const QString &strfilename, const QString &strSendTime,
                                    const QString &struuid)
{
    Q_UNUSED(strSendTime)
    return ReceivedFileRecord::read(struuid, strfilename);
}

void FileIo::WriteLogString(const QString &strlog)
{
    Q_UNUSED(strlog)
}

void FileIo::WriteLogint(short intlog)
{
    Q_UNUSED(intlog)
}

void FileIo::warningtone()
{
    if (AudioParts::Sound *effect = soundEffect())
        effect->play(LocalPaths::soundFile(QStringLiteral("msg.wav")));
}

void FileIo::playmusic(const QString &filename)
{
    stopmusic();
    qDebug() << "-------------start ffplay -----------" << filename;
    const QUrl given(filename);
    // A Windows drive letter parses as a one-letter scheme; only longer ones are URLs.
    const QUrl media = given.scheme().size() > 1
                           ? given
                           : QUrl::fromLocalFile(QFileInfo(filename).absoluteFilePath());
    if (AudioParts::Player *player = musicPlayer())
        player->play(media);
}

void FileIo::stopmusic()
{
    if (!m_musicPlayer)
        return;
    // Also releases the file, as ending the player process did.
    m_musicPlayer->stop();
}

void FileIo::zephyra(const QString &username)
{
    QSettings companion(QStringLiteral("Zephyra"));
    companion.setValue(QStringLiteral("DeviceName"), username);
    companion.sync();
    if (companion.status() != QSettings::NoError)
        qWarning() << "zephyra: device name not saved" << companion.fileName();
    startProgram(QStringLiteral("zephyra"), {});
}

void FileIo::zodoruz()
{
    startProgram(QStringLiteral("ZODoruz"), {});
}

void FileIo::hrmenu()
{
    const QString command = SettingsFile::read(QStringLiteral("login"), QStringLiteral("hrpath"));
    qDebug() << "hrcommand" << command;
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty())
        return;
    const QString program = arguments.takeFirst();
    startProgram(program, arguments);
}

QString FileIo::textEncode(const QString &src, QChar key)
{
    const QByteArray base64 = src.toUtf8().toBase64();
    if (key.unicode() > 255)
        return QString::fromLatin1(base64);
    QString scrambled;
    scrambled.reserve(base64.size());
    for (const char c : base64)
        scrambled += QChar(ushort((uchar(c) ^ key.unicode()) & 0xff));
    return scrambled;
}

QString FileIo::textDecode(const QString &src, QChar key)
{
    QByteArray base64;
    base64.reserve(src.size());
    for (const QChar c : src) {
        ushort code = c.unicode() > 255 ? 0 : c.unicode();
        if (key.unicode() <= 255)
            code = (code ^ key.unicode()) & 0xff;
        base64 += char(code);
    }
    // fromBase64 skips what is outside the alphabet, so a wrong key gives noise, not a failure.
    return ZeroEndedText::fromUtf8(QByteArray::fromBase64(base64));
}

void FileIo::iexplore(const QString &URL)
{
    const QUrl address = QUrl::fromUserInput(URL);
    const QString scheme = address.scheme();
    // Page links reach this; other schemes could start arbitrary desktop handlers.
    if (!address.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "iexplore: not a web address, not opened:" << LoggedAddress::of(URL);
        return;
    }
    // The address may carry the session: the log gets it without its query.
    qDebug() << "iexplore: opening in the desktop browser" << LoggedAddress::of(address);
    if (!QDesktopServices::openUrl(address))
        qWarning() << "iexplore: the desktop browser did not take" << LoggedAddress::of(address);
}

QString FileIo::getDNSFromFile()
{
    return m_serverHost.derive();
}

QString FileIo::getIPFromDNS()
{
    return m_serverHost.resolve();
}

QString FileIo::getLoginAddress()
{
    m_loginAddress = SettingsFile::read(QStringLiteral("login"), QStringLiteral("dnsip"));
    return m_loginAddress;
}

QString FileIo::getCurrTime()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

QString FileIo::getCurrTimestr()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

void FileIo::getClipboard()
{
    QClipboard *clipboard = systemClipboard();
    if (clipboard)
        clipboard->text();
}

void FileIo::setClipboard(const QString &str)
{
    QClipboard *clipboard = systemClipboard();
    if (clipboard)
        clipboard->setText(str);
}

void FileIo::setstrDns(const QString &str)
{
    Q_UNUSED(str)
    m_serverHost.derive();
}

void FileIo::setInit() {}

QString FileIo::utf8fu(const QString &str)
{
    return ZeroEndedText::fromUtf8(str.toUtf8());
}

void FileIo::slot_get_ip(const QHostInfo &host_info)
{
    m_serverHost.take(host_info, QStringLiteral("1 Lookup failed:"));
    emit sigDomainResolutionOpenfire(m_serverHost.address());
}

QString FileIo::dialogStartPath(const QString &purpose, const QString &fileName)
{
    return DialogFolders::startFolder(purpose) + QLatin1Char('/') + fileName;
}

QString FileIo::dialogFolder(const QString &purpose)
{
    return QUrl::fromLocalFile(DialogFolders::startFolder(purpose)).toString();
}

void FileIo::rememberDialogFolder(const QString &purpose, const QString &chosen)
{
    const QUrl url(chosen);
    DialogFolders::remember(purpose, url.isLocalFile() ? url.toLocalFile() : chosen);
}

AccountList *FileIo::accountList()
{
    if (!m_accountList)
        m_accountList = new AccountList(this);
    return m_accountList;
}

AudioParts::Sound *FileIo::soundEffect()
{
    if (!m_soundEffect) {
        if (AudioParts *parts = AudioModule::parts())
            m_soundEffect = parts->sound(this);
    }
    return m_soundEffect;
}

AudioParts::Player *FileIo::musicPlayer()
{
    if (!m_musicPlayer) {
        if (AudioParts *parts = AudioModule::parts())
            m_musicPlayer = parts->player(this);
    }
    return m_musicPlayer;
}

QClipboard *FileIo::systemClipboard()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qWarning() << "clipboard: no desktop session in this process";
        return nullptr;
    }
    return QGuiApplication::clipboard();
}

void FileIo::startProgram(const QString &program, const QStringList &arguments)
{
    if (!QProcess::startDetached(program, arguments))
        qWarning() << "could not start" << program << arguments;
}
