// The settings file, one key at a time: what native code uses to read or
// write a single setting, without building a whole FileIo for it.
#pragma once

#include <QString>

class SettingsFile
{
public:
    // Makes the data folder and restores the settings file from a legacy copy
    // when it is missing; once at start-up, before the first setting is read.
    static void restore();

    // The value exactly as it stands in the file; empty when absent.
    static QString read(const QString &group, const QString &key);
    // A write that fails is logged and lost.
    static void write(const QString &group, const QString &key, const QString &value);
};
