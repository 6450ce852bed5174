#include "local/safefilename.h"

namespace {

// White space as the scene's JavaScript trims it: Qt's spaces and the byte order mark.
bool isTrimmed(QChar c)
{
    return c.isSpace() || c.unicode() == 0xfeff;
}

} // namespace

QString SafeFileName::of(const QString &name)
{
    const int separator =
        qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QString last;
    for (const QChar c : name.midRef(separator + 1)) {
        if (c.unicode() >= 0x20)
            last += c;
    }
    int start = 0;
    int end = last.size();
    while (start < end && isTrimmed(last.at(start)))
        ++start;
    while (end > start && isTrimmed(last.at(end - 1)))
        --end;
    last = last.mid(start, end - start);
    return last == QLatin1String(".") || last == QLatin1String("..") ? QString() : last;
}
