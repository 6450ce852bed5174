// The colleagues of a directory that match what is typed, in the directory's
// order: by Pinyin's rules on the name, or by the whole user id. Only the
// matches are rows, so a view makes delegates for them alone; the rows follow
// the directory's changes. A longer query is looked for among the rows the
// shorter one found, and a new result takes the places of the rows shown (no
// reset), so a view keeps its delegates. Optionally limited to some
// colleagues (a group's member picker).
#pragma once

#include "store/pinyin.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QVector>

class ColleagueDirectory;

class ColleagueSearch : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(
        ColleagueDirectory *directory READ directory WRITE setDirectory NOTIFY directoryChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit ColleagueSearch(QObject *parent = nullptr);

    ColleagueDirectory *directory() const;
    void setDirectory(ColleagueDirectory *directory);
    QString query() const;
    // An empty query (or only white space) shows everyone.
    void setQuery(const QString &query);
    int count() const;

    // A row's roles as a map, as ListModel.get gives them; empty past the end.
    Q_INVOKABLE QVariantMap get(int row) const;
    // Shows only these colleagues from now on (none for an empty list).
    Q_INVOKABLE void restrictTo(const QStringList &userIds);
    Q_INVOKABLE void clearRestriction();

    // The directory's row behind one of these rows.
    int directoryRow(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void directoryChanged();
    void queryChanged();
    void countChanged();

private:
    bool accepts(int directoryRow) const;
    void recompute(bool narrowing);
    void removeRange(int first, int last); // directory rows about to go
    void shiftFrom(int directoryRow, int by);
    void insertRange(int first, int last);
    void recheck(int first, int last);
    void setRows(QVector<int> rows);

    QPointer<ColleagueDirectory> m_directory;
    QString m_text;
    Pinyin::Query m_query;
    bool m_restricted = false;
    QSet<QString> m_allowed;
    QVector<int> m_rows; // directory rows, rising
};
