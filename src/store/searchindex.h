// The history's full-text index: an FTS5 table without content of its own
// (message_terms, its rowid the message's seq) holding SearchTerms of each
// message's text, file name and group sender, and a term for its
// conversation. A one-to-one colleague's name is not indexed (it may change,
// and the index must be told exactly what it holds to take a message out):
// a query part that a kept colleague's name holds finds that conversation.
// The writer keeps it in step with the messages in the same transaction, so a
// message is found the moment it is stored; messages kept before the index
// existed are indexed a batch at a time, newest first.
#pragma once

#include "store/chatmessage.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace SearchIndex {

// The terms `message` is found by.
QString termsOf(const ChatMessage &message);
// Whether a change of these roles can change a message's terms.
bool termsUse(const QVariantMap &changes);

// In the open transaction of `db`: adds or takes out one message's terms,
// which must be the ones it was added with. False (with `error`) on failure.
bool add(QSqlDatabase &db, qint64 seq, const QString &terms, QString *error);
bool remove(QSqlDatabase &db, qint64 seq, const QString &terms, QString *error);

// Whether the message `seq` is in the index yet (one kept before the index
// existed may wait for catchUp, which takes it as it is then).
bool holds(const QSqlDatabase &db, qint64 seq);

// Indexes up to `count` messages kept before the index existed, newest
// first; `done` once none is left. False on failure.
bool catchUp(QSqlDatabase &db, int count, bool *done, QString *error);

// The seqs of the newest `limit` messages holding everything `query` asks
// for, newest first, within one conversation when `peerId` is given.
QVector<qint64> find(const QSqlDatabase &db, const QString &query, const QString &peerId,
                     int limit);

} // namespace SearchIndex
