/*
 * Keeps m_rows, a rising list of the directory's rows whose colleagues pass accepts(), and shows
 * them as its own rows, reading every role from the directory. A new query, restriction or
 * directory goes through recompute, which builds a new list, or filters the current one when the
 * query only grows, and hands it to setRows. The directory's finer signals are followed in place:
 * entries for removed rows are dropped before the directory moves, later entries are shifted, and
 * inserted or changed rows are tested one by one.
 */
#include "store/colleaguesearch.h"

#include "store/colleaguedirectory.h"

#include <algorithm>
#include <numeric>

namespace {

bool onlyDigits(const QString &text)
{
    // Only ASCII 0 to 9 count, and an empty text gives true.
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

ColleagueSearch::ColleagueSearch(QObject *parent) : QAbstractListModel(parent) {}

ColleagueDirectory *ColleagueSearch::directory() const
{
    return m_directory;
}

void ColleagueSearch::setDirectory(ColleagueDirectory *directory)
{
    if (m_directory == directory)
        return;
    if (m_directory)
        disconnect(m_directory, nullptr, this, nullptr);
    m_directory = directory;
    if (directory) {
        // After a reset or layout change the stored row numbers mean nothing, so the whole result
        // is built again.
        connect(directory, &QAbstractItemModel::modelReset, this, [this] { recompute(false); });
        connect(directory, &QAbstractItemModel::layoutChanged, this, [this] { recompute(false); });
        // Runs while m_rows still names the going rows by their old numbers, so their entries can
        // be found.
        connect(directory, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { removeRange(first, last); });
        connect(directory, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    // Rows past the removed ones move up by the number removed: first 3 and last 5
                    // give shiftFrom(6, -3).
                    shiftFrom(last + 1, first - last - 1);
                });
        connect(directory, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { insertRange(first, last); });
        connect(directory, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    recheck(topLeft.row(), bottomRight.row());
                });
        connect(directory, &QObject::destroyed, this, [this] { setRows({}); });
    }
    // With no directory this empties the rows.
    recompute(false);
    emit directoryChanged();
}

QString ColleagueSearch::query() const
{
    return m_text;
}

void ColleagueSearch::setQuery(const QString &query)
{
    if (query == m_text)
        return;
    m_text = query;
    Pinyin::Query next = Pinyin::query(query);
    // A query that folds to the same text leaves the rows as they are, though queryChanged still
    // fires.
    if (next.folded != m_query.folded) {
        // What a longer query finds, the shorter one found, but for a user
        // id: digits look at everyone.
        const bool narrowing = !m_query.isEmpty() && next.folded.startsWith(m_query.folded) &&
                               !onlyDigits(next.folded);
        m_query = std::move(next);
        recompute(narrowing);
    }
    emit queryChanged();
}

int ColleagueSearch::count() const
{
    return m_rows.size();
}

void ColleagueSearch::restrictTo(const QStringList &userIds)
{
    m_restricted = true;
    // An empty list still sets m_restricted, so nobody is shown.
    m_allowed = QSet<QString>(userIds.cbegin(), userIds.cend());
    recompute(false);
}

void ColleagueSearch::clearRestriction()
{
    m_restricted = false;
    m_allowed.clear();
    recompute(false);
}

QVariantMap ColleagueSearch::get(int row) const
{
    const int at = directoryRow(row);
    return at >= 0 && m_directory ? m_directory->get(at) : QVariantMap();
}

int ColleagueSearch::directoryRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row] : -1;
}

bool ColleagueSearch::accepts(int directoryRow) const
{
    // directoryRow must be below the directory's count.
    const Colleague &colleague = m_directory->at(directoryRow);
    if (m_restricted && !m_allowed.contains(colleague.userId))
        return false;
    // A user id must equal the whole folded query: "12" does not find 123.
    return Pinyin::matches(colleague.spelling, m_query) || colleague.userId == m_query.folded;
}

void ColleagueSearch::recompute(bool narrowing)
{
    QVector<int> rows;
    if (m_directory) {
        if (narrowing) {
            rows.reserve(m_rows.size());
            std::copy_if(m_rows.cbegin(), m_rows.cend(), std::back_inserter(rows),
                         [this](int row) { return accepts(row); });
        } else if (m_query.isEmpty() && !m_restricted) {
            rows.resize(m_directory->count());
            std::iota(rows.begin(), rows.end(), 0);
        } else {
            for (int row = 0, end = m_directory->count(); row < end; ++row) {
                if (accepts(row))
                    rows.append(row);
            }
        }
    }
    setRows(std::move(rows));
}

// A new result takes the rows' places instead of resetting the model: a
// view keeps its delegates and only binds them anew, which is what makes a
// keystroke cheap to draw.
void ColleagueSearch::setRows(QVector<int> rows)
{
    const int before = m_rows.size();
    const int after = rows.size();
    // Five rows becoming three drops rows 3 and 4 here, then rows 0 to 2 take their new values
    // under one dataChanged.
    if (after < before) {
        beginRemoveRows(QModelIndex(), after, before - 1);
        m_rows.resize(after);
        endRemoveRows();
    }
    const int kept = qMin(before, after);
    if (kept > 0) {
        std::copy(rows.cbegin(), rows.cbegin() + kept, m_rows.begin());
        emit dataChanged(index(0), index(kept - 1));
    }
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        // The whole vector replaces m_rows; its first `kept` entries equal what was just copied.
        m_rows = std::move(rows);
        endInsertRows();
    }
    if (after != before)
        emit countChanged();
}

void ColleagueSearch::removeRange(int first, int last)
{
    // m_rows rises, so [from, to) holds exactly the entries between first and last: entries 2, 4,
    // 7 with first 3 and last 5 give from 1 and to 2.
    const int from = std::lower_bound(m_rows.cbegin(), m_rows.cend(), first) - m_rows.cbegin();
    const int to = std::lower_bound(m_rows.cbegin(), m_rows.cend(), last + 1) - m_rows.cbegin();
    if (from == to)
        return;
    beginRemoveRows(QModelIndex(), from, to - 1);
    m_rows.erase(m_rows.begin() + from, m_rows.begin() + to);
    endRemoveRows();
    emit countChanged();
}

// The directory's rows from `directoryRow` on have moved by `by`.
void ColleagueSearch::shiftFrom(int directoryRow, int by)
{
    // Entries below directoryRow stay; all the later ones move by the same amount, so the order
    // still rises.
    auto at = std::lower_bound(m_rows.begin(), m_rows.end(), directoryRow);
    for (; at != m_rows.end(); ++at)
        *at += by;
}

void ColleagueSearch::insertRange(int first, int last)
{
    // Shifting first moves the entries at or past `first` beyond the new rows: first 4 and last 5
    // turn an entry 4 into 6.
    shiftFrom(first, last - first + 1);
    QVector<int> found;
    for (int row = first; row <= last; ++row) {
        if (accepts(row))
            found.append(row);
    }
    if (found.isEmpty())
        return;
    // The new rows go before the first entry at or past `first`, which keeps m_rows rising.
    const int at = std::lower_bound(m_rows.cbegin(), m_rows.cend(), first) - m_rows.cbegin();
    beginInsertRows(QModelIndex(), at, at + found.size() - 1);
    m_rows.insert(at, found.size(), 0);
    std::copy(found.cbegin(), found.cend(), m_rows.begin() + at);
    endInsertRows();
    emit countChanged();
}

// The directory's rows first..last changed: they may come, go or stay.
void ColleagueSearch::recheck(int first, int last)
{
    // Walks the directory rows and m_rows together; `at` is the place in m_rows that the next
    // directory row would hold.
    const int start = std::lower_bound(m_rows.cbegin(), m_rows.cend(), first) - m_rows.cbegin();
    int at = start;
    for (int row = first; row <= last; ++row) {
        const bool shown = at < m_rows.size() && m_rows[at] == row;
        const bool wanted = accepts(row);
        if (shown && !wanted) {
            beginRemoveRows(QModelIndex(), at, at);
            m_rows.remove(at);
            endRemoveRows();
            emit countChanged();
        } else if (!shown && wanted) {
            beginInsertRows(QModelIndex(), at, at);
            m_rows.insert(at, row);
            endInsertRows();
            emit countChanged();
            // The inserted entry is passed, so the next row is compared with the entry after it.
            ++at;
        } else if (shown) {
            ++at;
        }
    }
    // Covers every entry the walk kept or added, so their delegates read their roles again.
    if (at > start)
        emit dataChanged(index(start), index(at - 1));
}

int ColleagueSearch::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant ColleagueSearch::data(const QModelIndex &index, int role) const
{
    if (!m_directory ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    // checkIndex has made sure the row is below m_rows.size().
    return m_directory->data(m_directory->index(m_rows[index.row()]), role);
}

QHash<int, QByteArray> ColleagueSearch::roleNames() const
{
    return ColleagueDirectory::roles();
}

// Its meta-object code in its own unit: linking the class needs no other of the library.
#include "moc_colleaguesearch.cpp"
