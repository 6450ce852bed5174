// The states of a chat message, one table for every use: the status words
// the history keeps and the scene shows (the scene's Statuses.js names the
// same words), and what a message the last run left under way is at the next
// start.
#pragma once

#include <QString>

class MessageStatus
{
public:
    enum Status {
        None = 0, // a received text or nudge
        Sent,
        Delivered,
        Waiting, // written while the connection was down
        Failed,  // not delivered; the message's reason says why
        Uploading,
        UploadFailed,
        Received, // a received file, picture or clip not yet on disk
        Downloading,
        Downloaded,
        DownloadFailed,
        Sending, // written to the server, which has not acknowledged it yet
        StatusCount
    };

    // "", "sent", "delivered", "waiting", "failed", "uploading", "upload_failed",
    // "received", "downloading", "downloaded", "download_failed", "sending";
    // empty for any other number.
    static QString name(int status);
    // The number of a status word; -1 for a word that is none.
    static int status(const QString &name);

    // The reason of a message that was still waiting when the program ended.
    static QString interruptedReason();
    // A message still under way when the program ended is not any more at the
    // next start: an upload failed, a waiting or sending message failed (for
    // interruptedReason()), a download never finished. Any other status stays.
    static Status afterRestart(Status status);
};
