// The entry of the module "kivupload.so" that UploadModule loads.
#include "oa/curl/curlupload.h"

class CurlUploadModule : public CurlUpload
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UploadTransport_iid)
};

#include "module.moc"
