// The FTP client over Poco's FTP session (with its TLS extension). Poco throws; this layer turns every
// exception into a false, a reply code and a status, and its English into our Russian.
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/FTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/Net/StreamSocket.h>
#include <sys/socket.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

#include "app/export/ftp_client.h"
#include "app/resources/texts.h"
#include "app/shell/system_error.h"

namespace quorvel {

namespace {

// Data connections are opened by us towards the server (EPSV, then PASV): a server cannot reach back
// into most home networks, so active mode would fail there.
constexpr bool kPassiveMode = true;
// The extended commands (EPSV/EPRT) are tried before the old ones.
constexpr bool kExtendedDataPortCommands = true;
// How long a reply or a piece of data may keep us waiting.
constexpr int kReadTimeoutSeconds = 10;
constexpr qint64 kPieceSize = 64 * 1024;

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}
QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The server's reply an FTP exception carries after Poco's own words ("Data transfer failed: 426 ..."),
// its first line only.
QString serverReply(const Poco::Exception& e) {
    const QString message = fromUtf8(e.message());
    const qsizetype colon = message.indexOf(QStringLiteral(": "));
    QString reply = colon >= 0 ? message.mid(colon + 2) : QString();
    const qsizetype end = reply.indexOf(QLatin1Char('\n'));
    return (end >= 0 ? reply.left(end) : reply).trimmed();
}

// What went wrong, in our words: Poco's texts are English, and a server's reply code says more to a
// user once it is put in words.
QString errorText(const Poco::Exception& e) {
    if (dynamic_cast<const Poco::Net::FTPException*>(&e))
        return e.code() >= 100 ? FtpReplyErrorText(e.code(), serverReply(e)) : text::tr(text::kFtpErrNoReply);
    if (dynamic_cast<const Poco::Net::DNSException*>(&e))
        return text::tr(text::kFtpErrHostNotFound);
    if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e))
        return text::tr(text::kFtpErrRefused);
    if (dynamic_cast<const Poco::TimeoutException*>(&e))
        return text::tr(text::kFtpErrTimeout);
    if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&e) ||
        dynamic_cast<const Poco::Net::ConnectionAbortedException*>(&e))
        return text::tr(text::kFtpErrBroken);
    if (dynamic_cast<const Poco::Net::SSLException*>(&e))
        return text::tr(text::kFtpErrTls);
    // Socket failures carry the system's error number.
    if (dynamic_cast<const Poco::IOException*>(&e) && e.code() > 0)
        return text::tr(text::kFtpErrNetwork).arg(SystemErrorText(e.code()));
    return text::tr(text::kFtpErrOther);
}

// The first IPv4 address of the host: the connection is made over IPv4 only.
std::string ipv4Address(const std::string& host) {
    Poco::Net::IPAddress literal;
    if (Poco::Net::IPAddress::tryParse(host, literal) && literal.family() == Poco::Net::IPAddress::IPv4)
        return host;
    const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(host);
    for (const Poco::Net::IPAddress& address : entry.addresses())
        if (address.family() == Poco::Net::IPAddress::IPv4)
            return address.toString();
    throw Poco::Net::HostNotFoundException(host);
}

// A peer that has gone away must end a send with an error, not end the program with SIGPIPE.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, nullptr);
        Poco::Net::initializeSSL();
    });
}

// Encryption when the server offers it, without checking whose certificate it is: most small servers
// have a self-made one, and refusing those would leave the user with no upload at all. This keeps the
// password and the pictures from anyone who only listens; it does not prove who the server is.
Poco::Net::Context::Ptr tlsContext() {
    static const Poco::Net::Context::Ptr context = [] {
        Poco::Net::Context::Ptr c = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, std::string(),
                                                           Poco::Net::Context::VERIFY_NONE, 9, false);
        // TLS 1.2 only: under 1.3 the server sends session tickets on a data connection after its
        // handshake; nobody reads them there, and closing a socket with unread data resets it, which
        // can cost the server the end of the file.
        c->disableProtocols(Poco::Net::Context::PROTO_SSLV2 | Poco::Net::Context::PROTO_SSLV3 |
                            Poco::Net::Context::PROTO_TLSV1 | Poco::Net::Context::PROTO_TLSV1_1 |
                            Poco::Net::Context::PROTO_TLSV1_3);
        return c;
    }();
    return context;
}

// Poco's session with its sockets in reach, so that another thread can cut them.
class Session : public Poco::Net::FTPSClientSession {
public:
    // Reads the server's greeting and, when it is offered, switches the control connection to TLS.
    Session(const Poco::Net::StreamSocket& connected, Poco::Net::Context::Ptr context)
        : FTPSClientSession(connected, true, true, std::move(context)) {}
    Poco::Net::StreamSocket controlSocket() const {
        return _pControlSocket ? Poco::Net::StreamSocket(*_pControlSocket) : Poco::Net::StreamSocket();
    }
    bool transferOpen() const { return _pDataStream != nullptr; }
    // Told of each data connection as it opens. (The stream's own socket() gives a socket that does
    // not hold its reference, so the connection is taken here instead.)
    std::function<void(const Poco::Net::StreamSocket&)> onDataConnection;

protected:
    Poco::Net::StreamSocket establishDataConnection(const std::string& command,
                                                    const std::string& arg) override {
        Poco::Net::StreamSocket data = FTPSClientSession::establishDataConnection(command, arg);
        // A server that stops reading must not hold a send for ever.
        data.setSendTimeout(Poco::Timespan(kReadTimeoutSeconds, 0));
        if (onDataConnection)
            onDataConnection(data);
        return data;
    }
};

void shutdownSocket(const Poco::Net::StreamSocket& socket) {
    if (socket.impl() && socket.impl()->initialized())
        ::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
}

class PocoFtpClient final : public FtpClient {
public:
    PocoFtpClient() { ignoreBrokenPipes(); }
    ~PocoFtpClient() override {
        // Whoever listened may be gone already.
        OnStatus = nullptr;
        Disconnect();
    }

    bool Connect(QString* error) override {
        Disconnect();
        interrupted_.store(false);
        try {
            const std::string address = ipv4Address(utf8(Host));
            if (!IsSafeFtpArgument(Username) || !IsSafeFtpArgument(Password)) {
                if (error)
                    *error = text::tr(text::kFtpErrUnsafeLogin);
                return false;
            }
            // The system's connect time-out; then every reply within the read time-out.
            Poco::Net::StreamSocket socket(Poco::Net::SocketAddress(address, Port));
            socket.setReceiveTimeout(Poco::Timespan(kReadTimeoutSeconds, 0));
            auto session = std::make_unique<Session>(socket, tlsContext());
            session->onDataConnection = [this](const Poco::Net::StreamSocket& data) {
                std::lock_guard lock(socketsMutex_);
                data_ = data;
            };
            session->setTimeout(Poco::Timespan(kReadTimeoutSeconds, 0));
            session->setPassive(kPassiveMode, kExtendedDataPortCommands);
            // Without a name the server is asked for its public access.
            const QString user = Username.isEmpty() ? QStringLiteral("anonymous") : Username;
            session->login(utf8(user), utf8(Password));
            // Pictures must arrive byte for byte: never the text type with its line-end translation.
            session->setFileType(Poco::Net::FTPClientSession::TYPE_BINARY);
            {
                std::lock_guard lock(socketsMutex_);
                control_ = session->controlSocket();
            }
            session_ = std::move(session);
        } catch (const Poco::Exception& e) {
            if (error)
                *error = errorText(e);
            return false;
        } catch (const std::exception&) {
            if (error)
                *error = text::tr(text::kFtpErrOther);
            return false;
        }
        connected_.store(true);
        status(FtpStatus::Connected,
               text::tr(session_->isSecure() ? text::kFtpStatusConnectedTls : text::kFtpStatusConnected));
        return true;
    }

    bool Connected() const override { return connected_.load(); }
    bool Secure() const override { return session_ && session_->isSecure(); }

    int ChangeDir(const QString& folder) override { return simpleCommand("CWD", folder); }
    int MakeDir(const QString& folder) override { return simpleCommand("MKD", folder); }

    int ListCount(const QString& arguments) override {
        if (!session_ || !connected_.load() || !IsSafeFtpArgument(arguments))
            return 0;
        int lines = 0;
        try {
            std::istream& in = session_->beginList(utf8(arguments), true);
            std::string line;
            while (std::getline(in, line))
                if (!line.empty() && line != "\r")
                    ++lines;
            dropData();
            session_->endList();
        } catch (const Poco::Net::FTPException& e) {
            dropData();
            // Most servers answer a name they do not have with 450 or 550: nothing listed.
            checkAlive(e.code());
            return 0;
        } catch (const Poco::Exception&) {
            dropData();
            lost();
            return 0;
        } catch (const std::exception&) {
            dropData();
            lost();
            return 0;
        }
        return lines;
    }

    bool Put(const QString& localFile, const QString& remoteName, const std::function<bool(qint64)>& sent,
             QString* error) override {
        auto fail = [error](const QString& why) {
            if (error)
                *error = why;
            return false;
        };
        if (!session_ || !connected_.load())
            return fail(text::tr(text::kFtpNotConnected));
        if (!IsSafeFtpArgument(remoteName))
            return fail(text::tr(text::kFtpUnsafeName));
        QFile file(localFile);
        // Only plain files go: a folder would become an empty file of its name on the server.
        if (!QFileInfo(localFile).isFile())
            return fail(text::tr(text::kFtpNotAFile));
        if (!file.open(QIODevice::ReadOnly))
            return fail(text::tr(text::kFtpErrReadFile).arg(SystemErrorText(errno)));
        std::vector<char> piece(static_cast<std::size_t>(kPieceSize));
        bool stopped = false;
        bool broken = false;
        try {
            session_->beginUpload(utf8(remoteName));
            {
                // Whole pieces go straight into the data connection: the session's stream would cut
                // them into sends of 1 KiB.
                Poco::Net::StreamSocket data;
                {
                    std::lock_guard lock(socketsMutex_);
                    data = data_;
                }
                qint64 total = 0;
                while (!interrupted_.load()) {
                    const qint64 n = file.read(piece.data(), kPieceSize);
                    if (n < 0) {
                        stopped = true;
                        if (error)
                            *error = text::tr(text::kFtpErrReadFile).arg(SystemErrorText(errno));
                        break;
                    }
                    if (n == 0)
                        break;
                    // A failed send may be the server refusing the rest (its reply says so) or the
                    // connection gone (no reply): endUpload tells which.
                    try {
                        for (qint64 done = 0; done < n && !broken;) {
                            const int k = data.sendBytes(piece.data() + done, static_cast<int>(n - done));
                            broken = k <= 0;
                            done += k;
                        }
                    } catch (const Poco::Exception&) {
                        broken = true;
                    }
                    if (broken)
                        break;
                    total += n;
                    if (sent && !sent(total)) {
                        stopped = true;
                        break;
                    }
                }
            }
            // The data connection must close with the stream, so our hold on it goes first.
            dropData();
            if (interrupted_.load() || stopped) {
                // Stopped on our side: the connection is about to be closed, nothing more is said to it.
                if (error && error->isEmpty())
                    *error = text::tr(text::kFtpTransferStopped);
                return false;
            }
            session_->endUpload();
            if (broken) {
                // The server took the end of the file but the data connection had failed before.
                return fail(text::tr(text::kFtpTransferBroken));
            }
            // A file counts as sent when the server holds all of it; a server without SIZE is believed.
            std::string response;
            if (session_->sendCommand("SIZE", utf8(remoteName), response) == 213) {
                const qint64 held =
                    QString::fromStdString(response.substr(std::min<std::size_t>(4, response.size())))
                        .trimmed()
                        .toLongLong();
                if (held != file.size())
                    return fail(text::tr(text::kFtpSizeMismatch).arg(held).arg(file.size()));
            }
        } catch (const Poco::Net::FTPException& e) {
            dropData();
            checkAlive(e.code());
            // 426: the server ended the transfer itself, the connection stays.
            if (e.code() == 426 && connected_.load() && !interrupted_.load())
                status(FtpStatus::TransferAborted, text::tr(text::kFtpStatusAborted));
            return fail(errorText(e));
        } catch (const Poco::Exception& e) {
            dropData();
            lost();
            return fail(errorText(e));
        } catch (const std::exception&) {
            dropData();
            lost();
            return fail(text::tr(text::kFtpErrOther));
        }
        return true;
    }

    void AbortAndQuit() override {
        if (session_ && session_->transferOpen()) {
            try {
                session_->abort();
            } catch (...) {
            }
        }
        Disconnect();
    }

    void Disconnect() override {
        if (!session_)
            return;
        {
            std::lock_guard lock(socketsMutex_);
            control_ = Poco::Net::StreamSocket();
            data_ = Poco::Net::StreamSocket();
        }
        const bool wasConnected = connected_.exchange(false);
        try {
            // QUIT, then close; on a cut connection the QUIT fails at once and the close follows.
            session_->close();
        } catch (...) {
        }
        session_.reset();
        if (wasConnected)
            status(FtpStatus::Disconnected, text::tr(text::kFtpStatusDisconnected));
    }

    void Interrupt() override {
        interrupted_.store(true);
        std::lock_guard lock(socketsMutex_);
        shutdownSocket(data_);
        shutdownSocket(control_);
    }

private:
    void status(FtpStatus s, const QString& t) {
        if (OnStatus)
            OnStatus(s, t);
    }

    int simpleCommand(const char* command, const QString& argument) {
        if (!session_ || !connected_.load() || !IsSafeFtpArgument(argument))
            return 0;
        try {
            std::string response;
            return session_->sendCommand(command, utf8(argument), response);
        } catch (const Poco::Exception&) {
            lost();
        } catch (const std::exception&) {
            lost();
        }
        return 0;
    }

    void dropData() {
        std::lock_guard lock(socketsMutex_);
        data_ = Poco::Net::StreamSocket();
    }

    // A refusal carries the server's code; a reply that never came means the connection is gone.
    void checkAlive(int replyCode) {
        if (replyCode < 100)
            lost();
    }

    void lost() {
        if (!connected_.exchange(false))
            return;
        // A connection the user cut is no news; one that broke by itself is.
        if (!interrupted_.load())
            status(FtpStatus::Disconnected, text::tr(text::kFtpStatusLost));
    }

    std::unique_ptr<Session> session_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> interrupted_{false};
    // Copies of the session's sockets for Interrupt; a copy keeps the socket's descriptor from being
    // closed and reused under it.
    std::mutex socketsMutex_;
    Poco::Net::StreamSocket control_;
    Poco::Net::StreamSocket data_;
};

}  // namespace

bool IsSafeFtpArgument(const QString& argument) {
    for (const QChar c : argument)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString FtpReplyErrorText(int code, const QString& reply) {
    // The codes a server refuses an upload's commands with; others by their class.
    struct Words {
        int code;
        const char16_t* text;
    };
    static constexpr Words kWords[] = {
        {421, text::kFtpErrClosing},  {425, text::kFtpErrDataConnection}, {426, text::kFtpErrAborted},
        {450, text::kFtpErrNoAccess}, {451, text::kFtpErrServerFault},    {452, text::kFtpErrNoSpace},
        {530, text::kFtpErrLogin},    {550, text::kFtpErrNoAccess},       {552, text::kFtpErrNoSpace},
        {553, text::kFtpErrBadName},
    };
    const char16_t* words = code >= 500   ? text::kFtpErrRefusedCommand
                            : code >= 400 ? text::kFtpErrTryLater
                                          : text::kFtpErrOther;
    for (const Words& w : kWords)
        if (w.code == code)
            words = w.text;
    const QString ours = text::tr(words);
    return reply.isEmpty() ? ours : ours + QStringLiteral(" (") + reply + QLatin1Char(')');
}

std::unique_ptr<FtpClient> MakeFtpClient() {
    return std::make_unique<PocoFtpClient>();
}

}  // namespace quorvel
