// The transport of uploads (libcurl), loaded from the module "kivupload.so"
// with the first upload.
#pragma once

#include <QString>

class UploadTransport;

class UploadModule
{
public:
    // Loads the module on the first call, which must be on the GUI thread;
    // null when it cannot be loaded (logged), and why in `error`.
    static UploadTransport *transport(QString *error);
};
