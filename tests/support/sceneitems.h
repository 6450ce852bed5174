// Finding the scene's items by their object names, in a window's tree of
// visual items (which QObject::findChild does not walk).
#pragma once

#include <QQuickItem>
#include <QString>

inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}
