// The kinds of chat message and their numbers, one table for every use: the
// "type" of a chat body, the kind of an upload reply (file, picture, voice)
// and the kind code of a download, which is that number as text. The scene's
// ChatBody.js and GroupBody.js name the same numbers.
#pragma once

#include <QString>

class MessageKind
{
public:
    enum Type { Text = 0, File = 1, Img = 2, Voice = 3, Shaking = 4, GroupGeneral = 5 };

    // "text", "file", "img", "voice", "shaking", "groupgeneral"; empty for any other number.
    static QString name(int type);
    // The number of a kind's name; -1 for a name that is none.
    static int type(const QString &name);
    // The download kind code of a received file, picture or voice clip: "1", "2", "3".
    static QString downloadCode(Type type);
};
