// The OA server's list of colleagues: the model the scene shows, and the
// names the rest of the program looks up. A reply is read and compared with
// the list on the thread "colleague directory"; the list then changes on the
// GUI thread in short steps: the first list as one reset, a refresh only
// where it differs, so the rows that stay do not move (one that would change
// more than a thousand places is one reset). A refresh that fails keeps the
// list.
#pragma once

#include "store/chatmessage.h"
#include "store/pinyin.h"

#include <QAbstractListModel>
#include <QString>
#include <QVector>
#include <memory>

struct Colleague
{
    QString userId; // digits only
    QString orgId;
    QString name; // the user id when the server gives none
    QString signature;
    Pinyin::Name spelling; // of the name, for the search
};
Q_DECLARE_TYPEINFO(Colleague, Q_MOVABLE_TYPE);

class ColleagueDirectory : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    enum Role { UserIdRole = Qt::UserRole + 1, OrgIdRole, NameRole, SignatureRole };

    // What a reply may hold: longer names and texts are cut, longer user ids
    // and the entries beyond the last one kept are left out (all logged).
    static constexpr int longestName = 256;
    static constexpr int longestText = 1024;
    static constexpr int longestUserId = 64;
    static constexpr int mostColleagues = 200000;

    explicit ColleagueDirectory(QObject *parent = nullptr);
    ~ColleagueDirectory() override;

    // The signed-in user, left out of the lists read from now on.
    Q_INVOKABLE void setOwnUserId(const QString &userId);
    // Takes in the OA server's reply to the colleague query ("" when the
    // server could not be asked). Replies that arrive while one is taken in
    // wait; only the latest waiting one is read.
    Q_INVOKABLE void load(const QString &replyText);
    // Empties the list (signing out); a reply being read is dropped.
    Q_INVOKABLE void clear();

    int count() const;
    // True while the first list is read.
    bool loading() const;
    // Why the first list could not be had; "" otherwise.
    QString error() const;

    Q_INVOKABLE int indexOf(const QString &userId) const; // -1 for none
    Q_INVOKABLE bool contains(const QString &userId) const;
    Q_INVOKABLE QString nameOf(const QString &userId) const; // "" for none
    Q_INVOKABLE QString orgOf(const QString &userId) const;  // "" for none
    // A row's roles as a map, as ListModel.get gives them; empty past the end.
    Q_INVOKABLE QVariantMap get(int row) const;
    const Colleague &at(int row) const; // 0 <= row < count()

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The roles by the names the scene uses: userId, orgId, name, signature.
    static QHash<int, QByteArray> roles();

signals:
    void countChanged();
    void loadingChanged();
    void errorChanged();
    // A reply has been taken in. `changed` holds the colleagues that are new
    // or whose name or organisation changed (everyone the first time): what
    // the message store remembers of them.
    void loaded(const QVector<KnownPeer> &changed);
    // A reply could not be taken in (a refresh's failure leaves `error` "").
    void failed(const QString &error);

private:
    struct Reading;
    struct Private;
    // On the reading thread: the rows a reply lists (the user himself and
    // repeated user ids left out), then the changes from `current`.
    static void readReply(Reading &reading, const QString &replyText, const QString &ownUserId);
    static void compare(Reading &reading, const QVector<Colleague> &current);
    void read(const QString &replyText);
    void take(const std::shared_ptr<Reading> &reading);
    void step();
    void finish();
    void setLoading(bool loading);
    void setError(const QString &error);
    void replaceRows(const QVector<Colleague> &rows, const QHash<QString, int> &index);
    void shiftIndex(int from, int by);

    std::unique_ptr<Private> d;
};
