// One key of an INI file (the settings file and the record files share the
// format): opened, read or written, and closed within each call, so every
// reader sees the last write of any other instance or process.
#pragma once

#include <QString>
#include <QStringList>

class IniFile
{
public:
    explicit IniFile(const QString &path);

    // The value as text, exactly as it stands in the file; empty when absent.
    QString read(const QString &group, const QString &key) const;
    // False, and logged, when the file could not be written.
    bool write(const QString &group, const QString &key, const QString &value) const;

private:
    // The text after "=" of the key's last line in the group, cut at a
    // comment; empty when the file has no such line.
    QString rawValue(const QString &group, const QString &key) const;
    // The pieces of a value Qt read as a list, joined with the separators
    // that stand between them in the raw text.
    static QString rejoined(const QStringList &pieces, const QString &raw);

    QString m_path;
};
