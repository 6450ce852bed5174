// Reads the chat history an earlier release kept in the scene's local
// storage, read-only and tolerant of what older releases left: missing
// columns and tables, NULLs, text in numeric columns.
#pragma once

#include "store/chatmessage.h"

#include <QString>

#include <functional>

class LegacyHistory
{
public:
    explicit LegacyHistory(const QString &file);
    ~LegacyHistory();
    LegacyHistory(const LegacyHistory &) = delete;
    LegacyHistory &operator=(const LegacyHistory &) = delete;

    // False with the reason when the file cannot be read as a database.
    bool open(QString *why);
    // Every message in the order it was kept (its seq kept too); a message
    // without a uuid gets "legacy-<seq>". Stops when `keep` returns false
    // (then false). Read errors end the reading, logged, and count as done.
    bool forEachMessage(const std::function<bool(const ChatMessage &)> &keep);
    // Absent tables give none.
    QVector<KnownPeer> peers();
    QVector<StoredGroup> groups();

private:
    QString m_file;
    QString m_connection;
};
