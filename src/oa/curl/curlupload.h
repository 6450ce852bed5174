// Uploads through libcurl: the body goes from its device into the connection
// in large pieces with no event loop in between.
#pragma once

#include "oa/curl/uploadtransport.h"

#include <QObject>

class CurlUpload : public QObject, public UploadTransport
{
    Q_OBJECT
    Q_INTERFACES(UploadTransport)
public:
    // Starts the library: on the GUI thread, before any upload's thread, as
    // it is not safe in several at once.
    CurlUpload();
    UploadAnswer post(const UploadPost &post) override;
};
