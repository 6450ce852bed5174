// Published as "parseHtml": the plain text behind a QML text item's document,
// for native code.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>

class QQuickTextDocument;
class QTextDocument;

class ParseHtml : public QQuickItem
{
    Q_OBJECT
public:
    static ParseHtml *getInstance();

    // The document's plain text, remembering the document; empty for none.
    QString strParseHtml(QQuickTextDocument *document);

private:
    ParseHtml() = default;

    QPointer<QTextDocument> m_document;
};
