#include "oa/uploadmodule.h"

#include "local/programmodule.h"
#include "oa/curl/uploadtransport.h"

UploadTransport *UploadModule::transport(QString *error)
{
    return ProgramModule::instance<UploadTransport>(QStringLiteral("kivupload.so"), error);
}
