#pragma once

#include "server/worker/FtpClient.h"

#include <QString>

namespace quillor {

class ServerLog;

// Where the maker's update server is and which manifest names this
// installation: settings of the installation, none built in.
struct UpdateServer
{
    QString host; // "host" or "host:port"
    QString user;
    QString password;
    QString installationId;

    static UpdateServer fromInstallSettings();
};

// The files of one check: the local version record, the two downloads and the
// folder for the temporary manifest.
struct UpdateFiles
{
    QString versionFile;
    QString serverDownload;
    QString clientDownload;
    QString tempFolder;

    // In the folder: the running server's name with ".ver" and ".new"
    // (quillor-server.ver, quillor-server.new), and quillor-client.new.
    static UpdateFiles inFolder(const QString &folder, const QString &tempFolder);
};

// The daily question to the update server whether the server or the
// workstation program has a version other than the one recorded here. A new
// executable is only downloaded beside the server under a ".new" name and
// announced to the administrator; it is never run or installed. The caller
// moves the next check 100 days ahead before calling check().
class UpdateFetch
{
public:
    explicit UpdateFetch(ServerLog &log);

    FtpClient &client() { return m_client; }

    void check(const UpdateServer &server, const UpdateFiles &files);

private:
    FtpClient m_client;
    ServerLog &m_log;
    bool m_reportedUnset = false;
};

} // namespace quillor
