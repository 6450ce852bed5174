// The QML types and context properties the scene can reach, in start-up order.
// A new class adds one row to the tables in startuptable.cpp.
#pragma once

#include <QStringList>

class QQmlContext;

class StartupTable
{
public:
    // Hands each subsystem what it needs of another (listeners, hooks);
    // before anything else of the table runs.
    static void connectSubsystems();
    static void registerTypes();
    static void publish(QQmlContext *context);
    static QStringList typeNames();
    static QStringList propertyNames();
};
