// The program's sound parts (Qt Multimedia), loaded from the module
// "kivaudio.so" with the first sound.
#pragma once

#include <QString>

class AudioParts;

class AudioModule
{
public:
    // Loads the module on the first call, which must be on the GUI thread;
    // null when it cannot be loaded (logged), and why in `error`.
    static AudioParts *parts(QString *error = nullptr);
};
