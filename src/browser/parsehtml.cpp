/*
 * Gives native code the plain text of a QML text item's document through one shared instance,
 * remembering the last document it was passed.
 */
#include "browser/parsehtml.h"

#include <QQuickTextDocument>
#include <QTextDocument>

ParseHtml *ParseHtml::getInstance()
{
    static ParseHtml *instance = new ParseHtml;
    return instance;
}

QString ParseHtml::strParseHtml(QQuickTextDocument *document)
{
    m_document = document ? document->textDocument() : nullptr;
    return m_document ? m_document->toPlainText() : QString();
}
