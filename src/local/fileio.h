// FileIo: the scene's gateway to the local disk. Settings and records are read
// and written per call (no cache), so every instance sees what any other
// instance or process wrote last. The account list, the server host and the
// settings file have classes of their own; native code uses those directly.
#pragma once

#include "local/audio/audioparts.h"
#include "local/serverhost.h"

#include <QChar>
#include <QHostInfo>
#include <QObject>
#include <QString>
#include <QStringList>

class AccountList;
class QClipboard;
class QWidget;

class FileIo : public QObject
{
    Q_OBJECT
public:
    explicit FileIo(QObject *parent = nullptr);

    // Makes the data folder and restores a legacy settings file; start-up only
    // (SettingsFile::restore).
    static void IsIniPath();

    // The scene sees the invokables in exactly this order.
    Q_INVOKABLE QString percentEncoding2ByteArray(const QString &strInput);
    Q_INVOKABLE void writeIniFile(const QString &strGroup, const QString &strKey,
                                  const QString &strValue);
    Q_INVOKABLE void setwindowAcceptDrops(QWidget *parent);
    Q_INVOKABLE QString findfilepathUseRegExp(const QString &str);
    Q_INVOKABLE QString removeSubstr(const QString &Str);
    Q_INVOKABLE QString readIniFile(const QString &strGroup, const QString &strKey);
    Q_INVOKABLE bool readCallBackIniFile(const QString &strKey);
    Q_INVOKABLE bool writeCallBackIniFile(const QString &strKey,
                                          const QString &vle = QStringLiteral("0"));
    Q_INVOKABLE QString savePicture(const QString &strPath);
    Q_INVOKABLE QString saveFile(const QString &strPath, const QString &strSendtime);
    Q_INVOKABLE bool findfilepathissame(const QString &strPath, const QString &strSendtime,
                                        const QString &struuid);
    Q_INVOKABLE bool copyFile(const QString &strFile, const QString &strNewFile,
                              const QString &strNewFilePath);
    Q_INVOKABLE bool objTostring(const QString &text);
    Q_INVOKABLE QString strGetFilePath(const QString &path);
    Q_INVOKABLE void autoRun(bool _bReg);
    Q_INVOKABLE void exesavesharememory(const QString &struser);
    Q_INVOKABLE void exequitsharememory(const QString &struser);
    Q_INVOKABLE QString exereadsharememory();
    Q_INVOKABLE bool findstrusersharememory(const QString &struser);
    Q_INVOKABLE void setVersion(const QString &versionNum);
    Q_INVOKABLE int checkIP(const QString &strip);
    Q_INVOKABLE bool checkcallbackMSG(const QString &strip);
    Q_INVOKABLE QString tobase64string(const QString &password);
    Q_INVOKABLE QString stringfrombase64(const QString &filepassword);
    Q_INVOKABLE void writeinifilepath(const QString &strfirepath);
    Q_INVOKABLE int getfilesize(const QString &strfirepath);
    Q_INVOKABLE QString readinifilepath();
    Q_INVOKABLE void writeiniSendfilenotes(const QString &strfilepath, const QString &strfilename,
                                           const QString &strSendTime);
    Q_INVOKABLE QString readiniSendfilenotes(const QString &strfilename,
                                             const QString &strSendTime);
    Q_INVOKABLE QString filepathtouppath(const QString &strfilename);
    Q_INVOKABLE void writeiniRevfilenotes(const QString &strfilepath, const QString &strfilename,
                                          const QString &strSendTime, const QString &struuid);
    Q_INVOKABLE QString readiniRevfilenotes(const QString &strfilename, const QString &strSendTime,
                                            const QString &struuid);
    Q_INVOKABLE void WriteLogString(const QString &strlog);
    Q_INVOKABLE void WriteLogint(short intlog);
    Q_INVOKABLE void warningtone();
    Q_INVOKABLE void playmusic(const QString &filename);
    Q_INVOKABLE void stopmusic();
    Q_INVOKABLE void zephyra(const QString &username);
    Q_INVOKABLE void zodoruz();
    Q_INVOKABLE void hrmenu();
    Q_INVOKABLE QString textEncode(const QString &src, QChar key);
    Q_INVOKABLE QString textDecode(const QString &src, QChar key);
    Q_INVOKABLE void iexplore(const QString &URL);
    Q_INVOKABLE QString getDNSFromFile();
    Q_INVOKABLE QString getIPFromDNS();
    Q_INVOKABLE QString getLoginAddress();
    Q_INVOKABLE QString getCurrTime();
    Q_INVOKABLE QString getCurrTimestr();
    Q_INVOKABLE void getClipboard();
    Q_INVOKABLE void setClipboard(const QString &str);
    Q_INVOKABLE void setstrDns(const QString &str);
    Q_INVOKABLE void setInit();
    Q_INVOKABLE QString utf8fu(const QString &str);
    // The scene's file dialogs: the folder to start in for a purpose (a file:
    // URL), and the file or folder the user chose for it (a path or URL).
    Q_INVOKABLE QString dialogFolder(const QString &purpose);
    Q_INVOKABLE void rememberDialogFolder(const QString &purpose, const QString &chosen);

public slots:
    void slot_get_ip(const QHostInfo &host_info);

signals:
    void sigDomainResolutionOpenfire(const QString &strOpenfireIp);

private:
    // The file dialogs of saveFile and savePicture start where the last one
    // of the same purpose ended.
    static QString dialogStartPath(const QString &purpose, const QString &fileName);
    AccountList *accountList();
    AudioParts::Sound *soundEffect();
    AudioParts::Player *musicPlayer();
    static QClipboard *systemClipboard();
    static void startProgram(const QString &program, const QStringList &arguments);

    ServerHost m_serverHost;
    QString m_loginAddress;
    // Made on first use: the scene makes a FileIo wherever it needs one.
    AccountList *m_accountList = nullptr;
    AudioParts::Sound *m_soundEffect = nullptr; // children of this object
    AudioParts::Player *m_musicPlayer = nullptr;
};
