/*
 * Cuts bytes at the first zero, so "ab\0cd" gives "ab", and can decode the rest as UTF-8.
 */
#include "local/zeroendedtext.h"

QByteArray ZeroEndedText::cut(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

QString ZeroEndedText::fromUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(cut(bytes));
}
