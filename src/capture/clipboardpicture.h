// A picture on the clipboard, pasted into a chat: written as a PNG into the
// screenshot folder (beside the captures, never over a file), to be sent as
// a picture. What the clipboard also offers as text is pasted as text
// instead, as a copied web page or document gives both.
#pragma once

#include <QObject>
#include <QString>

class ClipboardPicture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the clipboard holds a picture and no text.
    Q_INVOKABLE bool available() const;
    // Writes that picture; its path, or an empty string (logged) when there
    // is none or it could not be written.
    Q_INVOKABLE QString save() const;
    // Takes back a picture written here and not sent.
    Q_INVOKABLE void discard(const QString &path) const;
};
