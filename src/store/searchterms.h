// What a message is found by in the history's full-text index, and what a
// typed query asks that index for. Chinese (and Japanese and Korean) text has
// no spaces between words, so it is kept as overlapping pairs of characters:
// any two or more characters in a row (合同, 合同书) are found wherever they
// stand, a single one by the pairs it begins. Words of other scripts are kept
// whole, case folded, and a query's word finds every word it begins (a word
// of one letter or digit only itself). Both sides are made here, so they
// always agree.
#pragma once

#include <QString>
#include <QVector>

namespace SearchTerms {

// The index terms of `text`, separated by spaces (the index's tokenizer
// splits them again there and nowhere else).
QString of(const QString &text);

// The parts of a query, each a stretch of one kind of writing: what the
// index is asked for it (an FTS5 expression), and the part itself, folded
// as the index folds. A message must hold every part.
struct QueryPart
{
    QString match;
    QString text;
};
QVector<QueryPart> partsOf(const QString &query);

// A term of its own for a conversation, so a search within one chat is a
// match of the index too.
QString ofConversation(const QString &peerId);

} // namespace SearchTerms
