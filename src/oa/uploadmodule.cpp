#include "oa/uploadmodule.h"

#include "local/programmodule.h"
#include "oa/curl/uploadtransport.h"

#include <QObject>

UploadTransport *UploadModule::transport(QString *error)
{
    static QString loadError;
    static UploadTransport *const loaded = qobject_cast<UploadTransport *>(
        ProgramModule::load(QStringLiteral("kivupload.so"), &loadError));
    *error = loadError;
    return loaded;
}
