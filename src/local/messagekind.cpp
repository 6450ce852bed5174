/*
 * Converts message kind numbers to names and back through one table indexed by the number, so its
 * order must follow the Type enum.
 */
#include "local/messagekind.h"

namespace {

const char *const names[] = {"text", "file", "img", "voice", "shaking", "groupgeneral"};
constexpr int count = int(sizeof names / sizeof names[0]);

} // namespace

QString MessageKind::name(int type)
{
    return type >= 0 && type < count ? QLatin1String(names[type]) : QString();
}

int MessageKind::type(const QString &name)
{
    for (int type = 0; type < count; ++type) {
        if (name == QLatin1String(names[type]))
            return type;
    }
    return -1;
}

QString MessageKind::downloadCode(Type type)
{
    // The enum value as decimal text: Img gives "2".
    return QString::number(type);
}
