// The QML types and context properties the scene can reach, in start-up order.
// A new class adds one row to the tables in startuptable.cpp.
#pragma once

#include <QStringList>

class QQmlContext;

class StartupTable
{
public:
    static void registerTypes();
    static void publish(QQmlContext *context);
    static QStringList typeNames();
    static QStringList propertyNames();
};
