// A fresh HOME (with Documents and the XDG folders) for a test started
// directly rather than through in-temp-home, so no test ever writes into the
// real home folder. Make it before the application object.
#pragma once

#include <QTemporaryDir>

#include <memory>

class TemporaryHome
{
public:
    TemporaryHome();

private:
    std::unique_ptr<QTemporaryDir> m_home;
};
