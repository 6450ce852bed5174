// The value of a hexadecimal digit, ASCII only: QChar's own digitValue()
// also takes the digits of other scripts, which no escape or number that
// peers send may carry.
#pragma once

#include <QChar>

namespace HexDigit {

// 0-15 for 0-9, a-f and A-F; -1 for any other character.
inline int valueOf(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace HexDigit
