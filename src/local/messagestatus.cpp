/*
 * Converts message status numbers to words and back through one table indexed by the Status enum,
 * and maps a status the last run left under way to its settled one.
 */
#include "local/messagestatus.h"

namespace {

const char *const names[] = {"",
                             "sent",
                             "delivered",
                             "waiting",
                             "failed",
                             "uploading",
                             "upload_failed",
                             "received",
                             "downloading",
                             "downloaded",
                             "download_failed",
                             "sending"};
constexpr int count = int(sizeof names / sizeof names[0]);

} // namespace

QString MessageStatus::name(int status)
{
    return status >= 0 && status < count ? QLatin1String(names[status]) : QString();
}

int MessageStatus::status(const QString &name)
{
    // The first word is empty, so status("") finds index 0 and gives None rather than -1.
    for (int status = 0; status < count; ++status) {
        if (name == QLatin1String(names[status]))
            return status;
    }
    return -1;
}

QString MessageStatus::interruptedReason()
{
    return QStringLiteral("interrupted");
}

MessageStatus::Status MessageStatus::afterRestart(Status status)
{
    // Example: Downloading returns Received and Sending returns Failed, while Sent comes back
    // unchanged.
    switch (status) {
    case Uploading:
        return UploadFailed;
    case Waiting:
    case Sending:
        return Failed;
    case Downloading:
        return Received;
    default:
        return status;
    }
}
