/*
 * Maintains and queries the full-text table message_terms, whose rowid is a message's seq. termsOf
 * builds a message's terms from SearchTerms, and add and remove write them through FTS5
 * statements; remove needs the same terms add was given. A store_facts row records the seq below
 * which messages are not indexed yet: holds compares against it, and catchUp indexes downward from
 * it a batch at a time, lowering it as it goes. find turns a query into an FTS5 expression of
 * AND-ed parts, each widened by kept colleagues' names.
 */
#include "store/searchindex.h"

#include "local/messagekind.h"
#include "store/historyschema.h"
#include "store/searchterms.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Where the catching up stands: messages with a lower seq are not indexed yet
// (the schema step that made the index set it).
const QString kUnindexedBelow = QStringLiteral("search_unindexed_below");

// Records the error and returns false, so a call can be written as exec() || failed().
bool failed(const QSqlQuery &query, QString *error)
{
    *error = query.lastError().text();
    return false;
}

bool write(QSqlDatabase &db, const QString &command, qint64 seq, const QString &terms,
           QString *error)
{
    QSqlQuery query(db);
    query.prepare(command);
    query.addBindValue(seq);
    query.addBindValue(terms);
    return query.exec() || failed(query, error);
}

} // namespace

namespace SearchIndex {

bool termsUse(const QVariantMap &changes)
{
    // The roles termsOf reads.
    for (const char *role : {"kind", "text", "fileName", "sender"})
        if (changes.contains(QLatin1String(role)))
            return true;
    return false;
}

QString termsOf(const ChatMessage &message)
{
    QStringList parts;
    // Only Text and GroupGeneral messages contribute their text, and only File messages their file
    // name; the sender and conversation terms are added for every kind.
    const int kind = MessageKind::type(message.kind);
    if (kind == MessageKind::Text || kind == MessageKind::GroupGeneral)
        parts << SearchTerms::of(message.text);
    if (kind == MessageKind::File)
        parts << SearchTerms::of(message.fileName);
    parts << SearchTerms::of(message.sender) << SearchTerms::ofConversation(message.peerId);
    // Drops empty parts, such as a missing sender, so the join leaves no doubled spaces.
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

bool add(QSqlDatabase &db, qint64 seq, const QString &terms, QString *error)
{
    return write(db, QStringLiteral("INSERT INTO message_terms(rowid, terms) VALUES(?, ?)"), seq,
                 terms, error);
}

bool remove(QSqlDatabase &db, qint64 seq, const QString &terms, QString *error)
{
    // A table without content is told what it held.
    return write(db,
                 QStringLiteral("INSERT INTO message_terms(message_terms, rowid, terms)"
                                " VALUES('delete', ?, ?)"),
                 seq, terms, error);
}

namespace {

// Messages with a lower seq are not indexed yet; -1 when that cannot be read.
qint64 unindexedBelow(const QSqlDatabase &db, QString *error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT value FROM store_facts WHERE name = '%1'")
                        .arg(kUnindexedBelow))) {
        *error = query.lastError().text();
        return -1;
    }
    // A missing row reads as 0, so every seq from 0 up counts as indexed.
    return query.next() ? query.value(0).toLongLong() : 0;
}

} // namespace

bool holds(const QSqlDatabase &db, qint64 seq)
{
    QString error;
    const qint64 below = unindexedBelow(db, &error);
    // A fact that cannot be read counts as not indexed.
    return below >= 0 && seq >= below;
}

bool catchUp(QSqlDatabase &db, int count, bool *done, QString *error)
{
    const qint64 below = unindexedBelow(db, error);
    if (below < 0)
        return false;
    // Newest first: the highest seqs below the mark. With below 1000 and count 200, seqs 999 down
    // to the 200th one below are indexed, and the mark drops to the last, lowest, of them.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM messages WHERE seq < ? ORDER BY seq DESC LIMIT ?")
                      .arg(HistorySchema::messageColumns()));
    query.addBindValue(below);
    query.addBindValue(count);
    if (!query.exec())
        return failed(query, error);
    qint64 lowest = below;
    int indexed = 0;
    while (query.next()) {
        ++indexed;
        const ChatMessage message = HistorySchema::messageAt(query);
        if (!add(db, message.seq, termsOf(message), error))
            return false;
        lowest = message.seq;
    }
    // Ends the read before the UPDATE below runs on the same connection.
    query.finish();
    *done = indexed < count;
    if (indexed == 0)
        return true; // nothing left: no write at every opening
    QSqlQuery step(db);
    step.prepare(QStringLiteral("UPDATE store_facts SET value = ? WHERE name = ?"));
    step.addBindValue(lowest);
    step.addBindValue(kUnindexedBelow);
    if (!step.exec())
        return failed(step, error);
    return true;
}

QVector<qint64> find(const QSqlDatabase &db, const QString &query, const QString &peerId, int limit)
{
    QStringList all;
    // The conversation term comes first and is AND-ed with every part.
    if (!peerId.isEmpty())
        all << SearchTerms::ofConversation(peerId);
    for (const SearchTerms::QueryPart &part : SearchTerms::partsOf(query)) {
        QStringList either{part.match};
        // Colleague names are not in the index, so a part also matches any conversation whose kept
        // colleague's name contains it; if this lookup fails, the part keeps only its own match.
        QSqlQuery named(db);
        named.prepare(QStringLiteral("SELECT peer FROM peers WHERE instr(lower(name), ?) > 0"));
        named.addBindValue(part.text);
        if (named.exec()) {
            while (named.next())
                either << SearchTerms::ofConversation(named.value(0).toString());
        }
        all << QLatin1Char('(') + either.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // Without any query part there is nothing to match, so even a conversation alone yields no
    // seqs.
    if (all.size() == (peerId.isEmpty() ? 0 : 1))
        return {};
    // The rowid is the seq, so descending rowid gives the newest messages first.
    QSqlQuery found(db);
    found.prepare(QStringLiteral("SELECT rowid FROM message_terms WHERE message_terms MATCH ?"
                                 " ORDER BY rowid DESC LIMIT ?"));
    // With peerId set and the query "report 合同", this is the conversation term AND ("report"* OR
    // …) AND ("合同"), where each OR lists conversations of colleagues whose names hold that part.
    found.addBindValue(all.join(QStringLiteral(" AND ")));
    found.addBindValue(limit);
    QVector<qint64> seqs;
    if (!found.exec()) {
        qWarning().noquote() << "message store: the search failed:" << found.lastError().text();
        return seqs;
    }
    while (found.next())
        seqs.append(found.value(0).toLongLong());
    return seqs;
}

} // namespace SearchIndex
