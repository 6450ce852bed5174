// Texts handed to the scene end at the first zero byte, as C strings did:
// the one place that rule lives.
#pragma once

#include <QByteArray>
#include <QString>

class ZeroEndedText
{
public:
    // The bytes before the first zero byte (all of them when there is none).
    static QByteArray cut(const QByteArray &bytes);
    // Those bytes decoded as UTF-8; invalid sequences become replacement
    // characters.
    static QString fromUtf8(const QByteArray &bytes);
};
