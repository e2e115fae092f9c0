#pragma once

// The FTP client the upload needs, behind an interface of our own so that another platform can bring
// its own library. One thread at a time drives a client; only Interrupt and Connected may be called
// from another thread.

#include <QString>
#include <functional>
#include <memory>

namespace quorvel {

// What a client reports as its state changes.
enum class FtpStatus {
    Connected,
    Disconnected,  // the connection ended, by us or by the other side
    TransferAborted,
};

// Kept with the client, not used to connect: the connection is always direct.
struct FtpProxySettings {
    QString host;
    int port = 0;
    QString user;
    QString password;
};

// Whether a name may be sent to the server as a command argument. A CR or LF would end the command
// early and let the rest of the name act as a command of its own, so no control character may pass.
bool IsSafeFtpArgument(const QString& argument);

// Our words for the reply code a server refused a command with, its reply after them in parentheses
// (the reply is the server's own language, and whoever helps the user later may need it).
QString FtpReplyErrorText(int code, const QString& reply);

class FtpClient {
public:
    virtual ~FtpClient() = default;

    QString Host;
    quint16 Port = 21;
    QString Username;
    QString Password;
    FtpProxySettings ProxySettings;

    // Called on the thread that drives the client when the status changes; the text is for the log.
    std::function<void(FtpStatus status, const QString& text)> OnStatus;

    // Connects to Host:Port and logs in; false when either fails, with the reason in `error`.
    virtual bool Connect(QString* error) = 0;
    // Whether the control connection is up and logged in, as far as the last command knew. Any thread.
    virtual bool Connected() const = 0;
    // Whether the control and data connections are encrypted (the server offered AUTH TLS).
    virtual bool Secure() const = 0;

    // CWD and MKD: the server's three-digit reply, 0 when there was none (no connection, refused argument).
    virtual int ChangeDir(const QString& folder) = 0;
    virtual int MakeDir(const QString& folder) = 0;
    // The number of lines of LIST `arguments`; 0 when the server has nothing or refuses.
    virtual int ListCount(const QString& arguments) = 0;

    // Sends `localFile` as `remoteName` in the current folder (STOR, binary). `sent` is called with the
    // bytes of this file sent so far after each piece; it returns false to stop. False on any failure,
    // with the reason in `error`.
    virtual bool Put(const QString& localFile, const QString& remoteName,
                     const std::function<bool(qint64 sent)>& sent, QString* error) = 0;

    // Aborts a transfer in progress and logs out (QUIT); errors are ignored.
    virtual void AbortAndQuit() = 0;
    // Closes the connection; errors are ignored.
    virtual void Disconnect() = 0;
    // Makes a blocked call on the driving thread return with an error at once. Any thread.
    virtual void Interrupt() = 0;
};

// The client of this platform.
std::unique_ptr<FtpClient> MakeFtpClient();

}  // namespace quorvel
